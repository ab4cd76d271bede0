#pragma once

#include "core/Db.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace verdalo {

// 订单汇总: the board's order list kept ready, one row per order (strictly: per distinct combination of an
// order's order-level values, which for every order this program writes is one row). Reading a busy day's
// order list from here costs as many rows as there are orders, instead of grouping every order row of the day.
//
// The contract for every code path that writes 产品销售开票 (saving, modification, fulfilment, deletion,
// initialisation, imports): after its own writes and inside its own transaction, it calls refresh() with every
// order number whose rows it inserted, changed or deleted (for a changed number: the old and the new one), or
// rebuild() when it rewrote the table wholesale. The summary is then never out of step with the order rows,
// not even for a moment another workstation could see.
class OrderSummary
{
public:
    // Re-derives the summary rows of these orders from their order rows; an order without rows loses its
    // summary. Duplicates and empty numbers are ignored.
    static void refresh(Db &db, const QStringList &orderNumbers);
    // The same for the orders whose rows match `where` (" where 单据编号=…"), as statements of a batch.
    static void refresh(Db::Batch &batch, const Db &db, const QString &where, const Params &p);
    // Re-derives the summary of every order of the business days from..to (writes that touch whole days).
    static void refreshDays(Db &db, const QDate &from, const QDate &to);
    // Derives the whole table again from the order rows (a new or upgraded database, initialisation).
    static void rebuild(Db &db);

    // The summary's grouping: the values shared by the rows of one order, as the order list shows them.
    static const QStringList &orderColumns();
};

} // namespace verdalo
