/*
 * Opens the main window, the order form and the call form at two laptop screen sizes and checks
 * that each one fits. The shared helper checkFits sizes and shows a widget, then walks its
 * buttons, drop-downs and status bar. Each test adds its own checks on top of it: the main
 * window's toolbar, the order form's pop-up panels, and whether the call form's last-order grid
 * scrolls sideways. Each test builds its own UiFixture, so database rows written by one test never
 * reach another.
 */
#include "app/Tlogin.h"
#include "app/Tmain.h"
#include "calls/CallDesk.h"
#include "core/BusinessDate.h"
#include "orders/Txiaoshou2.h"
#include "support/OrderFixture.h"
#include "ui/UiFixture.h"
#include "widgets/DataGrid.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QtTest>

using namespace verdalo;
using verdalo::test::UiFixture;

namespace {

// The screens shops have, less a desktop panel and a title bar.
struct Screen
{
    // Label used in failure messages and screenshot names.
    const char *name;
    // Usable window area, for example 800 − 70 = 730 high for the first screen.
    QSize client;
};
const Screen kScreens[] = { { "1280x800", QSize(1280, 730) }, { "1366x768", QSize(1366, 698) } };

// Shows `w` at the screen's size and checks that it fits: no minimum larger than the screen, every button,
// drop-down and the status bar inside the window and not squeezed below its own minimum.
void checkFits(QWidget *w, const Screen &screen, const QString &shotName)
{
    // Clearing any maximised state first lets resize set the exact size; the later QCOMPARE checks
    // for that size.
    w->setWindowState(Qt::WindowNoState);
    w->resize(screen.client);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCoreApplication::processEvents();
    // Takes the larger value in each dimension, so a widget whose minimumSize is 0x0 is judged by
    // its layout's minimumSizeHint.
    const QSize minimum = w->minimumSizeHint().expandedTo(w->minimumSize());
    QVERIFY2(minimum.height() <= screen.client.height() && minimum.width() <= screen.client.width(),
        qPrintable(QStringLiteral("%1: minimum %2x%3")
                       .arg(QString::fromLatin1(screen.name))
                       .arg(minimum.width())
                       .arg(minimum.height())));
    QCOMPARE(w->size(), screen.client);
    QList<QWidget *> controls;
    // Collects buttons, drop-downs and status bars first; visibility and the toolbar overflow
    // arrow are filtered out in the next loop.
    for (QWidget *c : w->findChildren<QWidget *>()) {
        if (qobject_cast<QAbstractButton *>(c) || qobject_cast<QComboBox *>(c) || qobject_cast<QStatusBar *>(c))
            controls.append(c);
    }
    int checked = 0;
    for (QWidget *c : controls) {
        // Skips hidden controls and Qt's toolbar overflow arrow, which sits outside the bar's
        // visible actions by design.
        if (!c->isVisibleTo(w) || c->objectName() == QStringLiteral("qt_toolbar_ext_button"))
            continue;
        // Maps the control's top-left into window coordinates so nested controls are measured
        // against the whole window.
        const QRect r(c->mapTo(w, QPoint(0, 0)), c->size());
        // Failure text names the control by its text property, or by its class name when it has no
        // text (for example a QComboBox).
        const QString what
            = QStringLiteral("%1 %2 at %3,%4 %5x%6")
                  .arg(QString::fromLatin1(screen.name),
                      c->property("text").toString().isEmpty() ? QString::fromLatin1(c->metaObject()->className())
                                                               : c->property("text").toString())
                  .arg(r.x())
                  .arg(r.y())
                  .arg(r.width())
                  .arg(r.height());
        QVERIFY2(w->rect().contains(r), qPrintable(what));
        // A control passes if it is at least as tall as the smaller of its minimum size hint and
        // its size hint.
        QVERIFY2(c->height() >= qMin(c->minimumSizeHint().height(), c->sizeHint().height()), qPrintable(what));
        ++checked;
    }
    // Requires at least 11 checked controls, so a window that lost most of its controls cannot
    // pass by checking nothing.
    QVERIFY(checked > 10);
    test::shot(w, shotName + QLatin1Char('-') + QString::fromLatin1(screen.name));
}

} // namespace

class ScreenFitTest : public QObject
{
    Q_OBJECT

private slots:
    void mainWindowFits()
    {
        UiFixture f;
        // Each of the nine right columns gets the same string of 39 '1' characters through the one
        // :r binding.
        f.main().exec(
            QStringLiteral(
                "insert into 登陆 (用户, 密码, 部门, 权限, right1, right2, right3, right4, right5, right6, right7, "
                "right8, right9) values ('店长', 'pw', '总部', '', :r, :r, :r, :r, :r, :r, :r, :r, :r)"),
            { { QStringLiteral("r"), QString(39, QLatin1Char('1')) } });
        // Logs in through the real login dialog with the row inserted above; mainWindow() returns
        // null if the login did not open a main window.
        Tlogin login(*f.ctx);
        login.ComboBox1->setCurrentText(QStringLiteral("店长"));
        login.Edit2->setText(QStringLiteral("pw"));
        QTest::mouseClick(login.BitBtn1, Qt::LeftButton);
        Tmain *w = login.mainWindow();
        QVERIFY(w);
        for (const Screen &screen : kScreens) {
            checkFits(w, screen, QStringLiteral("main"));
            // Every toolbar button is on the bar itself, none folded away behind the overflow arrow.
            for (QToolBar *bar : w->findChildren<QToolBar *>()) {
                for (QAction *a : bar->actions()) {
                    if (a->isSeparator())
                        continue;
                    // widgetForAction yields a widget that is not visible when the action has been
                    // folded into the overflow menu.
                    QWidget *b = bar->widgetForAction(a);
                    QVERIFY2(b && b->isVisible(), qPrintable(a->text()));
                }
            }
        }
    }

    void orderFormFits()
    {
        UiFixture f;
        Txiaoshou w(*f.ctx);
        // A screen without room for 1280×800 and a title bar gets the form maximised, never cut off at the bottom.
        const QSize room = w.screen()->availableGeometry().size();
        // The maximised check runs only when the screen's available area is below 1280 wide or 840
        // high.
        if (room.width() < 1280 || room.height() < 840)
            QVERIFY(w.windowState() & Qt::WindowMaximized);
        for (const Screen &screen : kScreens) {
            checkFits(&w, screen, QStringLiteral("txiaoshou"));
            // The address-changed choice and the merge question appear without pushing the bottom row off the form.
            w.addressChanged->show();
            w.mergePanel->show();
            QCoreApplication::processEvents();
            QVERIFY2(w.minimumSizeHint().height() <= screen.client.height(),
                qPrintable(QString::number(w.minimumSizeHint().height())));
            QVERIFY(w.rect().contains(QRect(w.saveButton->mapTo(&w, QPoint(0, 0)), w.saveButton->size())));
            w.addressChanged->hide();
            w.mergePanel->hide();
        }
    }

    void callFormFitsFilled()
    {
        UiFixture f;
        f.main().exec(QStringLiteral(
            "insert into 客户资料 (客户姓名,联系电话,联系地址,客户类型,客户单位,客户地区,客户备注,购物次数,购物金额,"
            "可用积分,帐户余额,信用等级) values ('王先生','88880001,13912345678','人民路1号','会员','远航贸易','城东',"
            "'不要辣',12,356.5,0,20,'好')"));
        // A regular with nine usual items, some of them long names: the strip above the items stays on the form.
        test::OrderRow o;
        o.number = QStringLiteral("202612100001");
        o.date = dateText(QDate::currentDate());
        int n = 0;
        for (const char *item : { "香辣鸡腿堡超值套餐", "红烧牛肉面", "米饭", "宫保鸡丁", "鱼香肉丝盖浇饭", "可乐",
                 "番茄炒蛋", "酸辣土豆丝", "紫菜蛋花汤" }) {
            f.main().exec(QStringLiteral("insert into 菜单表 (名称,单价,当前库存,排序编号) values (:n,10,5,:s)"),
                { { QStringLiteral("n"), QString::fromUtf8(item) }, { QStringLiteral("s"), ++n } });
            o.item = QString::fromUtf8(item);
            test::addOrderRow(f.main(), o);
        }
        o.number = QStringLiteral("202612100003");
        o.date = QStringLiteral("2026-12-10");
        for (const char *item : { "白菜", "菠菜", "可乐" }) {
            o.item = QString::fromUtf8(item);
            test::addOrderRow(f.main(), o);
        }
        Tmain main(*f.ctx, nullptr);
        auto *w = qobject_cast<Txiaoshou2 *>(main.receiveCall(QStringLiteral("13912345678")));
        QVERIFY(w);
        // Three rows, matching order 202612100003 rather than the nine-line order dated today.
        QCOMPARE(w->lastOrderGrid->rowCount(), 3);
        // Index 8 is the ninth usual item, one for each line of the nine-line order.
        QVERIFY(w->usualButtons.at(8)->isVisibleTo(w));
        for (const Screen &screen : kScreens) {
            checkFits(w, screen, QStringLiteral("txiaoshou2"));
            // Every column of the last order is read without scrolling sideways.
            QTableView *grid = w->lastOrderGrid->view();
            QVERIFY(grid->isVisibleTo(w));
            // On failure, reports the viewport width against the header's total length.
            QVERIFY2(!grid->horizontalScrollBar()->isVisible(),
                qPrintable(QStringLiteral("%1: %2 of %3")
                               .arg(QString::fromLatin1(screen.name))
                               .arg(grid->viewport()->width())
                               .arg(grid->horizontalHeader()->length())));
        }
        w->close();
    }
};

QTEST_MAIN(ScreenFitTest)
#include "ScreenFitTest.moc"
