#pragma once

#include "orders/OrderModification.h"
#include "orders/Txiaoshou.h"

#include <optional>

namespace verdalo {

// "订单修改": a saved order's lines and delivery details changed under the same number, on the one order form
// body. Opened from the board; an order already dispatched or paid opens read only (it can still be printed).
class TFdingdan_xiugai : public Txiaoshou
{
    Q_OBJECT
public:
    TFdingdan_xiugai(AppContext &ctx, QWidget *parent = nullptr);

    // Reads the order into the form and its modification cart. False (with the message shown) when it is gone.
    bool openOrder(const QString &number);

    bool readOnly() const { return m_readOnly; }
    // The stored order is untouched until saved: leaving asks nothing.
    void reject() override;
    QLabel *orderNumber = nullptr;
    QLabel *takenAt = nullptr; // 来电日期 and 来电时间
    QLabel *firstPayment = nullptr; // 原定支付方式

protected:
    std::unique_ptr<Cart> makeCart() override;
    SaveResult storeOrder(const OrderForm &f, const SaveSettings &s) override;
    bool savesInBackground() const override { return false; }
    QString printableOrder() const override { return m_number; }
    void afterSave(const SaveResult &r) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    SaveSettings settings() const;

    QString m_number;
    bool m_readOnly = false;
};

} // namespace verdalo
