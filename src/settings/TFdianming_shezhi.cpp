/*
 * Edits the shop-wide and workstation settings in one tabbed dialog (system, printing, other
 * functions and thermal printers) with a logo panel below the tabs. The constructor builds every
 * page, and then load() fills the widgets from the session settings and from the shop row in the
 * main database, leaving save disabled. User edits on the connected controls call editingShopRow,
 * which enables save. save() checks the typed values first and stops at the first bad one with
 * focus on it. It then writes the shop row and the key–value settings through saveSettingsWindow
 * and, only if that succeeds, copies them into the session. Thermal controls are grouped per role,
 * and the same group is read when loading, test printing and saving.
 */
#include "settings/TFdianming_shezhi.h"

#include "printing/EscPosReceipt.h"
#include "printing/ReceiptOrder.h"
#include "printing/TReportDesigner.h"
#include "printing/ThermalPrinter.h"
#include "sms/SmsService.h"
#include "widgets/ColumnLimit.h"
#include "widgets/FileDialog.h"
#include "widgets/MessageBox.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <filesystem>
#include <tuple>

namespace verdalo {
namespace {

// These are the six template styles, shared by the take-away and dine-in choices; a stored style
// is matched by its position in this list.
const QStringList kStyles { QStringLiteral("样式一"), QStringLiteral("样式二"), QStringLiteral("样式三"),
    QStringLiteral("样式四"), QStringLiteral("样式五"), QStringLiteral("样式六") };

// Radio buttons with the given captions in a row; their ids are their positions.
QButtonGroup *radios(QWidget *parent, QBoxLayout *layout, const QStringList &captions)
{
    // The group is parented to the widget, so Qt frees it with the page. Ids 0, 1, 2 and so on are
    // what load and save compare against.
    auto *group = new QButtonGroup(parent);
    for (int i = 0; i < captions.size(); ++i) {
        auto *b = new QRadioButton(captions[i], parent);
        group->addButton(b, i);
        layout->addWidget(b);
    }
    return group;
}

void check(QButtonGroup *group, int id)
{
    // A missing value arrives from indexOf as -1 and falls back to the first button; an id past
    // the last button checks nothing.
    if (QAbstractButton *b = group->button(id < 0 ? 0 : id))
        b->setChecked(true);
}

QString checkedText(QButtonGroup *group)
{
    // Returns an empty string when no button is checked, e.g. a print-mode group that load left
    // unchecked.
    return group->checkedButton() ? group->checkedButton()->text() : QString();
}

QGroupBox *box(const QString &title, QWidget *parent)
{
    return new QGroupBox(title, parent);
}

bool isWholeNumber(const QString &text, int min, int max)
{
    // Spaces around the number are allowed, so " 12 " passes for a margin. Anything toInt rejects,
    // such as 1.5 or an empty field, fails, and so does a number outside min..max.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok && v >= min && v <= max;
}

} // namespace

TFdianming_shezhi::TFdianming_shezhi(AppContext &ctx, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
{
    setWindowTitle(QStringLiteral("系统设置"));
    auto *tabs = new QTabWidget(this);
    tabs->addTab(systemPage(), QStringLiteral("系统设置"));
    tabs->addTab(printPage(), QStringLiteral("打印设置"));
    tabs->addTab(otherPage(), QStringLiteral("其他功能"));
    tabs->addTab(thermalPage(), QStringLiteral("热敏打印机"));

    saveButton = new QPushButton(QStringLiteral("保存"), this);
    quitButton = new QPushButton(QStringLiteral("退出"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(quitButton);

    auto *l = new QVBoxLayout(this);
    l->addWidget(tabs, 1);
    l->addWidget(logoPanel());
    l->addLayout(buttons);

    // Quit rejects without writing anything; edits live only in the widgets.
    connect(saveButton, &QPushButton::clicked, this, &TFdianming_shezhi::save);
    connect(quitButton, &QPushButton::clicked, this, &QDialog::reject);
    // load() runs after every page and the logo panel exist, because it fills their widgets.
    load();
    resize(760, 720);
}

// Builds the first tab; its widgets hold only starting text until load() runs.
QWidget *TFdianming_shezhi::systemPage()
{
    auto *page = new QWidget;
    auto *l = new QVBoxLayout(page);

    auto *drawer = box(QStringLiteral("收款后开启钱箱"), page);
    auto *dl = new QHBoxLayout(drawer);
    drawerOn = new QCheckBox(QStringLiteral("开启钱箱"), drawer);
    // LPT1 is only the starting text; load() replaces it with the stored port, even an empty one.
    drawerPort = new QLineEdit(QStringLiteral("LPT1"), drawer);
    dl->addWidget(drawerOn);
    dl->addSpacing(20);
    dl->addWidget(new QLabel(QStringLiteral("钱箱端口："), drawer));
    dl->addWidget(drawerPort);
    drawerOnPrinter = new QCheckBox(QStringLiteral("钱箱接在小票打印机上"), drawer);
    drawerOnPrinter->setToolTip(QStringLiteral("小票打印机是热敏打印机（ESC/POS）时，由打印机打开钱箱，不用钱箱端口"));
    dl->addSpacing(20);
    dl->addWidget(drawerOnPrinter);
    dl->addStretch();
    l->addWidget(drawer);

    auto *mode = box(QStringLiteral("开单打印模式"), page);
    auto *ml = new QHBoxLayout(mode);
    // Ids 0–2 follow the captions, and save stores the checked caption text itself.
    printMode = radios(mode, ml, { QStringLiteral("不打印"), QStringLiteral("打印预览"), QStringLiteral("直接打印") });
    ml->addStretch();
    l->addWidget(mode);

    auto *extend = box(QStringLiteral("营业时间延长"), page);
    auto *el = new QHBoxLayout(extend);
    extendDay = new QCheckBox(QStringLiteral("营业时间延长到次日"), extend);
    extendHour = new QLineEdit(QStringLiteral("0"), extend);
    extendHour->setMaximumWidth(50);
    // The label repeats the typed hour inside the sentence and is updated on every text change.
    auto *mirror = new QLabel(QStringLiteral("0"), extend);
    el->addWidget(extendDay);
    el->addWidget(extendHour);
    el->addWidget(new QLabel(QStringLiteral("点，也就是说，次日"), extend));
    el->addWidget(mirror);
    el->addWidget(new QLabel(QStringLiteral("点之前的订单都算前一日"), extend));
    el->addStretch();
    connect(extendHour, &QLineEdit::textChanged, mirror, &QLabel::setText);
    l->addWidget(extend);

    auto *prec = box(QStringLiteral("计算精度"), page);
    auto *pl = new QHBoxLayout(prec);
    // Positions match the precision lists in load and save: 0 is 角分, 1 is 角 and 2 is 元.
    precision = radios(
        prec, pl, { QStringLiteral("精确到角分"), QStringLiteral("精确到角"), QStringLiteral("四舍五入到元") });
    pl->addStretch();
    l->addWidget(prec);
    l->addStretch();
    return page;
}

// Builds the printing tab and wires its edits to editingShopRow; the designer buttons open
// template files without going through save.
QWidget *TFdianming_shezhi::printPage()
{
    auto *page = new QWidget;
    auto *l = new QVBoxLayout(page);

    auto *styleRow = new QHBoxLayout;
    styleRow->addWidget(new QLabel(QStringLiteral("打印样式"), page));
    styleBox = new QComboBox(page);
    // save stores the selected text, and load selects by text, falling back to the first item.
    styleBox->addItems({ QStringLiteral("普通样式"), QStringLiteral("反馈三联单"), QStringLiteral("自定义报表") });
    styleRow->addWidget(styleBox);
    styleRow->addStretch();
    l->addLayout(styleRow);

    auto *receipt = box(QStringLiteral("默认小票和三联单设置"), page);
    auto *rl = new QGridLayout(receipt);
    leftMargin = new QLineEdit(receipt);
    rightMargin = new QLineEdit(receipt);
    topMargin = new QLineEdit(receipt);
    shopName = new QLineEdit(receipt);
    shopPhone = new QLineEdit(receipt);
    courtesy = new QLineEdit(receipt);
    website = new QLineEdit(receipt);
    rl->addWidget(new QLabel(QStringLiteral("左边距"), receipt), 0, 0);
    rl->addWidget(leftMargin, 0, 1);
    rl->addWidget(new QLabel(QStringLiteral("右边距"), receipt), 0, 2);
    rl->addWidget(rightMargin, 0, 3);
    rl->addWidget(new QLabel(QStringLiteral("上边距"), receipt), 0, 4);
    rl->addWidget(topMargin, 0, 5);
    rl->addWidget(new QLabel(QStringLiteral("店名设置"), receipt), 1, 0);
    rl->addWidget(shopName, 1, 1, 1, 5);
    rl->addWidget(new QLabel(QStringLiteral("电话"), receipt), 2, 0);
    rl->addWidget(shopPhone, 2, 1, 1, 5);
    rl->addWidget(new QLabel(QStringLiteral("服务用语"), receipt), 3, 0);
    rl->addWidget(courtesy, 3, 1, 1, 5);
    rl->addWidget(new QLabel(QStringLiteral("网址"), receipt), 4, 0);
    rl->addWidget(website, 4, 1, 1, 5);
    kitchenOn = new QCheckBox(QStringLiteral("保存订单时同时打印给厨房"), receipt);
    kitchenPrinter = new QComboBox(receipt);
    // Ticking this box is what switches the kitchen print on; save writes the printer name or
    // address, or an empty value when it is unticked.
    rl->addWidget(kitchenOn, 5, 0, 1, 3);
    rl->addWidget(kitchenPrinter, 5, 3, 1, 3);
    l->addWidget(receipt);

    auto *custom = box(QStringLiteral("自定义报表设置"), page);
    auto *cl = new QVBoxLayout(custom);
    auto *styles = box(QStringLiteral("多种自定义外卖小票选择和欣赏"), custom);
    auto *sl = new QHBoxLayout(styles);
    customStyle = radios(styles, sl, kStyles);
    auto *preview = new QPushButton(QStringLiteral("【预览和自定义默认小票】"), styles);
    sl->addWidget(preview);
    cl->addWidget(styles);
    auto *bc = new QGridLayout;
    ticketB = new QCheckBox(QStringLiteral("B小票"), custom);
    printerB = new QComboBox(custom);
    auto *designB = new QPushButton(QStringLiteral("设计"), custom);
    ticketC = new QCheckBox(QStringLiteral("C小票"), custom);
    printerC = new QComboBox(custom);
    auto *designC = new QPushButton(QStringLiteral("设计"), custom);
    bc->addWidget(ticketB, 0, 0);
    bc->addWidget(printerB, 0, 1);
    bc->addWidget(designB, 0, 2);
    bc->addWidget(ticketC, 1, 0);
    bc->addWidget(printerC, 1, 1);
    bc->addWidget(designC, 1, 2);
    bc->setColumnStretch(1, 1);
    cl->addLayout(bc);
    l->addWidget(custom);

    auto *shop = box(QStringLiteral("店内销售小票"), page);
    auto *shl = new QVBoxLayout(shop);
    auto *dl = new QHBoxLayout;
    dineIn = radios(shop, dl, { QStringLiteral("默认店内小票"), QStringLiteral("自定义店内小票") });
    dl->addStretch();
    shl->addLayout(dl);
    auto *dineStyles = box(QStringLiteral("多种自定义店内小票选择和欣赏"), shop);
    auto *dsl = new QHBoxLayout(dineStyles);
    dineInStyle = radios(dineStyles, dsl, kStyles);
    auto *dinePreview = new QPushButton(QStringLiteral("【预览和自定义默认小票】"), dineStyles);
    dsl->addWidget(dinePreview);
    shl->addWidget(dineStyles);
    l->addWidget(shop);
    l->addStretch();

    // The template file follows the checked take-away style's caption.
    connect(
        preview, &QPushButton::clicked, this, [this] { openDesigner(customTemplateFile(checkedText(customStyle))); });
    connect(dinePreview, &QPushButton::clicked, this, [this] {
        QString file = customTemplateFile(checkedText(dineInStyle));
        // Dine-in templates take the take-away file name with 自定义报表 replaced by 自定义堂食报表.
        file.replace(QStringLiteral("自定义报表"), QStringLiteral("自定义堂食报表"));
        openDesigner(file);
    });
    connect(designB, &QPushButton::clicked, this, [this] { openDesigner(QStringLiteral("B小票.frf")); });
    connect(designC, &QPushButton::clicked, this, [this] { openDesigner(QStringLiteral("C小票.frf")); });
    // textEdited, activated and buttonClicked fire only on user action, not on the setText and
    // setCurrentIndex calls in load, so loading does not enable save.
    for (QLineEdit *e : { leftMargin, rightMargin, topMargin, shopName, shopPhone, courtesy, website })
        connect(e, &QLineEdit::textEdited, this, &TFdianming_shezhi::editingShopRow);
    connect(styleBox, &QComboBox::activated, this, &TFdianming_shezhi::editingShopRow);
    limitToColumn(shopName, QStringLiteral("店名"), QStringLiteral("店名"));
    limitToColumn(shopPhone, QStringLiteral("店名"), QStringLiteral("电话"));
    limitToColumn(website, QStringLiteral("店名"), QStringLiteral("网址"));
    // The printing mode is often the one thing changed: it can be saved on its own.
    connect(printMode, &QButtonGroup::buttonClicked, this, &TFdianming_shezhi::editingShopRow);
    return page;
}

// Builds the tab of commission, delivery time, stock, reminder and SMS gateway settings.
QWidget *TFdianming_shezhi::otherPage()
{
    auto *page = new QWidget;
    auto *l = new QVBoxLayout(page);

    auto *comm = box(QStringLiteral("提成设置"), page);
    auto *cl = new QHBoxLayout(comm);
    // Position 0 is stored as 次数 and position 1 as 菜品.
    commission = radios(comm, cl, { QStringLiteral("按送货次数提成"), QStringLiteral("按商品品提成") });
    cl->addSpacing(20);
    cl->addWidget(new QLabel(QStringLiteral("每次"), comm));
    perOrder = new QLineEdit(comm);
    perOrder->setMaximumWidth(80);
    cl->addWidget(perOrder);
    cl->addWidget(new QLabel(QStringLiteral("元"), comm));
    cl->addStretch();
    l->addWidget(comm);

    auto *minutes = box(QStringLiteral("默认送货时间"), page);
    auto *ml = new QHBoxLayout(minutes);
    defaultMinutes = new QLineEdit(minutes);
    defaultMinutes->setMaximumWidth(80);
    ml->addWidget(new QLabel(QStringLiteral("订货的"), minutes));
    ml->addWidget(defaultMinutes);
    ml->addWidget(new QLabel(QStringLiteral("分钟后"), minutes));
    ml->addStretch();
    l->addWidget(minutes);

    auto *neg = box(QStringLiteral("点单时负库存是否提示"), page);
    auto *nl = new QHBoxLayout(neg);
    // Position 0 saves 是 and position 1 saves 否.
    negativeStock = radios(neg, nl, { QStringLiteral("提示"), QStringLiteral("不提示") });
    nl->addStretch();
    l->addWidget(neg);

    auto *stock = box(QStringLiteral("点单时库存显示及运算"), page);
    auto *stl = new QHBoxLayout(stock);
    // Position 0 saves 统一 and position 1 saves 分店.
    stockMode = radios(stock, stl, { QStringLiteral("统一的库存"), QStringLiteral("分店的库存") });
    stl->addStretch();
    l->addWidget(stock);

    auto *days = box(QStringLiteral("未订货客户提醒天数"), page);
    auto *dl = new QHBoxLayout(days);
    // save checks this as a whole number from 0 to 36500.
    reminderDays = new QLineEdit(days);
    reminderDays->setMaximumWidth(80);
    dl->addWidget(reminderDays);
    dl->addWidget(new QLabel(QStringLiteral("天"), days));
    dl->addStretch();
    l->addWidget(days);

    auto *sms = box(QStringLiteral("短信网关地址"), page);
    auto *sl = new QHBoxLayout(sms);
    smsGateway = new QLineEdit(sms);
    smsGateway->setPlaceholderText(QStringLiteral("http://主机:端口"));
    sl->addWidget(smsGateway, 1);
    l->addWidget(sms);
    // The address alone may be saved, as the printing mode may.
    connect(smsGateway, &QLineEdit::textEdited, this, &TFdianming_shezhi::editingShopRow);
    l->addStretch();

    // Choosing a commission mode or typing an amount enables save.
    connect(commission, &QButtonGroup::buttonClicked, this, &TFdianming_shezhi::editingShopRow);
    connect(perOrder, &QLineEdit::textEdited, this, &TFdianming_shezhi::editingShopRow);
    return page;
}

// Builds the thermal-printer tab, with one group each for the receipt and kitchen roles.
QWidget *TFdianming_shezhi::thermalPage()
{
    auto *page = new QWidget;
    auto *l = new QVBoxLayout(page);
    auto *note = new QLabel(
        QStringLiteral(
            "热敏打印机直接接收文字和命令（ESC/POS，GBK汉字），不需要驱动，打印快、清楚，并能切纸和打开钱箱。"
            "自定义报表和B、C小票仍由系统打印机打印。"),
        page);
    note->setWordWrap(true);
    l->addWidget(note);
    // Each call fills the member controls for its role; loading, the test page and save read those
    // same controls back.
    l->addWidget(thermalGroup(ThermalPrinter::kReceipt, receiptThermal, page));
    l->addWidget(thermalGroup(ThermalPrinter::kKitchen, kitchenThermal, page));
    l->addStretch();
    return page;
}

QWidget *TFdianming_shezhi::thermalGroup(const QString &role, ThermalControls &c, QWidget *parent)
{
    // The role string titles the group and names the printer in this dialog's messages.
    auto *group = box(role, parent);
    auto *form = new QFormLayout(group);
    c.kind = new QComboBox(group);
    // Index 0 is the system-printer kind and index 1 the thermal kind; load and save rely on that
    // order.
    c.kind->addItems({ ThermalPrinter::kSystemKind, ThermalPrinter::kKind });
    c.address = new QLineEdit(group);
    c.address->setPlaceholderText(QStringLiteral("/dev/usb/lp0、/dev/ttyUSB0 或 192.168.1.100:9100"));
    c.baud = new QComboBox(group);
    // loadThermal adds a stored rate that is not in this list, so the rate is kept.
    c.baud->addItems({ QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"),
        QStringLiteral("57600"), QStringLiteral("115200") });
    c.paper = new QComboBox(group);
    c.paper->addItems({ QStringLiteral("58毫米"), QStringLiteral("80毫米") });
    c.status = new QCheckBox(QStringLiteral("打印机回报状态（缺纸时提示）"), group);
    c.test = new QPushButton(QStringLiteral("打印测试页"), group);
    form->addRow(QStringLiteral("打印机种类："), c.kind);
    form->addRow(QStringLiteral("连接地址："), c.address);
    form->addRow(QStringLiteral("串口速度："), c.baud);
    form->addRow(QStringLiteral("纸宽："), c.paper);
    auto *row = new QHBoxLayout;
    row->addWidget(c.status);
    row->addStretch();
    row->addWidget(c.test);
    form->addRow(row);
    // Only the ESC/POS kind has a connection of its own.
    const auto follow = [c] {
        const bool thermal = c.kind->currentText() == ThermalPrinter::kKind;
        for (QWidget *w : std::initializer_list<QWidget *> { c.address, c.baud, c.paper, c.status, c.test })
            w->setEnabled(thermal);
    };
    // follow holds a copy of the control pointers, so it still works after this call returns.
    // currentIndexChanged also fires for the index that load sets, so the enabled state follows
    // loaded values; the direct call sets it for the initial index.
    connect(c.kind, &QComboBox::currentIndexChanged, this, follow);
    follow();
    connect(c.kind, &QComboBox::activated, this, &TFdianming_shezhi::editingShopRow);
    connect(c.address, &QLineEdit::textEdited, this, &TFdianming_shezhi::editingShopRow);
    connect(c.baud, &QComboBox::activated, this, &TFdianming_shezhi::editingShopRow);
    connect(c.paper, &QComboBox::activated, this, &TFdianming_shezhi::editingShopRow);
    connect(c.status, &QCheckBox::clicked, this, &TFdianming_shezhi::editingShopRow);
    // The test uses the values on screen, saved or not.
    connect(c.test, &QPushButton::clicked, this, [this, role, c] { printTestPage(role, c); });
    return group;
}

void TFdianming_shezhi::loadThermal(const QString &role, ThermalControls &c)
{
    const Settings &s = m_ctx.session.settings;
    // Any stored kind other than the thermal one, including none, shows the system-printer kind.
    c.kind->setCurrentIndex(
        s.value(ThermalPrinter::key(role, QStringLiteral("种类"))) == ThermalPrinter::kKind ? 1 : 0);
    c.address->setText(s.value(ThermalPrinter::key(role, QStringLiteral("地址"))));
    const QString baud = s.value(ThermalPrinter::key(role, QStringLiteral("波特率")));
    // An unknown non-empty rate becomes a new item so setCurrentText can select it; an empty value
    // shows 9600.
    if (c.baud->findText(baud) < 0 && !baud.isEmpty())
        c.baud->addItem(baud);
    c.baud->setCurrentText(baud.isEmpty() ? QStringLiteral("9600") : baud);
    // A stored width of 80 or more shows 80 mm. Anything else, including an empty or unreadable
    // value (toInt gives 0), shows 58 mm.
    c.paper->setCurrentIndex(s.value(ThermalPrinter::key(role, QStringLiteral("纸宽"))).toInt() >= 80 ? 1 : 0);
    c.status->setChecked(s.isYes(ThermalPrinter::key(role, QStringLiteral("查询状态"))));
}

namespace {

// Builds the printer description from the controls, without the kind; a rate text that is not a
// number becomes 0.
ThermalPrinter thermalFrom(const QString &role, const TFdianming_shezhi::ThermalControls &c)
{
    ThermalPrinter p;
    p.role = role;
    p.address = c.address->text().trimmed();
    p.baud = c.baud->currentText().toInt();
    p.paperMm = c.paper->currentIndex() == 1 ? 80 : 58;
    p.askStatus = c.status->isChecked();
    return p;
}

} // namespace

// Checks the address the way save does before sending, then reports either where the page went or
// the reason the send failed.
void TFdianming_shezhi::printTestPage(const QString &role, const ThermalControls &c)
{
    const ThermalPrinter p = thermalFrom(role, c);
    QString error;
    if (!ThermalPrinter::validAddress(p.address, &error)) {
        MessageBox::information(this, QStringLiteral("%1的连接地址不对：%2").arg(role, error));
        c.address->setFocus();
        return;
    }
    // The test page is made for this printer's label and column count.
    const ThermalSendResult sent = sendToThermalPrinter(p, EscPosReceipt::testPage(p.label(), p.columns()));
    if (sent.ok())
        MessageBox::information(this, QStringLiteral("测试页已发送到%1。").arg(p.label()));
    else
        MessageBox::information(this, QStringLiteral("打印机“%1”：%2").arg(p.label(), sent.reason));
}

// The panel sits below the tabs, so the logo setting shows whichever tab is open.
QWidget *TFdianming_shezhi::logoPanel()
{
    auto *panel = new QWidget;
    auto *l = new QHBoxLayout(panel);
    l->setContentsMargins(0, 0, 0, 0);
    useLogo = new QCheckBox(QStringLiteral("送餐单使用图片"), panel);
    l->addWidget(useLogo, 0, Qt::AlignTop);
    logoGroup = box(QStringLiteral("送餐单店标设置"), panel);
    auto *gl = new QGridLayout(logoGroup);
    logo = new QLabel(logoGroup);
    // loadLogo fits pictures into 430 by 60 inside this fixed-size label.
    logo->setFixedSize(434, 64);
    logo->setAlignment(Qt::AlignCenter);
    logo->setFrameShape(QFrame::StyledPanel);
    gl->addWidget(logo, 0, 0, 2, 1);
    gl->addWidget(new QLabel(QStringLiteral("图片大小：430*60"), logoGroup), 0, 1);
    browse = new QPushButton(QStringLiteral("浏览"), logoGroup);
    gl->addWidget(browse, 1, 1);
    l->addWidget(logoGroup, 1);
    // Ticking shows or hides the logo settings and counts as an edit.
    connect(useLogo, &QCheckBox::clicked, this, [this] {
        logoGroup->setVisible(useLogo->isChecked());
        editingShopRow();
    });
    connect(browse, &QPushButton::clicked, this, &TFdianming_shezhi::browseLogo);
    return panel;
}

void TFdianming_shezhi::load()
{
    const Settings &s = m_ctx.session.settings;
    // An unknown or missing style gives -1 from indexOf, which check() turns into the first style.
    check(customStyle, static_cast<int>(kStyles.indexOf(s.value(QStringLiteral("默认自定义打印报表样式")))));
    check(dineInStyle, static_cast<int>(kStyles.indexOf(s.value(QStringLiteral("默认自定义堂食打印报表样式")))));

    try {
        // If the shop row cannot be read, the message is shown and m_shop keeps what it held
        // before.
        m_shop = ShopSettings::load(m_ctx.main());
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    loadLogo();
    useLogo->setChecked(m_shop.printLogo);
    logoGroup->setVisible(m_shop.printLogo);
    // findText gives -1 for an unknown style; max turns that into the first item.
    styleBox->setCurrentIndex(std::max(0, styleBox->findText(m_shop.printStyle)));
    leftMargin->setText(QString::number(m_shop.leftMargin));
    rightMargin->setText(QString::number(m_shop.rightMargin));
    topMargin->setText(QString::number(m_shop.topMargin));
    shopName->setText(m_shop.name);
    shopPhone->setText(m_shop.phone);
    courtesy->setText(m_shop.courtesyLine);
    website->setText(m_shop.website);
    perOrder->setText(m_shop.commissionPerOrder.toString(2));
    // Any mode other than 次数 checks the by-dish button.
    check(commission, m_shop.commissionMode == QStringLiteral("次数") ? 0 : 1);
    // An empty value or 普通样式 checks the default dine-in ticket; anything else checks the custom
    // one.
    check(dineIn, m_shop.dineInPrintStyle.isEmpty() || m_shop.dineInPrintStyle == QStringLiteral("普通样式") ? 0 : 1);

    const QStringList modes { QStringLiteral("不打印"), QStringLiteral("打印预览"), QStringLiteral("直接打印") };
    // A value this window does not offer (written by hand or by another release) stays as it is unless the
    // operator picks a mode: no button is checked for it.
    const QString mode = s.value(QStringLiteral("开单后打印"));
    const int modeIndex = static_cast<int>(modes.indexOf(mode));
    // This is kept only for an unknown mode; save writes it back as long as no button is checked.
    m_keptPrintMode = modeIndex < 0 ? mode : QString();
    if (modeIndex < 0) {
        // An exclusive group will not let its checked button be unchecked, so exclusivity is
        // lifted while clearing and restored afterwards.
        printMode->setExclusive(false);
        for (QAbstractButton *b : printMode->buttons())
            b->setChecked(false);
        printMode->setExclusive(true);
    } else {
        check(printMode, modeIndex);
    }
    drawerOn->setChecked(s.isYes(QStringLiteral("开启钱箱")));
    drawerPort->setText(s.value(QStringLiteral("钱箱端口")));

    // The printer lists are rebuilt on each load with a blank first item, which stands for no
    // printer.
    const QStringList printers = QPrinterInfo::availablePrinterNames();
    for (QComboBox *c : { kitchenPrinter, printerB, printerC }) {
        c->clear();
        c->addItem(QString());
        c->addItems(printers);
    }
    loadThermal(ThermalPrinter::kReceipt, receiptThermal);
    loadThermal(ThermalPrinter::kKitchen, kitchenThermal);
    drawerOnPrinter->setChecked(s.isYes(QStringLiteral("钱箱接在打印机上")));
    const QString kitchen = s.value(QStringLiteral("后厨打印机"));
    // The kitchen print counts as on whenever a kitchen printer value is stored.
    kitchenOn->setChecked(!kitchen.isEmpty());
    // On these non-editable boxes, a stored name that matches no item leaves the selection
    // unchanged.
    kitchenPrinter->setCurrentText(kitchen);
    ticketB->setChecked(s.isYes(QStringLiteral("B小票是否打印")));
    ticketC->setChecked(s.isYes(QStringLiteral("C小票是否打印")));
    printerB->setCurrentText(s.value(QStringLiteral("B小票打印机")));
    printerC->setCurrentText(s.value(QStringLiteral("C小票打印机")));

    const QString hour = s.value(QStringLiteral("营业延长时间"));
    // Any stored value other than 0 ticks the extension box.
    extendDay->setChecked(hour != QLatin1String("0"));
    extendHour->setText(hour != QLatin1String("0") ? hour : QStringLiteral("0"));
    const QStringList precisions { QStringLiteral("角分"), QStringLiteral("角"), QStringLiteral("元") };
    // An unknown precision checks the first button, 角分.
    check(precision, static_cast<int>(precisions.indexOf(s.value(QStringLiteral("计算精度")))));
    defaultMinutes->setText(s.value(QStringLiteral("默认送餐分钟")));
    check(negativeStock, s.isYes(QStringLiteral("负库存开单提示")) ? 0 : 1);
    check(stockMode, s.value(QStringLiteral("库存显示")) == QStringLiteral("统一") ? 0 : 1);
    reminderDays->setText(s.value(QStringLiteral("未订货提醒天数")));
    // An empty value means the built-in address, as the sender reads it.
    const QString gateway = s.value(QStringLiteral("短信网关地址"));
    smsGateway->setText(gateway.isEmpty() ? smsgateway::kDefaultAddress : gateway);

    // The setters above fire none of the edit signals, and this makes sure save starts disabled.
    saveButton->setEnabled(false);
}

void TFdianming_shezhi::loadLogo()
{
    // A missing or unreadable file gives a null pixmap, and the label shows the placeholder text
    // instead.
    QPixmap pic(m_ctx.paths().file(QStringLiteral("店标.bmp")));
    if (pic.isNull()) {
        logo->setPixmap(QPixmap());
        logo->setText(QStringLiteral("（没有店标图片）"));
    } else {
        // The picture is fitted within 430 by 60 and keeps its proportions, so an 860 by 60
        // picture shows as 430 by 30.
        logo->setPixmap(pic.scaled(430, 60, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}

// Every edit signal connected here, and the logo tick, lead here; it only enables save, so nothing
// is written until save is pressed.
void TFdianming_shezhi::editingShopRow()
{
    saveButton->setEnabled(true);
}

void TFdianming_shezhi::openDesigner(const QString &file)
{
    if (file.isEmpty())
        return;
    // The designer runs modally on the template's full path.
    TReportDesigner designer(m_ctx.paths().file(file), this);
    designer.exec();
}

// Returns the print style as currently selected, saved or not.
QString TFdianming_shezhi::printStyle() const
{
    return styleBox->currentText();
}

// Writes two stores, the shop row and the key–value settings, through saveSettingsWindow in one
// call, and updates the session only when that call reports no error.
void TFdianming_shezhi::save()
{
    // Everything is checked before anything is written.
    struct NumberField
    {
        QLineEdit *edit;
        int min;
        int max;
        const char *message;
    };
    // Each entry pairs an edit with its allowed range and message, and the entries are checked in
    // this order. The first failure shows its message, puts focus on the edit and stops the save.
    const NumberField numbers[] = {
        { leftMargin, 0, 1000, "左边距必须是整数！！" },
        { rightMargin, 0, 1000, "右边距必须是整数！！" },
        { topMargin, 0, 1000, "上边距必须是整数！！" },
        { defaultMinutes, 0, 1440, "默认送货时间必须是0到1440之间的整数！！" },
        { reminderDays, 0, 36500, "未订货客户提醒天数必须是整数！！" },
    };
    for (const NumberField &f : numbers) {
        if (!isWholeNumber(f.edit->text(), f.min, f.max)) {
            MessageBox::information(this, QString::fromUtf8(f.message));
            f.edit->setFocus();
            return;
        }
    }
    // The hour is checked only when the extension is ticked; when it is unticked, 0 is saved
    // whatever the field holds.
    if (extendDay->isChecked() && !isWholeNumber(extendHour->text(), 0, 23)) {
        MessageBox::information(this, QStringLiteral("营业延长时间必须是0到23之间的整数！！"));
        extendHour->setFocus();
        return;
    }
    QString gatewayError;
    // Only whether the address parses matters here; the parsed value is not kept, and the message
    // comes from the parser.
    if (!smsgateway::parseAddress(smsGateway->text(), &gatewayError)) {
        MessageBox::information(this, gatewayError);
        smsGateway->setFocus();
        return;
    }
    // A thermal printer needs a connection that can be used (the kitchen's only when it prints to the kitchen).
    const bool receiptIsThermal = receiptThermal.kind->currentIndex() == 1;
    const bool kitchenIsThermal = kitchenThermal.kind->currentIndex() == 1;
    // Each entry holds the role, its controls and whether the role is in use; only roles in use
    // have their address checked.
    for (const auto &[role, c, used] : { std::tuple { ThermalPrinter::kReceipt, &receiptThermal, receiptIsThermal },
             std::tuple { ThermalPrinter::kKitchen, &kitchenThermal, kitchenIsThermal && kitchenOn->isChecked() } }) {
        QString why;
        if (used && !ThermalPrinter::validAddress(c->address->text(), &why)) {
            MessageBox::information(this, QStringLiteral("%1的连接地址不对：%2").arg(role, why));
            c->address->setFocus();
            return;
        }
    }
    Money amount;
    // The amount is parsed once, and the parsed value rather than the text is stored.
    if (!Money::parse(perOrder->text(), &amount)) {
        MessageBox::information(this, QStringLiteral("每次提成金额必须是数字！！"));
        perOrder->setFocus();
        return;
    }

    // Starts from the loaded row, so fields this dialog does not show keep their values.
    ShopSettings shop = m_shop;
    shop.printLogo = useLogo->isChecked();
    shop.commissionMode = commission->checkedId() == 0 ? QStringLiteral("次数") : QStringLiteral("菜品");
    shop.dineInPrintStyle = dineIn->checkedId() == 0 ? QStringLiteral("普通样式") : QStringLiteral("自定义报表");
    shop.printStyle = styleBox->currentText();
    shop.name = shopName->text();
    shop.phone = shopPhone->text();
    shop.courtesyLine = courtesy->text();
    shop.website = website->text();
    // These three fields already passed the whole-number check, so toInt succeeds here.
    shop.leftMargin = leftMargin->text().trimmed().toInt();
    shop.rightMargin = rightMargin->text().trimmed().toInt();
    shop.topMargin = topMargin->text().trimmed().toInt();
    shop.commissionPerOrder = amount;

    const QStringList precisions { QStringLiteral("角分"), QStringLiteral("角"), QStringLiteral("元") };
    // A thermal kitchen printer is switched on by its address, as a system printer is by its name.
    const QString kitchen = !kitchenOn->isChecked() ? QString()
        : kitchenIsThermal                          ? kitchenThermal.address->text().trimmed()
                                                    : kitchenPrinter->currentText();
    const auto yes = [](bool on) {
        return on ? QStringLiteral("是") : QStringLiteral("否");
    };
    // Collects five keys per role, plus the drawer-on-printer flag.
    QList<QPair<QString, QString>> thermalValues;
    for (const auto &[role, c] : { std::pair { ThermalPrinter::kReceipt, &receiptThermal },
             std::pair { ThermalPrinter::kKitchen, &kitchenThermal } }) {
        // The kind is stored as its text, which loadThermal compares with the thermal kind.
        thermalValues.append({ ThermalPrinter::key(role, QStringLiteral("种类")), c->kind->currentText() });
        thermalValues.append({ ThermalPrinter::key(role, QStringLiteral("地址")), c->address->text().trimmed() });
        thermalValues.append({ ThermalPrinter::key(role, QStringLiteral("波特率")), c->baud->currentText() });
        thermalValues.append({ ThermalPrinter::key(role, QStringLiteral("纸宽")),
            c->paper->currentIndex() == 1 ? QStringLiteral("80") : QStringLiteral("58") });
        thermalValues.append({ ThermalPrinter::key(role, QStringLiteral("查询状态")), yes(c->status->isChecked()) });
    }
    thermalValues.append({ QStringLiteral("钱箱接在打印机上"), yes(drawerOnPrinter->isChecked()) });
    // The print mode falls back to the kept unknown value only while no button is checked. A
    // precision with no button checked (checkedId -1) is saved as 角分 through the default of
    // value().
    QList<QPair<QString, QString>> values {
        { QStringLiteral("开单后打印"), printMode->checkedButton() ? checkedText(printMode) : m_keptPrintMode },
        { QStringLiteral("开启钱箱"), drawerOn->isChecked() ? QStringLiteral("是") : QStringLiteral("否") },
        { QStringLiteral("钱箱端口"), drawerPort->text().trimmed() },
        { QStringLiteral("默认自定义打印报表样式"), checkedText(customStyle) },
        { QStringLiteral("默认自定义堂食打印报表样式"), checkedText(dineInStyle) },
        { QStringLiteral("后厨打印机"), kitchen },
        { QStringLiteral("B小票是否打印"), ticketB->isChecked() ? QStringLiteral("是") : QStringLiteral("否") },
        { QStringLiteral("C小票是否打印"), ticketC->isChecked() ? QStringLiteral("是") : QStringLiteral("否") },
        { QStringLiteral("B小票打印机"), printerB->currentText() },
        { QStringLiteral("C小票打印机"), printerC->currentText() },
        { QStringLiteral("计算精度"), precisions.value(precision->checkedId(), QStringLiteral("角分")) },
        { QStringLiteral("营业延长时间"), extendDay->isChecked() ? extendHour->text().trimmed() : QStringLiteral("0") },
        { QStringLiteral("默认送餐分钟"), defaultMinutes->text().trimmed() },
        { QStringLiteral("负库存开单提示"),
            negativeStock->checkedId() == 0 ? QStringLiteral("是") : QStringLiteral("否") },
        { QStringLiteral("库存显示"), stockMode->checkedId() == 0 ? QStringLiteral("统一") : QStringLiteral("分店") },
        { QStringLiteral("未订货提醒天数"), reminderDays->text().trimmed() },
        { QStringLiteral("短信网关地址"), smsGateway->text().trimmed() },
    };
    values.append(thermalValues);

    // An empty string means success. On failure nothing below runs, so the session, m_shop and the
    // save button stay as they were.
    const QString error = saveSettingsWindow(m_ctx.main(), shop, m_ctx.paths().cyszIni(), values);
    if (!error.isEmpty()) {
        MessageBox::information(this, error);
        return;
    }
    // The session takes the new values only after the write succeeds, so the rest of the program
    // reads them without a reload.
    m_shop = shop;
    Settings &s = m_ctx.session.settings;
    s.commissionMode = shop.commissionMode;
    s.commissionPerOrder = shop.commissionPerOrder;
    for (const auto &[key, value] : values)
        s.values.insert(key, value);
    // rounding is read back from the precision value just inserted.
    s.rounding = s.value(QStringLiteral("计算精度"));
    // Puts each box back on its blank first item when it holds no printer.
    if (kitchen.isEmpty())
        kitchenPrinter->setCurrentIndex(0);
    if (printerB->currentText().isEmpty())
        printerB->setCurrentIndex(0);
    if (printerC->currentText().isEmpty())
        printerC->setCurrentIndex(0);
    // Save stays disabled until the next edit.
    saveButton->setEnabled(false);
    MessageBox::information(this, QStringLiteral("修改完毕！！"));
}

void TFdianming_shezhi::browseLogo()
{
    // A cancelled dialog returns an empty name, and nothing changes.
    const QString source
        = FileDialog::getOpenFileName(this, QStringLiteral("选择店标图片"), QStringLiteral("*.bmp (*.bmp)"));
    if (source.isEmpty())
        return;
    const QString target = m_ctx.paths().file(QStringLiteral("店标.bmp"));
    // Copy beside the old picture first, then rename it over the old one in one step (the system's rename
    // replaces the target), so a failed copy or rename leaves the old picture in place.
    const QString temp = target + QStringLiteral(".new");
    // QFile::copy will not overwrite an existing file, so a temp file left from an earlier try is
    // removed first.
    QFile::remove(temp);
    bool ok = QFile::copy(source, temp);
    if (ok) {
        std::error_code error;
        std::filesystem::rename(
            std::filesystem::path(temp.toStdU16String()), std::filesystem::path(target.toStdU16String()), error);
        // Any rename error turns ok to false.
        ok = !error;
    }
    // After a successful rename the temp name no longer exists; after a failure this removes the
    // partial copy.
    QFile::remove(temp);
    if (ok)
        MessageBox::informationWithCaption(this, QStringLiteral("成功"), QStringLiteral("数据文件更新成功！"));
    else
        MessageBox::informationWithCaption(this, QStringLiteral("错误"), QStringLiteral("数据文件更新失败！"));
    // The panel reloads either way and shows the new picture or the old one.
    loadLogo();
}

} // namespace verdalo
