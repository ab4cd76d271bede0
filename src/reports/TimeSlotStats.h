#pragma once

#include "core/Db.h"

#include <QDate>
#include <QString>

#include <vector>

namespace verdalo {

// Order lines counted per time-of-day slot: by the time the order was taken (点餐) or by the delivery time the
// customer asked for (送餐). The slots are this workstation's own rows; each count is kept in the slot row, so
// the window and its printed page show the last count until the next one.
class TimeSlotStats
{
public:
    enum class Kind { OrderTime, DeliveryTime };

    struct Filter
    {
        bool byArea = false;
        QString area;
        bool byDate = false;
        QDate from;
        QDate to;
        // Delivery slots only. An empty worker counts the lines without one.
        bool byWorker = false;
        QString worker;
    };

    struct Slot
    {
        QString start;
        QString end;
        qint64 count = 0;
        QString label() const { return start + QLatin1Char('-') + end; }
    };

    TimeSlotStats(Db &main, Db &local, Kind kind)
        : m_main(main)
        , m_local(local)
        , m_kind(kind)
    { }

    static QString slotTable(Kind kind);

    // Counts the lines of every slot (a line on the end of one slot and the start of the next counts in both),
    // stores the counts and returns the slots in table order.
    std::vector<Slot> count(const Filter &f);
    // The slots with their last stored counts.
    std::vector<Slot> stored();

    // The statement that counts one slot's lines: its bounds are :sj1 and :sj2, the filters' values are in
    // `params`.
    static QString countStatement(Kind kind, const Filter &f, Params *params);

private:
    Db &m_main;
    Db &m_local;
    Kind m_kind;
};

} // namespace verdalo
