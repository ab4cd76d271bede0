/*
 * A dialog that edits a receipt template file as plain text beside a live preview. The constructor
 * lays out the editor and the preview, loads the file, then ties every text change to refresh,
 * which parses the whole text again, lists the statements it could not read and paints the
 * template with a fixed sample order into an image. save writes the editor's text back as UTF-8,
 * and closing rejects the dialog without writing anything.
 */
#include "printing/TReportDesigner.h"

#include "core/Gbk.h"
#include "printing/ReceiptPrinter.h"
#include "printing/ReceiptRenderer.h"
#include "printing/ReceiptTemplate.h"
#include "widgets/MessageBox.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QVBoxLayout>

namespace verdalo {
namespace {

// A fixed order with three lines, so the line band is seen repeating; amounts are in Money's
// units, and each line's amount is its quantity times its price.
ReceiptOrder sample()
{
    ReceiptOrder o;
    o.shop.title = QStringLiteral("本店");
    o.orderNumber = QStringLiteral("202612110001");
    o.orderDate = QStringLiteral("2026-12-11");
    o.orderTime = QStringLiteral("11:58:00");
    o.operatorName = QStringLiteral("admin");
    o.worker = QStringLiteral("张三");
    o.deliveryTime = QStringLiteral("2026-12-11 12:30:00");
    o.name = QStringLiteral("王先生");
    o.phone = QStringLiteral("13800138000");
    o.area = QStringLiteral("城东");
    o.store = QStringLiteral("东门店");
    o.address = QStringLiteral("人民路1号3单元");
    o.total = QStringLiteral("36.50");
    o.payment = QStringLiteral("现金");
    o.deliveryNote = QStringLiteral("放门口");
    o.lines = { { QStringLiteral("西红柿炒蛋"), QStringLiteral("少辣"), 1, Money::fromUnits(180000),
                    Money::fromUnits(180000) },
        { QStringLiteral("米饭"), {}, 2, Money::fromUnits(20000), Money::fromUnits(40000) },
        { QStringLiteral("可乐2升"), {}, 1, Money::fromUnits(145000), Money::fromUnits(145000) } };
    return o;
}

} // namespace

TReportDesigner::TReportDesigner(QString path, QWidget *parent)
    : QDialog(parent)
    , m_path(std::move(path))
{
    setWindowTitle(QStringLiteral("报表设计：") + QFileInfo(m_path).fileName());
    editor = new QPlainTextEdit(this);
    editor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    preview = new QLabel(this);
    preview->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(preview);
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(300);
    problems = new QLabel(this);
    problems->setStyleSheet(QStringLiteral("color:#b00;"));
    saveButton = new QPushButton(QStringLiteral("保存"), this);
    auto *close = new QPushButton(QStringLiteral("退出"), this);
    auto *row = new QHBoxLayout;
    row->addWidget(editor, 3);
    row->addWidget(scroll, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(problems, 1);
    buttons->addWidget(saveButton);
    buttons->addWidget(close);
    auto *l = new QVBoxLayout(this);
    l->addLayout(row, 1);
    l->addLayout(buttons);
    resize(1000, 700);

    QFile f(m_path);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = f.readAll();
        // Decoded the same way as ReceiptTemplate::load, so the editor shows the text that
        // printing will read.
        editor->setPlainText(gbk::isValidUtf8(bytes) ? QString::fromUtf8(bytes) : gbk::decode(bytes));
    } else {
        // A file that cannot be opened, such as one not yet created, starts from
        // defaultTemplateText for its file name; nothing is written until save.
        editor->setPlainText(defaultTemplateText(QFileInfo(m_path).fileName()));
    }
    // Every keystroke reparses the whole text and repaints the preview.
    connect(editor, &QPlainTextEdit::textChanged, this, &TReportDesigner::refresh);
    connect(saveButton, &QPushButton::clicked, this, [this] {
        if (save())
            MessageBox::information(this, QStringLiteral("保存完毕"));
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // The text was set before the connection was made, so the first preview needs this explicit
    // call.
    refresh();
}

void TReportDesigner::refresh()
{
    QStringList errors;
    const ReceiptTemplate t = ReceiptTemplate::parse(editor->toPlainText(), &errors);
    problems->setText(errors.isEmpty() ? QString() : QStringLiteral("无法识别：") + errors.join(QStringLiteral("；")));
    // Room for the page height, at least 40 units, plus two more repeats of the line band: a page
    // of 120 with a line band of 20 gives 160 units, 256 pixels at scale 1.6.
    const int lineBand = t.band(QStringLiteral("line")) ? t.band(QStringLiteral("line"))->height : 0;
    const int height = std::max(t.height, 40) + lineBand * 2;
    const double scale = 1.6;
    QImage image(
        static_cast<int>(std::max(1, t.width) * scale), static_cast<int>(height * scale), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // paintTemplate scales by image width over template width, about 1.6, so template units line
    // up with the image; anything painted below the image's height is lost.
    ReceiptRenderer::paintTemplate(p, QRectF(0, 0, image.width(), image.height()), t, sample(), false);
    p.end();
    preview->setPixmap(QPixmap::fromImage(image));
}

bool TReportDesigner::save()
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
    // short write leaves the old file as it was.
    QSaveFile f(m_path);
    // Always UTF-8, even for a file read as GBK; loading prefers UTF-8 when the bytes are valid,
    // so the saved file reads back the same.
    const QByteArray bytes = editor->toPlainText().toUtf8();
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        MessageBox::information(this, QStringLiteral("保存失败！！"), f.errorString());
        return false;
    }
    return true;
}

} // namespace verdalo
