#include "app/Startup.h"

#include "widgets/MessageBox.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFile>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace verdalo;

class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs around every slot, so shownTexts collects what each test's code asks MessageBox to
    // show, and the mode is switched off after each slot.
    void init() { MessageBox::setTestMode(true); }
    void cleanup() { MessageBox::setTestMode(false); }

    void firstStartOpensTheDatabasesSilently()
    {
        QTemporaryDir dir;
        // Each test opens its databases in an empty temporary folder that is removed when the test
        // ends.
        auto dm = openDataModule(AppPaths(dir.path()));
        QVERIFY(dm);
        QVERIFY(MessageBox::shownTexts().isEmpty());
        // A first start creates data.db and reports nothing.
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("data.db"))));
    }

    void corruptMainDatabaseShowsTheConnectionMessageAndEnds()
    {
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("data.db")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 4096 bytes of the same letter are not a database, so opening fails with the connection
        // message and no module is returned.
        f.write(QByteArray(4096, 'q'));
        f.close();
        auto dm = openDataModule(AppPaths(dir.path()));
        QVERIFY(!dm);
        QCOMPARE(MessageBox::shownTexts(), QStringList { QStringLiteral("连接失败！！") });
    }

    void deletedMainDatabaseOnASecondRunIsReportedNotReplaced()
    {
        QTemporaryDir dir;
        const AppPaths paths(dir.path());
        QVERIFY(openDataModule(paths));
        QVERIFY(QFile::remove(paths.mainDb()));
        // The write-ahead and shared-memory files are removed too, so no trace of the earlier
        // database is left.
        QFile::remove(paths.mainDb() + QStringLiteral("-wal"));
        QFile::remove(paths.mainDb() + QStringLiteral("-shm"));
        MessageBox::clearShown();
        QVERIFY(!openDataModule(paths));
        QCOMPARE(MessageBox::shownTexts(), QStringList { QStringLiteral("连接失败！！") });
        // A second run does not create a fresh, empty main database in place of the one that went
        // missing.
        QVERIFY(!QFile::exists(paths.mainDb()));
    }

    void missingPatchDatabaseIsShownAndStartGoesOn()
    {
        QTemporaryDir dir;
        QVERIFY(openDataModule(AppPaths(dir.path())));
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("buding.db"))));
        auto dm = openDataModule(AppPaths(dir.path()));
        QVERIFY(dm);
        // A missing buding.db is reported once, by name, and the module is still returned.
        QCOMPARE(MessageBox::shownTexts().size(), 1);
        QVERIFY(MessageBox::shownTexts().first().contains(QStringLiteral("buding.db")));
    }

    void confirmationCaptionFollowsTheShopName()
    {
        MessageBox::setCompanyShortName(QStringLiteral("鲜到家"));
        // The caption is the shop's short name followed by a fixed suffix.
        QCOMPARE(MessageBox::confirmationCaption(), QStringLiteral("鲜到家Nuvarix"));
        // The preset answer covers one confirm() only; the next one answers yes again.
        MessageBox::setNextAnswer(false);
        QVERIFY(!MessageBox::confirm(nullptr, QStringLiteral("确实要删除吗？")));
        QVERIFY(MessageBox::confirm(nullptr, QStringLiteral("确实要删除吗？")));
        MessageBox::setCompanyShortName(QString());
    }

    // Qt's own texts read in Chinese once the program has started: standard buttons, the print preview, and the
    // button texts Qt's translation lacks, from our own table.
    void qtTextsAreChineseAfterTheStart()
    {
        // Before start-up, Qt shows its untranslated English text.
        QCOMPARE(QDialogButtonBox(QDialogButtonBox::Ok).button(QDialogButtonBox::Ok)->text(), QStringLiteral("OK"));
        initialiseApplication();
        QVERIFY(installQtTranslations());
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Save);
        QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
        QCOMPARE(buttons.button(QDialogButtonBox::Save)->text(), QStringLiteral("保存"));
        QMessageBox box(
            QMessageBox::Question, QStringLiteral("鲜到家"), QStringLiteral("？"), QMessageBox::Yes | QMessageBox::No);
        QVERIFY(box.button(QMessageBox::Yes)->text().startsWith(QStringLiteral("是")));
        QVERIFY(box.button(QMessageBox::No)->text().startsWith(QStringLiteral("否")));
        QPrintPreviewDialog preview;
        QStringList actions;
        // Gathers the texts of the print preview's actions; on failure they are printed joined by
        // '|'.
        for (const QAction *a : preview.findChildren<QAction *>())
            actions.append(a->text());
        QVERIFY2(actions.contains(QStringLiteral("打印")) && actions.contains(QStringLiteral("适应宽度")),
            qPrintable(actions.join(u'|')));
        // Where Qt has no Chinese of its own, ours: the desktop themes' texts with their mnemonic.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Don't Save"), QStringLiteral("不保存"));
        QCOMPARE(QCoreApplication::translate("QKdeTheme", "&OK"), QStringLiteral("确定(&O)"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("是(&Y)"));
        // Other texts stay as they were asked.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Frobnicate"), QStringLiteral("Frobnicate"));
    }
};

// Creates the application and runs the slots in the order they are declared.
QTEST_MAIN(StartupTest)
#include "StartupTest.moc"
