#pragma once

// What the files of the order form's body share; no other window includes it.
#include <QLabel>
#include <QStringList>

namespace verdalo::order_form {

// The cart grid's columns: the quantity and price cells the operator types into, and the keys of its rows.
constexpr int kQuantityColumn = 2;
constexpr int kPriceColumn = 3;
inline const QStringList kCartKeys { QStringLiteral("id"), QStringLiteral("产品名称"), QStringLiteral("口味"),
    QStringLiteral("数量"), QStringLiteral("单价"), QStringLiteral("应付货款"), QStringLiteral("提成"),
    QStringLiteral("套餐名称"), QStringLiteral("默认菜品") };

// A caption on one of the form's panels.
inline QLabel *label(const char *text, QWidget *parent)
{
    return new QLabel(QString::fromUtf8(text), parent);
}

} // namespace verdalo::order_form
