/*
 * Builds the deletion-log dialog: a date range from seven days before today up to today, a search
 * button and a four-column grid. It then runs a first search at once, so the window opens already
 * filled. Each search passes both dates to FulfilmentService::deletionLog on the main database and
 * shows the rows under the same four names. A database error becomes a message and leaves the grid
 * as it was.
 */
#include "fulfilment/DeletionLogWindow.h"

#include "customers/GridRows.h"
#include "fulfilment/FulfilmentService.h"
#include "widgets/DataGrid.h"
#include "widgets/DateBox.h"
#include "widgets/MessageBox.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace verdalo {

TFshanchu_jilu::TFshanchu_jilu(AppContext &ctx, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
{
    setWindowTitle(QStringLiteral("删除记录查询"));
    resize(1000, 560);
    auto *top = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    // Today comes from the context's clock, so the default range follows whatever time that clock
    // gives.
    const QDate today = ctx.clock->now().date();
    // The end date is inclusive: the service moves it on by one day, so entries made late today
    // still show.
    fromDate = dateBox(this, today.addDays(-7));
    toDate = dateBox(this, today);
    searchButton = new QPushButton(QStringLiteral("查询"), this);
    searchButton->setDefault(true);
    bar->addWidget(new QLabel(QStringLiteral("删除时间"), this));
    bar->addWidget(fromDate);
    bar->addWidget(new QLabel(QStringLiteral("到"), this));
    bar->addWidget(toDate);
    bar->addStretch();
    bar->addWidget(searchButton);
    top->addLayout(bar);
    grid = new DataGrid(this);
    using C = GridColumn;
    grid->setColumns({ C(QStringLiteral("删除时间"), QStringLiteral("删除时间")).wide(150),
        C(QStringLiteral("删除类型"), QStringLiteral("删除类型")),
        C(QStringLiteral("删除内容"), QStringLiteral("删除内容")).wide(560),
        C(QStringLiteral("删除人"), QStringLiteral("删除人")) });
    top->addWidget(grid, 1);
    connect(searchButton, &QPushButton::clicked, this, &TFshanchu_jilu::search);
    // Searching after the connect, at the end of the constructor, fills the grid before the dialog
    // is first shown.
    search();
}

void TFshanchu_jilu::search()
{
    try {
        // The key list names which row values to show, in the same order as the grid's columns set
        // above.
        showRows(grid,
            { QStringLiteral("删除时间"), QStringLiteral("删除类型"), QStringLiteral("删除内容"),
                QStringLiteral("删除人") },
            FulfilmentService::deletionLog(m_ctx.main(), fromDate->date(), toDate->date()));
    } catch (const DbError &e) {
        // The deletion log is only read here, so a failed query just reports and changes nothing.
        MessageBox::information(this, e.message());
    }
}

} // namespace verdalo
