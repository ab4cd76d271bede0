#pragma once

#include "data/AppContext.h"

#include <QDialog>

class QDateEdit;
class QPushButton;

namespace verdalo {

class DataGrid;

// "删除记录查询": what was deleted in a period (orders, stock-in documents and lines), when and by whom, newest
// first. An order's number stays given after its deletion; this is where the shop owner finds what it was.
class TFshanchu_jilu : public QDialog
{
    Q_OBJECT
public:
    TFshanchu_jilu(AppContext &ctx, QWidget *parent = nullptr);

    QDateEdit *fromDate;
    QDateEdit *toDate;
    QPushButton *searchButton;
    DataGrid *grid;

    void search();

private:
    AppContext &m_ctx;
};

} // namespace verdalo
