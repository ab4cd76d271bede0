/*
 * Provides the data maintenance commands: the initialisation dialog, manual backup and restore
 * from the menu, and the automatic backup at exit. Each entry reads the connection settings but
 * passes them only when the main database is PostgreSQL, and null otherwise. It shows a wait
 * cursor around the long work, and then the outcome's message.
 */
#include "admin/TFshujv_chushihua.h"

#include "admin/BackupSchedule.h"
#include "admin/BackupService.h"
#include "admin/DataInitialisation.h"
#include "core/BusinessDate.h"
#include "widgets/FileDialog.h"
#include "widgets/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace verdalo {

namespace {

// Backups the program writes by itself (before initialisation) go here, inside the data folder.
QString automaticBackupFolder(const AppContext &ctx)
{
    // The backup folder under the data directory; DataInitialisation::run creates it if it is
    // missing.
    return QDir(ctx.paths().dataDir()).filePath(QStringLiteral("备份"));
}

} // namespace

TFshujv_chushihua::TFshujv_chushihua(AppContext &ctx, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
{
    setObjectName(QStringLiteral("TFshujv_chushihua"));
    setWindowTitle(QStringLiteral("数据初始化"));
    setModal(true);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setEchoMode(QLineEdit::Password);
    CheckBox1 = new QCheckBox(QStringLiteral("客户数据"), this);
    CheckBox2 = new QCheckBox(QStringLiteral("菜品数据"), this);
    CheckBox3 = new QCheckBox(QStringLiteral("业务数据"), this);
    Button1 = new QPushButton(QStringLiteral("初始化"), this);
    Button2 = new QPushButton(QStringLiteral("退出"), this);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("初始化密码"), Edit1);
    auto *boxes = new QHBoxLayout;
    for (QCheckBox *b : { CheckBox1, CheckBox2, CheckBox3 })
        boxes->addWidget(b);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(boxes);
    layout->addLayout(buttons);

    connect(Button1, &QPushButton::clicked, this, &TFshujv_chushihua::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TFshujv_chushihua::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Clearing on every show means a reopened dialog never keeps the previous code.
    Edit1->clear();
}

void TFshujv_chushihua::Button1Click()
{
    // The code is checked before the confirmation, so a wrong code ends here without asking
    // anything.
    if (!DataInitialisation::codeMatches(Edit1->text())) {
        MessageBox::information(this, DataInitialisation::kWrongCode);
        return;
    }
    if (!MessageBox::confirmDestructive(this, DataInitialisation::kQuestion))
        return;
    InitialisationChoice choice;
    choice.customers = CheckBox1->isChecked();
    choice.catalogue = CheckBox2->isChecked();
    choice.orders = CheckBox3->isChecked();
    // Read in either case but passed only for PostgreSQL. The pointer stays valid because server
    // outlives the call.
    const PgSettings server = m_ctx.data.connection().pgSettings();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // With no box ticked the dialog still gets here; run then returns kDone without a backup or
    // any delete.
    const BackupOutcome r = DataInitialisation::run(m_ctx.main(), m_ctx.main().isPostgres() ? &server : nullptr,
        automaticBackupFolder(m_ctx), m_ctx.clock->now(), choice);
    QApplication::restoreOverrideCursor();
    MessageBox::information(this, r.message);
}

void backupFromMenu(AppContext &ctx, QWidget *parent)
{
    const bool server = ctx.main().isPostgres();
    // The suggested name is timestamped inside the data folder. The filter follows the backend:
    // .dump for PostgreSQL, .db otherwise.
    const QString file = FileDialog::getSaveFileName(parent, QStringLiteral("数据备份"),
        QDir(ctx.paths().dataDir()).filePath(BackupService::timestampedName(ctx.clock->now(), ctx.main().backend())),
        server ? QStringLiteral("备份文件 (*.dump);;所有文件 (*)") : QStringLiteral("备份文件 (*.db);;所有文件 (*)"));
    if (file.isEmpty())
        return;
    const PgSettings settings = ctx.data.connection().pgSettings();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The program's own files are never a backup's target, whatever folder the dialog was in.
    const BackupOutcome r = BackupService::backup(
        ctx.main(), server ? &settings : nullptr, file, { ctx.paths().mainDb(), ctx.paths().localDb() });
    QApplication::restoreOverrideCursor();
    MessageBox::information(parent, r.message);
}

void restoreFromMenu(AppContext &ctx, QWidget *parent)
{
    const QString file = FileDialog::getOpenFileName(parent, QStringLiteral("数据恢复"),
        ctx.main().isPostgres() ? QStringLiteral("备份文件 (*.dump);;所有文件 (*)")
                                : QStringLiteral("备份文件 (*.db);;所有文件 (*)"));
    if (file.isEmpty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Only hands the chosen file to PendingRestore::schedule; the restore itself takes place at
    // the next start.
    const BackupOutcome r = PendingRestore::schedule(ctx.paths(), ctx.main(), file);
    QApplication::restoreOverrideCursor();
    MessageBox::information(parent, r.message);
}

void backupOnExit(AppContext &ctx)
{
    const Settings &s = ctx.session.settings;
    AutomaticBackup daily(
        ctx.paths(), s.value(QStringLiteral("自动备份文件夹")), s.value(QStringLiteral("自动备份份数")));
    const QDateTime now = ctx.clock->now();
    // Today is the business date worked out from now and the 营业延长时间 setting, not the calendar
    // date.
    const QDate day = businessDate(now, s.value(QStringLiteral("营业延长时间")));
    // When that day's backup already exists, this returns before reading the connection settings
    // or showing the wait cursor.
    if (daily.hasBackupOf(day))
        return;
    const PgSettings server = ctx.data.connection().pgSettings();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // runIfDue receives the same business day that was checked above.
    daily.runIfDue(ctx.main(), ctx.main().isPostgres() ? &server : nullptr, day, now);
    QApplication::restoreOverrideCursor();
}

} // namespace verdalo
