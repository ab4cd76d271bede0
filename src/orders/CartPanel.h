#pragma once

#include "orders/Cart.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace verdalo {

class DataGrid;

// The order form's cart: its lines, where the operator types quantities, prices and requests and changes a set's
// component for a substitute; the remove button; the discount, the rounding and the discounted total. The form
// holds the cart itself and shows its lines here.
class CartPanel : public QWidget
{
    Q_OBJECT
public:
    explicit CartPanel(QWidget *parent);

    // The lines of the cart, line `select` (0: none) the current one.
    void showLines(const std::vector<CartLine> &lines, qlonglong select);
    // Line `l` in grid row `row`, in place, so that the cursor and an editor the operator has moved on to stay where
    // they are.
    void showLine(int row, const CartLine &l);
    // The discount, rounding and total a new order starts with.
    void resetFigures();
    // The requests offered in the request column.
    void setTastes(const QStringList &tastes) { m_tastes = tastes; }
    // The names set component `line` may be changed to (the form, which holds the cart, answers).
    std::function<QStringList(qlonglong line)> substitutes;

    DataGrid *cartGrid = nullptr;
    QPushButton *removeButton = nullptr;
    QLineEdit *discount = nullptr, *rounding = nullptr;
    QLabel *discounted = nullptr;

signals:
    // A quantity or price was confirmed with Enter in its editor (`column` is the grid's).
    void figureEntered(int column);

private:
    QStringList m_tastes;
};

} // namespace verdalo
