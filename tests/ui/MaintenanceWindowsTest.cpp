// The 系统 menu's maintenance actions as the operator uses them in the stand-alone edition: initialisation behind
// its code with the automatic backup, and a backup taken from the menu restored at the next start.
#include "admin/BackupService.h"
#include "admin/DataInitialisation.h"
#include "admin/TFshujv_chushihua.h"
#include "ui/UiFixture.h"
#include "widgets/FileDialog.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QtTest>

using namespace verdalo;
using verdalo::test::UiFixture;

namespace {

qlonglong countOf(Db &db, const QString &table)
{
    return db.scalar(QStringLiteral("select count(*) from %1").arg(table)).toLongLong();
}

void addCustomer(Db &db, const QString &name)
{
    db.exec(QStringLiteral("insert into 客户资料 (客户姓名, 联系电话) values (:n, '13800000000')"),
        { { QStringLiteral("n"), name } });
}

} // namespace

class MaintenanceWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    // Initialisation asks for the code, the question and then the completion text, and clears
    // customers while the menu table keeps its row. Each step clears the shown texts first, so
    // each QCOMPARE sees only that step's messages.
    void initialisationNeedsTheCodeAndBacksUpFirst()
    {
        UiFixture f;
        addCustomer(f.main(), QStringLiteral("王先生"));
        f.main().exec(QStringLiteral("insert into 菜单表 (名称) values ('白菜')"));
        TFshujv_chushihua w(*f.ctx);
        // The code is typed before the window is shown. The check after show() proves that showing
        // the window empties the field, so a code left there earlier cannot carry over.
        w.Edit1->setText(QStringLiteral("123"));
        w.show();
        QVERIFY(w.Edit1->text().isEmpty());
        test::shot(&w, QStringLiteral("TFshujv_chushihua"));

        w.CheckBox1->setChecked(true);
        w.Edit1->setText(QStringLiteral("462816"));
        MessageBox::clearShown();
        // A code other than kAccessCode gets only kWrongCode, with no question, and the single
        // customer row is still there.
        w.Button1Click();
        QCOMPARE(MessageBox::shownTexts(), QStringList { DataInitialisation::kWrongCode });
        QCOMPARE(countOf(f.main(), QStringLiteral("客户资料")), 1);

        // Cancelling the question deletes nothing.
        w.Edit1->setText(DataInitialisation::kAccessCode);
        // Answering no to kQuestion stops the run before anything is backed up or deleted. The
        // customer count stays at 1.
        MessageBox::setNextAnswer(false);
        MessageBox::clearShown();
        w.Button1Click();
        QCOMPARE(MessageBox::shownTexts(), QStringList { DataInitialisation::kQuestion });
        QCOMPARE(countOf(f.main(), QStringLiteral("客户资料")), 1);

        MessageBox::clearShown();
        // No answer is queued for this click, and the run goes through. Two texts are shown, the
        // question and the completion text, and the completion text must begin with kDone.
        w.Button1Click();
        QCOMPARE(MessageBox::shownTexts().size(), 2);
        const QString done = MessageBox::shownTexts().last();
        QVERIFY2(done.startsWith(DataInitialisation::kDone), qPrintable(done));
        QCOMPARE(countOf(f.main(), QStringLiteral("客户资料")), 0);
        // 菜单表 keeps its one row while 客户资料 drops to 0, so initialisation spares the menu table.
        QCOMPARE(countOf(f.main(), QStringLiteral("菜单表")), 1);
        // The backup sits in the data folder and holds the customer.
        const QStringList backups = QDir(f.dir.filePath(QStringLiteral("备份"))).entryList(QDir::Files);
        QCOMPARE(backups.size(), 1);
        const QString file = f.dir.filePath(QStringLiteral("备份/") + backups.first());
        QVERIFY(done.contains(QDir::toNativeSeparators(file)));
        // The backup is opened read only and holds the customer row, which proves it was written
        // before the delete.
        QCOMPARE(countOf(*Db::openSqlite(file, Db::OpenMode::ReadOnly), QStringLiteral("客户资料")), 1);
    }

    // A menu backup is only scheduled for restore. It takes effect when the data module is next
    // opened, and only on that opening.
    void menuBackupIsRestoredAtTheNextStart()
    {
        UiFixture f;
        addCustomer(f.main(), QStringLiteral("李先生"));
        // The target sits in a folder with a non-ASCII name, and the file name has an apostrophe
        // and a space. mkpath creates the folder first so the save has somewhere to write.
        const QString file = f.dir.filePath(QStringLiteral("U盘/店's 备份.db"));
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        FileDialog::setNextFileName(file);
        MessageBox::clearShown();
        backupFromMenu(*f.ctx, nullptr);
        QCOMPARE(MessageBox::shownTexts(), QStringList { BackupService::kSuccess });

        // The save dialog starts in the data folder: the program's own files there are refused.
        for (const char *own : { "data.db", "db1.db" }) {
            FileDialog::setNextFileName(f.dir.filePath(QString::fromUtf8(own)));
            MessageBox::clearShown();
            backupFromMenu(*f.ctx, nullptr);
            QVERIFY2(MessageBox::shownTexts().last().contains(QStringLiteral("正在使用的数据库文件")),
                qPrintable(MessageBox::shownTexts().last()));
        }

        // The second customer exists only in the live data, not in the backup. After the restart
        // the count tells which database is open: 1 means the backup, 2 the old data.
        addCustomer(f.main(), QStringLiteral("赵先生"));
        // A damaged file is refused at once and nothing is scheduled.
        QFile bad(f.dir.filePath(QStringLiteral("bad.db")));
        // The file holds nothing but the SQLite header text, so restoreFromMenu rejects it with a
        // text beginning 不能恢复.
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("SQLite format 3");
        bad.close();
        FileDialog::setNextFileName(bad.fileName());
        MessageBox::clearShown();
        restoreFromMenu(*f.ctx, nullptr);
        QVERIFY(MessageBox::shownTexts().last().startsWith(QStringLiteral("不能恢复")));

        FileDialog::setNextFileName(file);
        MessageBox::clearShown();
        // A valid backup is only scheduled. The message asks for a restart, and the live data
        // still has 2 customers.
        restoreFromMenu(*f.ctx, nullptr);
        QVERIFY2(MessageBox::shownTexts().last().contains(QStringLiteral("重新启动")),
            qPrintable(MessageBox::shownTexts().last()));
        QCOMPARE(countOf(f.main(), QStringLiteral("客户资料")), 2);

        // The program ends and starts again.
        f.ctx.reset();
        f.data.reset();
        MessageBox::clearShown();
        // Opening applies the scheduled backup. The first shown text begins with kRestored, and
        // the count falls back to the backup's single customer.
        auto again = openDataModule(AppPaths(f.dir.path()));
        QVERIFY(again);
        QVERIFY2(MessageBox::shownTexts().first().startsWith(BackupService::kRestored),
            qPrintable(MessageBox::shownTexts().join(QLatin1Char('\n'))));
        QCOMPARE(countOf(again->main(), QStringLiteral("客户资料")), 1);
        // Only once.
        QVERIFY(!QFileInfo::exists(f.dir.filePath(QStringLiteral("待恢复的备份.txt"))));
    }
};

QTEST_MAIN(MaintenanceWindowsTest)
#include "MaintenanceWindowsTest.moc"
