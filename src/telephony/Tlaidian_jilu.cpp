/*
 * Shows the local call history in a grid and acts on it. Query filters by a number fragment,
 * delete removes the current row, play hands its recording file to the shared WavePlayer, and
 * clear empties the history. Each change reruns list() with the number field's text, so the
 * operator's filter is kept. Database errors are shown in a message box and the dialog stays open.
 */
#include "telephony/Tlaidian_jilu.h"

#include "core/DbError.h"
#include "customers/GridRows.h"
#include "telephony/CallHistoryService.h"
#include "telephony/WavePlayer.h"
#include "widgets/DataGrid.h"
#include "widgets/MessageBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace verdalo {

Tlaidian_jilu::Tlaidian_jilu(AppContext &ctx, WavePlayer &player, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_player(player)
{
    setObjectName(QStringLiteral("Tlaidian_jilu"));
    setWindowTitle(QStringLiteral("历史来电记录"));
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("电话号码："), this));
    Edit1 = new QLineEdit(this);
    Edit1->setMaxLength(50);
    bar->addWidget(Edit1, 1);
    queryButton = new QPushButton(QStringLiteral("查询"), this);
    deleteButton = new QPushButton(QStringLiteral("删除"), this);
    playButton = new QPushButton(QStringLiteral("播放录音"), this);
    clearButton = new QPushButton(QStringLiteral("全部清空"), this);
    for (QPushButton *b : { queryButton, deleteButton, playButton, clearButton }) {
        // Without auto-default, Return in the number field isn't taken by a button. It reaches
        // returnPressed and runs the query.
        b->setAutoDefault(false);
        bar->addWidget(b);
    }
    layout->addLayout(bar);
    DBGridEh1 = new DataGrid(this);
    DBGridEh1->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    using C = GridColumn;
    DBGridEh1->setColumns({ C(QStringLiteral("电话号码"), QStringLiteral("电话号码")).wide(120),
        C(QStringLiteral("来电时间"), QStringLiteral("来电时间")).wide(140),
        C(QStringLiteral("客户名称"), QStringLiteral("客户名称")).wide(100),
        C(QStringLiteral("联系地址"), QStringLiteral("联系地址")).wide(220),
        C(QStringLiteral("处理结果"), QStringLiteral("处理结果")).wide(70) });
    layout->addWidget(DBGridEh1, 1);
    connect(queryButton, &QPushButton::clicked, this, &Tlaidian_jilu::Button1Click);
    connect(deleteButton, &QPushButton::clicked, this, &Tlaidian_jilu::Button2Click);
    connect(playButton, &QPushButton::clicked, this, &Tlaidian_jilu::Button3Click);
    connect(clearButton, &QPushButton::clicked, this, &Tlaidian_jilu::Button4Click);
    connect(Edit1, &QLineEdit::returnPressed, this, &Tlaidian_jilu::Button1Click);
    // Activating a row plays its recording, as the play button does.
    connect(DBGridEh1, &DataGrid::rowActivated, this, &Tlaidian_jilu::Button3Click);
    resize(760, 480);
    // The dialog opens with the full history, using an empty fragment.
    list({});
}

void Tlaidian_jilu::list(const QString &fragment)
{
    try {
        showRows(DBGridEh1, CallHistoryService(m_ctx.local()).list(fragment));
        // The first row is selected so delete and play have a current row after each listing. An
        // empty result leaves no row; delete then does nothing and play reports no recording.
        if (DBGridEh1->rowCount() > 0)
            DBGridEh1->setCurrentRow(0);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

void Tlaidian_jilu::Button1Click()
{
    list(Edit1->text());
}

void Tlaidian_jilu::Button2Click()
{
    // The role check comes before the row and the confirmation, so users who may not delete see
    // the refusal even with no row selected.
    if (!CallHistoryService::mayDelete(m_ctx.session.role)) {
        MessageBox::information(this, QStringLiteral("只有管理员才可以删除来电记录！！"));
        return;
    }
    const int row = DBGridEh1->currentRow();
    if (row < 0)
        return;
    if (!MessageBox::confirmDestructive(this, QStringLiteral("确实要删除此来电记录吗？")))
        return;
    try {
        // The row is found by its 编号 field, not by the phone number, so only that one call is
        // removed.
        CallHistoryService(m_ctx.local()).remove(DBGridEh1->value(row, QStringLiteral("编号")).toLongLong());
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    // The list is refreshed even after a failed delete.
    list(Edit1->text());
}

void Tlaidian_jilu::Button3Click()
{
    const int row = DBGridEh1->currentRow();
    // No current row counts the same as a row without a file, and both report that the call wasn't
    // recorded.
    const QString file = row < 0 ? QString() : DBGridEh1->value(row, QStringLiteral("录音文件")).toString();
    if (file.trimmed().isEmpty()) {
        MessageBox::information(this, QStringLiteral("该通话没有被录音"));
        return;
    }
    m_player.play(file);
}

void Tlaidian_jilu::Button4Click()
{
    const QString previous = MessageBox::confirmationSuffix();
    MessageBox::setConfirmationSuffix(QStringLiteral("Telvane"));
    const bool ok = MessageBox::confirmDestructive(this, QStringLiteral("确实要清空所有来电记录吗？"));
    // The previous suffix is restored before the answer is used, so later confirmations elsewhere
    // keep theirs.
    MessageBox::setConfirmationSuffix(previous);
    if (!ok)
        return;
    try {
        CallHistoryService(m_ctx.local()).clearAll();
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        // A failed clear returns without relisting, so the grid still shows the rows it had.
        return;
    }
    list(Edit1->text());
    MessageBox::information(this, QStringLiteral("所有来电数据清除完毕！！"));
}

} // namespace verdalo
