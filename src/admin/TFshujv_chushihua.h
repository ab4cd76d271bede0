#pragma once

#include "data/AppContext.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace verdalo {

// "数据初始化": empties the chosen data behind the access code, after an automatic backup into the data folder.
class TFshujv_chushihua : public QDialog
{
    Q_OBJECT
public:
    TFshujv_chushihua(AppContext &ctx, QWidget *parent = nullptr);

    QLineEdit *Edit1 = nullptr; // 初始化密码
    QCheckBox *CheckBox1 = nullptr; // 客户数据
    QCheckBox *CheckBox2 = nullptr; // 菜品数据
    QCheckBox *CheckBox3 = nullptr; // 业务数据
    QPushButton *Button1 = nullptr; // 初始化
    QPushButton *Button2 = nullptr; // 退出

    void Button1Click();

protected:
    void showEvent(QShowEvent *event) override;

private:
    AppContext &m_ctx;
};

// "数据备份": asks for a file name and backs the main database up into it.
void backupFromMenu(AppContext &ctx, QWidget *parent);
// "数据恢复": asks for a backup file, checks it and has it restored at the next start.
void restoreFromMenu(AppContext &ctx, QWidget *parent);
// The day's automatic backup at the first exit of a business day.
void backupOnExit(AppContext &ctx);

} // namespace verdalo
