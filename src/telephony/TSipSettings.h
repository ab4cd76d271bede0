#pragma once

#include "telephony/SipCallerId.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QSpinBox;

namespace verdalo {

class Db;

// The SIP account this workstation registers with (internet telephony as the caller-ID device): edited here,
// stored in this workstation's own database when the operator confirms.
class TSipSettings : public QDialog
{
    Q_OBJECT
public:
    TSipSettings(Db &local, QWidget *parent = nullptr);

    QLineEdit *Edit1 = nullptr; // server
    QSpinBox *SpinEdit1 = nullptr; // port
    QComboBox *ComboBox1 = nullptr; // transport
    QLineEdit *Edit2 = nullptr; // user
    QLineEdit *Edit3 = nullptr; // authentication user
    QLineEdit *Edit4 = nullptr; // password
    QSpinBox *SpinEdit2 = nullptr; // lines

    SipAccount account() const;
    // Checks and stores; the message to show when refused or not stored, else empty (and the dialog accepted).
    QString save();

private:
    Db &m_local;
};

} // namespace verdalo
