#pragma once

#include "data/AppContext.h"

#include <QDialog>
#include <QPair>
#include <QWidget>

#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace verdalo {

class DataGrid;
class SmsGateway;

// "短信发送": picks customers' numbers, queues a message to send now or at a given time. Nothing is sent from
// here: the main window's sender takes it from the outbox.
class TFduanxin_fasong : public QWidget
{
    Q_OBJECT
public:
    explicit TFduanxin_fasong(AppContext &ctx, QWidget *parent = nullptr);

    void Button1Click(); // 查询
    void Button2Click(); // >>
    void Button3Click(); // 发送
    void Button4Click(); // 清空

    QComboBox *ComboBox1 = nullptr; // search field
    QLineEdit *Edit1 = nullptr; // search text
    DataGrid *DBGridEh1 = nullptr; // customers
    QLineEdit *Edit2 = nullptr; // numbers
    QPlainTextEdit *Memo1 = nullptr; // text
    QLabel *lengthLabel = nullptr;
    QRadioButton *RadioButton1 = nullptr; // 立即发送
    QRadioButton *RadioButton2 = nullptr; // 定时发送
    QLineEdit *Edit3 = nullptr; // send time
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr, *Button4 = nullptr, *Button5 = nullptr;

signals:
    void queued();

private:
    void updateLength();

    AppContext &m_ctx;
    // The customers picked into the number box, for the recipient names.
    std::vector<QPair<QString, QString>> m_picked; // phone, name
};

// "短信帐户设置": checks an account against the gateway's balance page and stores it.
class TFduanxin_zhanghu : public QDialog
{
    Q_OBJECT
public:
    explicit TFduanxin_zhanghu(AppContext &ctx, QWidget *parent = nullptr);
    ~TFduanxin_zhanghu() override;

    void Button1Click(); // 设置帐户
    void Button2Click(); // 删除帐户
    void Button3Click(); // 查询余额
    bool checking() const;
    SmsGateway &gateway() { return *m_gateway; }

    QLineEdit *Edit1 = nullptr; // account name
    QLineEdit *Edit2 = nullptr; // password
    QLabel *stateLabel = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr, *Button4 = nullptr;

signals:
    void accountSet();
    void accountDeleted();
    // The check came back (tests wait for it).
    void checked();

private:
    AppContext &m_ctx;
    SmsGateway *m_gateway;
    bool m_checking = false;
};

// "短信平台发送详细情况": the outbox, what is pending and why; deleting rows.
class TFduanxin_fasong_xiangxi : public QDialog
{
    Q_OBJECT
public:
    explicit TFduanxin_fasong_xiangxi(AppContext &ctx, QWidget *parent = nullptr);

    void load();
    void Button1Click(); // 删除
    void Button2Click(); // 全部删除
    void Button3Click(); // 帐户余额查询

    DataGrid *DBGridEh1 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr, *Button4 = nullptr, *Button5 = nullptr;

private:
    AppContext &m_ctx;
};

// The gateway address setting of this workstation (cysz.ini 短信网关地址).
QString smsGatewayAddress(const Session &session);

} // namespace verdalo
