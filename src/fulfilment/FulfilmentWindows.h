#pragma once

#include "data/AppContext.h"
#include "fulfilment/FulfilmentService.h"

#include <QDialog>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace verdalo {

class Board;
class DataGrid;

// The body the six single-order dialogs share: the order's rows, a few facts about it, the fields the action
// needs and one confirm button. Confirming runs the action in the fulfilment service and closes on success; a
// refusal is shown (bad input keeps the dialog open, anything else closes it: the order changed meanwhile).
class FulfilmentDialog : public QDialog
{
    Q_OBJECT
public:
    // Shows the order; false (with the message shown) when it cannot be read.
    bool openOrder(const QString &number);
    const FulfilmentResult &result() const { return m_result; }
    QString orderNumber() const { return m_number; }

    DataGrid *grid = nullptr;
    QPushButton *confirmButton = nullptr;

    void confirm();

protected:
    FulfilmentDialog(
        AppContext &ctx, FulfilmentAction action, const QString &caption, const QString &confirmText, QWidget *parent);
    FulfilmentService service();
    QLabel *addFact(const QString &title);
    void addField(const QString &title, QWidget *field);
    // Fills the facts and fields of the order just read.
    virtual void fill(FulfilmentService &s) = 0;
    // The action itself, with the dialog's inputs.
    virtual FulfilmentResult run(FulfilmentService &s) = 0;
    // A question before the action; false ends it silently.
    virtual bool askFirst() { return true; }
    // Where the next keystroke belongs: the first field to fill, else the confirm button.
    virtual void focusInput();

    AppContext &m_ctx;
    FulfilmentAction m_action;
    QString m_number;

private:
    QFormLayout *m_form = nullptr;
    FulfilmentResult m_result;
};

// "发货": hands the order to a delivery worker.
class Tfahuo : public FulfilmentDialog
{
    Q_OBJECT
public:
    explicit Tfahuo(AppContext &ctx, QWidget *parent = nullptr);
    QLabel *customerName = nullptr, *customerArea = nullptr, *branch = nullptr, *previousWorkers = nullptr;
    QComboBox *worker = nullptr;
    QLineEdit *note = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void fill(FulfilmentService &s) override;
    FulfilmentResult run(FulfilmentService &s) override;
    void focusInput() override;
};

// "收款": collects the order's payment.
class Tshoukuan : public FulfilmentDialog
{
    Q_OBJECT
public:
    explicit Tshoukuan(AppContext &ctx, QWidget *parent = nullptr);
    QLabel *customerName = nullptr, *amountDue = nullptr, *dispatchTime = nullptr;
    QComboBox *feedback = nullptr;

protected:
    void fill(FulfilmentService &s) override;
    FulfilmentResult run(FulfilmentService &s) override;
    bool askFirst() override;
    void focusInput() override;

private:
    Money m_amount;
};

// "签单": settles the order on a signed bill.
class Tqiandan : public FulfilmentDialog
{
    Q_OBJECT
public:
    explicit Tqiandan(AppContext &ctx, QWidget *parent = nullptr);
    QLabel *customerName = nullptr, *customerNumber = nullptr, *items = nullptr, *phone = nullptr, *address = nullptr,
           *amountDue = nullptr;
    QLineEdit *signer = nullptr;

protected:
    void fill(FulfilmentService &s) override;
    FulfilmentResult run(FulfilmentService &s) override;
    void focusInput() override;
};

// "退货": the goods came back.
class Ttuihuo : public FulfilmentDialog
{
    Q_OBJECT
public:
    explicit Ttuihuo(AppContext &ctx, QWidget *parent = nullptr);
    QLabel *customerName = nullptr, *customerArea = nullptr;

protected:
    void fill(FulfilmentService &s) override;
    FulfilmentResult run(FulfilmentService &s) override;
};

// "退款": the payment goes back.
class Ttuikuan : public FulfilmentDialog
{
    Q_OBJECT
public:
    explicit Ttuikuan(AppContext &ctx, QWidget *parent = nullptr);
    QLabel *customerName = nullptr, *amountPaid = nullptr;

protected:
    void fill(FulfilmentService &s) override;
    FulfilmentResult run(FulfilmentService &s) override;
    bool askFirst() override;

private:
    Money m_amount;
};

// "退单": deletes the order, its stock given back.
class Ttuidan : public FulfilmentDialog
{
    Q_OBJECT
public:
    explicit Ttuidan(AppContext &ctx, QWidget *parent = nullptr);
    QLabel *branch = nullptr;

protected:
    void fill(FulfilmentService &s) override;
    FulfilmentResult run(FulfilmentService &s) override;
    bool askFirst() override;
};

// The stock mode the shop counts in, as order saving takes stock out.
bool countsBranchStock(const Session &session);

// The main window's single actions on the board's current order: the guards on the stored order, the dialog, the
// board's refresh, and after a cash collection the drawer.
void runFulfilmentAction(AppContext &ctx, Board &board, FulfilmentAction action, QWidget *parent);

} // namespace verdalo
