/*
 * Drives the shop settings window and the refresh-period window, then checks what reaches
 * cysz.ini, the shop row and the session. The helpers loadSession and iniSections load the session
 * settings before a window opens and list the ini sections afterwards. Most tests follow the same
 * order: load the session, build the window, edit it, click save, read back the shown messages and
 * the stored values. MessageBox::shownTexts records what the windows tell the user.
 * FileDialog::setNextFileName and LoopbackPrinter stand in for a dialog and a printer.
 */
#include "core/IniFile.h"
#include "printing/ThermalPrinter.h"
#include "settings/TFdianming_shezhi.h"
#include "settings/TFshuaxin_shezhi.h"
#include "settings/WorkstationSettings.h"
#include "support/EscPosReader.h"
#include "support/LoopbackPrinter.h"
#include "ui/UiFixture.h"
#include "widgets/FileDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

using namespace verdalo;
using verdalo::test::UiFixture;

namespace {

// Loads cysz.ini into the session the windows read; a load error is collected and not checked.
void loadSession(UiFixture &f)
{
    QString error;
    loadSettings(f.main(), f.data->paths().cyszIni(), f.ctx->session.settings, &error);
}

// Returns section names in file order, or an empty list if the file cannot be opened. A line such
// as "[开单后打印]" yields "开单后打印": the first and last characters are dropped.
QStringList iniSections(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('[')))
            out.append(line.mid(1, line.size() - 2));
    }
    return out;
}

} // namespace

class SettingsWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void saveIsEnabledOnlyByTheShopRowAndWritesTheEditedKeys()
    {
        UiFixture f;
        loadSession(f);
        TFdianming_shezhi w(*f.ctx);
        // Ticking the logo before showing lets the screenshots include the logo part of the first
        // tab; the second click at the end unticks it again.
        w.useLogo->click();
        w.show();
        auto *tabs = w.findChild<QTabWidget *>();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            test::shot(&w, QStringLiteral("settings-%1").arg(i + 1));
        }
        tabs->setCurrentIndex(0);
        w.useLogo->click();
        // Starts with save disabled, so each later enable can be traced to a single edit.
        w.saveButton->setEnabled(false);
        QVERIFY(!w.saveButton->isEnabled());
        // Options kept in cysz.ini alone do not enable it ...
        w.extendDay->click();
        QVERIFY(!w.saveButton->isEnabled());
        // ... except the printing mode, which can be saved on its own.
        w.printMode->button(2)->click();
        QVERIFY(w.saveButton->isEnabled());
        w.saveButton->setEnabled(false);
        // Typing into a field of the 店名 row does.
        QTest::keyClicks(w.shopName, QStringLiteral("A"));
        QVERIFY(w.saveButton->isEnabled());

        w.extendHour->setText(QStringLiteral("3"));
        // With kitchen printing on but no printer address, 后厨打印机 is written empty.
        w.kitchenOn->setChecked(true); // but no printer chosen
        w.commission->button(0)->click();
        w.perOrder->setText(QStringLiteral("2.5"));
        QTest::mouseClick(w.saveButton, Qt::LeftButton);
        QCOMPARE(MessageBox::shownTexts(), QStringList { QStringLiteral("修改完毕！！") });
        QVERIFY(!w.saveButton->isEnabled());

        const QString ini = f.data->paths().cyszIni();
        QStringList written = iniSections(ini);
        written.removeAll(QStringLiteral("公司简称")); // was there before
        // Counts sections only, so a key written twice still counts once.
        QCOMPARE(written.size(), 28); // 17, and the two thermal printers' five keys and the drawer on the printer
        IniFile file(ini);
        QVERIFY(file.load());
        const auto v = [&file](const char *key) {
            return file.value(QString::fromUtf8(key), QStringLiteral("类型"));
        };
        QCOMPARE(v("开单后打印"), QStringLiteral("直接打印"));
        QCOMPARE(v("营业延长时间"), QStringLiteral("3"));
        QCOMPARE(v("后厨打印机"), QString());
        QCOMPARE(v("图标显示"), QStringLiteral("default")); // not the settings window's key
        QCOMPARE(f.ctx->session.settings.value(QStringLiteral("营业延长时间")), QStringLiteral("3"));

        const ShopSettings shop = ShopSettings::load(f.main());
        QCOMPARE(shop.name, QStringLiteral("本店A"));
        QCOMPARE(shop.commissionMode, QStringLiteral("次数"));
        // 2.5 typed is stored as 25000 units, ten thousand to each whole.
        QCOMPARE(shop.commissionPerOrder.units(), 25000);
        QCOMPARE(f.ctx->session.settings.commissionMode, QStringLiteral("次数"));

        // Unticking the extension writes "0" whatever the hour field holds.
        w.extendDay->click();
        // A website keystroke re-enables save; the hour field still holds "3", yet 0 is written
        // because the extension is unticked.
        QTest::keyClicks(w.website, QStringLiteral("x"));
        QTest::mouseClick(w.saveButton, Qt::LeftButton);
        QVERIFY(file.load());
        QCOMPARE(v("营业延长时间"), QStringLiteral("0"));
    }

    void anUnknownPrintingModeIsKeptUnlessAnotherIsPicked()
    {
        UiFixture f;
        QFile ini(f.data->paths().cyszIni());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // Seeds a mode value that none of the radio buttons stands for.
        ini.write(QStringLiteral("[公司简称]\n类型=鲜到家\n[开单后打印]\n类型=打印两份\n").toUtf8());
        ini.close();
        loadSession(f);
        IniFile file(f.data->paths().cyszIni());
        const auto mode = [&file] {
            file.load();
            return file.value(QStringLiteral("开单后打印"), QStringLiteral("类型"));
        };
        {
            TFdianming_shezhi w(*f.ctx);
            // No button is checked, so saving without picking must leave the stored mode
            // untouched.
            QVERIFY(!w.printMode->checkedButton());
            // Typing into the website field enables save without touching the printing mode.
            QTest::keyClicks(w.website, QStringLiteral("x"));
            QTest::mouseClick(w.saveButton, Qt::LeftButton);
            QCOMPARE(mode(), QStringLiteral("打印两份"));
        }
        TFdianming_shezhi w(*f.ctx);
        // Button 1 is stored as 打印预览, as read back below.
        w.printMode->button(1)->click();
        QTest::mouseClick(w.saveButton, Qt::LeftButton);
        QCOMPARE(mode(), QStringLiteral("打印预览"));
    }

    void badNumbersAreRefusedAndNothingIsSaved()
    {
        UiFixture f;
        loadSession(f);
        TFdianming_shezhi w(*f.ctx);
        QTest::keyClicks(w.shopName, QStringLiteral("B"));
        // A non-numeric reminder count makes the whole save refuse: no 计算精度 section is written and
        // the shop name keeps its old value, not "本店B".
        w.reminderDays->setText(QStringLiteral("三十"));
        QTest::mouseClick(w.saveButton, Qt::LeftButton);
        QCOMPARE(MessageBox::shownTexts(), QStringList { QStringLiteral("未订货客户提醒天数必须是整数！！") });
        QVERIFY(!QFile::exists(f.data->paths().cyszIni())
            || !iniSections(f.data->paths().cyszIni()).contains(QStringLiteral("计算精度")));
        QCOMPARE(ShopSettings::load(f.main()).name, QStringLiteral("本店"));
    }

    void logoIsCopiedOrTheOldOneStays()
    {
        UiFixture f;
        loadSession(f);
        TFdianming_shezhi w(*f.ctx); // no 店标.bmp yet: the window opens all the same
        const QString source = f.dir.filePath(QStringLiteral("new.bmp"));
        QImage img(430, 60, QImage::Format_RGB32);
        img.fill(Qt::red);
        QVERIFY(img.save(source, "BMP"));
        FileDialog::setNextFileName(source);
        // The fixture's data folder has no 店标.bmp, so this first pick creates it from the 430x60
        // red image.
        w.browseLogo();
        QCOMPARE(MessageBox::shownTexts().last(), QStringLiteral("数据文件更新成功！"));
        const QString logo = f.dir.filePath(QStringLiteral("店标.bmp"));
        QVERIFY(QFile::exists(logo));
        // Keeps the copied bytes so the failed copy below can be shown to leave the file
        // unchanged.
        const QByteArray before = [&logo] {
            QFile file(logo);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();

        FileDialog::setNextFileName(f.dir.filePath(QStringLiteral("missing.bmp")));
        w.browseLogo();
        QCOMPARE(MessageBox::shownTexts().last(), QStringLiteral("数据文件更新失败！"));
        QFile file(logo);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    // The receipt and kitchen printers as ESC/POS printers: a connection that cannot be used is refused before
    // anything is written; saved, the values are in cysz.ini and the session, a thermal kitchen printer switches
    // kitchen printing on by its address, and the window shows them again. The test page reaches the printer.
    void thermalPrintersAreCheckedSavedAndTested()
    {
        UiFixture f;
        loadSession(f);
        {
            TFdianming_shezhi w(*f.ctx);
            QVERIFY(!w.receiptThermal.address->isEnabled());
            w.receiptThermal.kind->setCurrentIndex(1);
            QVERIFY(w.receiptThermal.address->isEnabled());
            // 99999 is above the port range the message names (1 to 65535), so the save stops
            // before writing; 小票打印机种类 stays absent from the ini.
            QTest::keyClicks(w.receiptThermal.address, QStringLiteral("192.168.1.50:99999"));
            w.kitchenOn->setChecked(true);
            w.kitchenThermal.kind->setCurrentIndex(1);
            QTest::keyClicks(w.kitchenThermal.address, QStringLiteral("192.168.1.60"));
            // Paper index 1 is saved as 80; the receipt printer keeps index 0, saved as 58.
            w.kitchenThermal.paper->setCurrentIndex(1);
            w.drawerOnPrinter->setChecked(true);
            QVERIFY(w.saveButton->isEnabled());
            QTest::mouseClick(w.saveButton, Qt::LeftButton);
            QCOMPARE(MessageBox::shownTexts(),
                QStringList { QStringLiteral("小票打印机的连接地址不对：端口“99999”不对（1到65535）") });
            QVERIFY(!iniSections(f.data->paths().cyszIni()).contains(QStringLiteral("小票打印机种类")));

            w.receiptThermal.address->setText(QStringLiteral("/dev/usb/lp0"));
            QTest::mouseClick(w.saveButton, Qt::LeftButton);
            QCOMPARE(MessageBox::shownTexts().last(), QStringLiteral("修改完毕！！"));
        }
        IniFile file(f.data->paths().cyszIni());
        QVERIFY(file.load());
        const auto v = [&file](const char *key) {
            return file.value(QString::fromUtf8(key), QStringLiteral("类型"));
        };
        QCOMPARE(v("小票打印机种类"), ThermalPrinter::kKind);
        QCOMPARE(v("小票打印机地址"), QStringLiteral("/dev/usb/lp0"));
        QCOMPARE(v("小票打印机纸宽"), QStringLiteral("58"));
        QCOMPARE(v("后厨打印机地址"), QStringLiteral("192.168.1.60"));
        QCOMPARE(v("后厨打印机纸宽"), QStringLiteral("80"));
        // The kitchen printer address also becomes the 后厨打印机 value, which turns kitchen printing
        // on.
        QCOMPARE(v("后厨打印机"), QStringLiteral("192.168.1.60"));
        QCOMPARE(v("钱箱接在打印机上"), QStringLiteral("是"));
        const auto kitchen = ThermalPrinter::fromSettings(f.ctx->session.settings, ThermalPrinter::kKitchen);
        // An 80 mm kitchen printer is read back with 48 columns.
        QVERIFY(kitchen && kitchen->columns() == 48 && kitchen->address == QStringLiteral("192.168.1.60"));

        // Opened again, the window shows what was saved; the test page goes to the printer at the address typed.
        test::LoopbackPrinter printer;
        TFdianming_shezhi w(*f.ctx);
        QCOMPARE(w.receiptThermal.kind->currentText(), ThermalPrinter::kKind);
        QCOMPARE(w.kitchenThermal.paper->currentText(), QStringLiteral("80毫米"));
        QVERIFY(w.drawerOnPrinter->isChecked() && w.kitchenOn->isChecked());
        w.kitchenThermal.address->setText(printer.address());
        // Clears earlier messages so that only the test-page message is compared.
        MessageBox::clearShown();
        QTest::mouseClick(w.kitchenThermal.test, Qt::LeftButton);
        const QString label = QStringLiteral("后厨打印机（%1）").arg(printer.address());
        QCOMPARE(MessageBox::shownTexts(), QStringList { QStringLiteral("测试页已发送到%1。").arg(label) });
        const auto page = test::readEscPos(printer.received());
        // On failure, prints the decoded page, which should hold the printer label and a cut and
        // be 48 characters at its widest.
        QVERIFY2(page.items.contains(QStringLiteral("打印机：") + label)
                && page.items.contains(QStringLiteral("[切纸]")) && page.widest == 48,
            qPrintable(page.text()));
    }

    void refreshPeriodIsCheckedAndStored()
    {
        UiFixture f;
        TFshuaxin_shezhi w(*f.ctx);
        // A fresh database yields 30 as the period shown.
        QCOMPARE(w.SpinEdit1->text(), QStringLiteral("30"));
        // Each of four inputs (letters, 0, 3601, empty) is refused with a message, and the stored
        // 30 is unchanged.
        for (const char *bad : { "abc", "0", "3601", "" }) {
            w.SpinEdit1->setText(QString::fromUtf8(bad));
            w.Button1Click();
        }
        QCOMPARE(MessageBox::shownTexts().size(), 4);
        QCOMPARE(f.local().scalar(QStringLiteral("select 刷新频率 from 刷新频率")).toInt(), 30);
        w.SpinEdit1->setText(QStringLiteral("10"));
        // A valid value is written to the local database at once, but the session's period stays 0
        // until the next login reads it.
        w.Button1Click();
        QCOMPARE(MessageBox::shownTexts().last(), QStringLiteral("设置完毕！！"));
        QCOMPARE(f.local().scalar(QStringLiteral("select 刷新频率 from 刷新频率")).toInt(), 10);
        // The running period is the one read at login.
        QCOMPARE(f.ctx->session.refreshSeconds, 0);
    }
};

QTEST_MAIN(SettingsWindowTest)
#include "SettingsWindowTest.moc"
