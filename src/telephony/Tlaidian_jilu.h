#pragma once

#include "data/AppContext.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace verdalo {

class DataGrid;
class WavePlayer;

// "历史来电记录": this workstation's calls, newest first; look a number up, play a call's recording, delete a
// call (administrators) or clear them all.
class Tlaidian_jilu : public QDialog
{
    Q_OBJECT
public:
    Tlaidian_jilu(AppContext &ctx, WavePlayer &player, QWidget *parent = nullptr);

    void Button1Click(); // 查询
    void Button2Click(); // 删除
    void Button3Click(); // 播放录音
    void Button4Click(); // 全部清空

    QLineEdit *Edit1 = nullptr;
    DataGrid *DBGridEh1 = nullptr;
    QPushButton *queryButton = nullptr, *deleteButton = nullptr, *playButton = nullptr, *clearButton = nullptr;

private:
    void list(const QString &fragment);

    AppContext &m_ctx;
    WavePlayer &m_player;
};

} // namespace verdalo
