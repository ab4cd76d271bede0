#include "printing/EscPosReceipt.h"

#include "core/Gbk.h"
#include "core/Money.h"
#include "core/TextHelpers.h"

#include <algorithm>
#include <vector>

namespace verdalo {
namespace escpos {

QByteArray initialise()
{
    return QByteArray("\x1b\x40\x1c\x26", 4);
}

QByteArray drawerPulse()
{
    return QByteArray("\x1b\x70\x00\x3c\xff", 5);
}

QByteArray feedAndCut()
{
    return QByteArray("\x1b\x64\x04\x1d\x56\x01", 6);
}

QByteArray paperStatusQuery()
{
    return QByteArray("\x10\x04\x04", 3);
}

bool paperOut(unsigned char answer)
{
    return (answer & 0x60) == 0x60;
}

QByteArray rasterImage(const QByteArray &rows, int widthBytes, int height)
{
    if (widthBytes <= 0 || height <= 0 || rows.size() != qsizetype(widthBytes) * height)
        return {};
    QByteArray out("\x1d\x76\x30\x00", 4);
    out += char(widthBytes & 0xff);
    out += char(widthBytes >> 8);
    out += char(height & 0xff);
    out += char(height >> 8);
    out += rows;
    return out;
}

int dotsFor(int columns)
{
    return columns * 12;
}

int columnsFor(int paperMm)
{
    return paperMm >= 80 ? 48 : 32;
}

} // namespace escpos

namespace {

// What the printer can show of a text: control characters (they would be taken as commands) become blanks and a
// character GBK lacks becomes "?", so that counting here counts what the printer prints.
QString printable(const QString &text)
{
    QString t = text;
    for (QChar &c : t) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            c = QLatin1Char(' ');
    }
    t = gbk::decode(gbk::encode(t));
    // The one character of GBK that takes a single byte beyond ASCII: printers do not agree on it.
    t.replace(QChar(0x20ac), QLatin1Char('?'));
    return t;
}

int charWidth(char32_t c)
{
    return gbk::charWidth(c);
}

bool joins(char32_t c)
{
    // Letters, figures and what sits inside a figure or a code ("12.50", "A-3", "5/6"): kept together on a line.
    return c < 0x80 && c > 0x20;
}

// Punctuation that may not begin a line: it goes down with the character before it.
bool closes(char32_t c)
{
    static const std::u32string closing = U"）】」』》〉、。，！？：；’”…)]}";
    return closing.find(c) != std::u32string::npos;
}

enum Size { Normal = 0, Tall = 1, Double = 2 };

struct Line
{
    QString text;
    bool bold = false;
    Size size = Normal;
    bool centred = false;
    QByteArray raw {}; // a picture, sent as it is in place of text
};

QString number(double v)
{
    return shortDecimal(v);
}

QString pad(const QString &text, int width, bool right)
{
    const int fill = std::max(0, width - EscPosReceipt::width(text));
    return right ? QString(fill, QLatin1Char(' ')) + text : text + QString(fill, QLatin1Char(' '));
}

// The lines of one document, laid out at `columns` half-width characters.
class Page
{
public:
    explicit Page(int columns)
        : m_columns(std::max(16, columns))
    { }

    int columns() const { return m_columns; }

    void text(const QString &t, bool bold = false, Size size = Normal, bool centred = false)
    {
        // Double width halves the line.
        const int room = size == Double ? m_columns / 2 : m_columns;
        for (const QString &l : EscPosReceipt::wrap(t, room))
            m_lines.push_back({ l, bold, size, centred });
    }
    // "label：value", the value's further lines under its first character.
    void field(const QString &label, const QString &value, bool bold = false, Size size = Normal)
    {
        const QString clean = printable(label);
        const int indent = EscPosReceipt::width(clean);
        if (m_columns - indent < 8) {
            text(clean + value, bold, size);
            return;
        }
        const QStringList lines = EscPosReceipt::wrap(value, m_columns - indent);
        for (qsizetype i = 0; i < lines.size(); ++i)
            m_lines.push_back({ (i == 0 ? clean : QString(indent, QLatin1Char(' '))) + lines[i], bold, size, false });
    }
    void picture(const QByteArray &raster)
    {
        if (!raster.isEmpty())
            m_lines.push_back({ {}, false, Normal, true, raster });
    }
    void rule(QChar c = QLatin1Char('-')) { m_lines.push_back({ QString(m_columns, c), false, Normal, false }); }
    void blank() { m_lines.push_back({}); }
    void row(const QStringList &cells, const std::vector<int> &widths, const std::vector<bool> &right,
        int indentFirst = 0, bool bold = false)
    {
        std::vector<QStringList> wrapped;
        size_t height = 1;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            const int w = widths[static_cast<size_t>(i)];
            QStringList lines;
            if (right[static_cast<size_t>(i)]) {
                lines << printable(cells[i]); // a figure: its column is as wide as the widest figure
            } else {
                const int indent = i == 0 ? indentFirst : 0;
                for (const QString &l : EscPosReceipt::wrap(cells[i], std::max(2, w - indent)))
                    lines << QString(indent, QLatin1Char(' ')) + l;
            }
            height = std::max(height, static_cast<size_t>(lines.size()));
            wrapped.push_back(lines);
        }
        for (size_t k = 0; k < height; ++k) {
            QString out;
            for (size_t i = 0; i < wrapped.size(); ++i) {
                if (i > 0)
                    out += QLatin1Char(' ');
                out += pad(wrapped[i].value(static_cast<qsizetype>(k)), widths[i], right[i]);
            }
            m_lines.push_back({ out, bold, Normal, false });
        }
    }

    QByteArray bytes() const
    {
        QByteArray out = escpos::initialise();
        bool bold = false;
        Size size = Normal;
        bool centred = false;
        for (const Line &l : m_lines) {
            if (l.centred != centred) {
                out += QByteArray("\x1b\x61", 2) + char(l.centred ? 1 : 0);
                centred = l.centred;
            }
            if (l.bold != bold) {
                out += QByteArray("\x1b\x45", 2) + char(l.bold ? 1 : 0);
                bold = l.bold;
            }
            if (l.size != size) {
                // GS ! for the letters and FS ! for the Chinese characters: printers differ in which one they
                // apply to two-byte text.
                const char ascii = l.size == Double ? 0x11 : l.size == Tall ? 0x01 : 0x00;
                const char chinese = l.size == Double ? 0x0c : l.size == Tall ? 0x08 : 0x00;
                out += QByteArray("\x1d\x21", 2) + ascii;
                out += QByteArray("\x1c\x21", 2) + chinese;
                size = l.size;
            }
            if (!l.raw.isEmpty()) {
                out += l.raw;
                continue;
            }
            QString t = l.text;
            while (t.endsWith(QLatin1Char(' ')))
                t.chop(1);
            out += gbk::encode(t);
            out += '\n';
        }
        if (centred)
            out += QByteArray("\x1b\x61\x00", 3);
        if (bold)
            out += QByteArray("\x1b\x45\x00", 3);
        if (size != Normal)
            out += QByteArray("\x1d\x21\x00\x1c\x21\x00", 6);
        out += escpos::feedAndCut();
        return out;
    }

private:
    int m_columns;
    std::vector<Line> m_lines;
};

void title(Page &p, const ReceiptOrder &o)
{
    p.text(o.shop.title, true, Double, true);
}

void titleBand(Page &p, const ReceiptOrder &o, bool withCustomerBox)
{
    title(p, o);
    p.field(QStringLiteral("送餐时间："), o.deliveryTime);
    p.field(QStringLiteral("订单号码："), o.orderNumber);
    p.field(QStringLiteral("二级区域："), o.store);
    p.field(QStringLiteral("送餐员："), o.worker);
    p.field(QStringLiteral("发货备注："), o.deliveryNote);
    if (withCustomerBox) {
        p.rule();
        p.field(QStringLiteral("姓名："), o.name);
        p.field(QStringLiteral("电话："), o.phone);
        p.field(QStringLiteral("地址："), o.address);
        p.field(QStringLiteral("单位："), o.company);
        p.field(QStringLiteral("合计："), o.total, true, Tall);
        p.field(QStringLiteral("收款方式："), o.payment);
        p.rule();
    }
    p.text(QStringLiteral("订餐明细"), true);
}

void detail(Page &p, const ReceiptOrder &o, bool withAmount)
{
    const QString nameHead = QStringLiteral("菜品名称");
    const QString tasteHead = QStringLiteral("口味");
    const QString quantityHead = QStringLiteral("份");
    const QString amountHead = QStringLiteral("合计");
    // Figures keep their whole width; the name and request columns share what is left and wrap inside it.
    int quantityW = EscPosReceipt::width(quantityHead);
    int amountW = withAmount ? EscPosReceipt::width(amountHead) : 0;
    int tasteLongest = 0;
    for (const ReceiptOrder::Line &l : o.lines) {
        quantityW = std::max(quantityW, EscPosReceipt::width(printable(number(l.quantity))));
        if (withAmount)
            amountW = std::max(amountW, EscPosReceipt::width(printable(l.amount.toString(2))));
        tasteLongest = std::max(tasteLongest, EscPosReceipt::width(printable(l.taste)));
    }
    const int gaps = withAmount ? 3 : 2;
    const int rest = std::max(8, p.columns() - quantityW - amountW - gaps);
    // The kitchen cooks from the requests: on its ticket they may take half of the room, elsewhere two fifths.
    const int tasteMax = withAmount ? rest * 2 / 5 : rest / 2;
    const int tasteW = std::clamp(tasteLongest, EscPosReceipt::width(tasteHead), std::max(4, tasteMax));
    const int nameW = std::max(4, rest - tasteW);
    std::vector<int> widths { nameW, tasteW, quantityW };
    std::vector<bool> right { false, false, true };
    QStringList head { nameHead, tasteHead, quantityHead };
    if (withAmount) {
        widths.push_back(amountW);
        right.push_back(true);
        head << amountHead;
    }
    p.row(head, widths, right, 0, true);
    p.rule();
    for (const ReceiptOrder::Line &l : o.lines) {
        QStringList cells { l.name, l.taste, number(l.quantity) };
        if (withAmount)
            cells << l.amount.toString(2);
        // A set menu's components stand under its head line, indented.
        const bool component = !l.setName.isEmpty() && l.setName != l.name;
        p.row(cells, widths, right, component ? 2 : 0);
    }
    p.rule();
}

void shopLines(Page &p, const ReceiptOrder &o)
{
    p.field(QStringLiteral("电    话：  "), o.shop.phone);
    p.field(QStringLiteral("网    址：  "), o.shop.website);
    p.text(o.shop.phrase);
}

} // namespace

int EscPosReceipt::width(const QString &text)
{
    int w = 0;
    for (const char32_t c : text.toUcs4())
        w += charWidth(c);
    return w;
}

QStringList EscPosReceipt::wrap(const QString &text, int columns)
{
    columns = std::max(2, columns);
    const std::u32string chars = printable(text).toStdU32String();
    QStringList out;
    std::u32string line;
    int used = 0;
    const auto flush = [&] {
        while (!line.empty() && line.back() == U' ')
            line.pop_back();
        out.append(QString::fromStdU32String(line));
        line.clear();
        used = 0;
    };
    size_t i = 0;
    while (i < chars.size()) {
        // A further line does not start with the blank that broke it.
        if (chars[i] == U' ' && used == 0 && !out.isEmpty()) {
            ++i;
            continue;
        }
        // The next piece: a run of letters and figures, or one other character.
        size_t end = i + 1;
        if (joins(chars[i])) {
            while (end < chars.size() && joins(chars[end]))
                ++end;
        } else if (chars[i] != U' ') {
            while (end < chars.size() && closes(chars[end]))
                ++end;
        }
        int w = 0;
        for (size_t k = i; k < end; ++k)
            w += charWidth(chars[k]);
        if (chars[i] == U' ' && used + 1 > columns) {
            flush(); // a blank at the end of a line is the line break
            ++i;
            continue;
        }
        if (used + w <= columns) {
            line.append(chars, i, end - i);
            used += w;
            i = end;
            continue;
        }
        if (used > 0 && w <= columns) {
            flush();
            continue;
        }
        // Longer than a whole line: broken where the lines end.
        for (; i < end; ++i) {
            if (used + charWidth(chars[i]) > columns && used > 0)
                flush();
            line.push_back(chars[i]);
            used += charWidth(chars[i]);
        }
    }
    if (!line.empty() || out.isEmpty())
        flush();
    return out;
}

QByteArray EscPosReceipt::render(
    Layout layout, const ReceiptOrder &o, const QString &printTime, int columns, const QByteArray &logo)
{
    Page p(columns);
    // The logo belongs to what the customer gets, not to the kitchen's copies.
    if (layout == Layout::Ordinary || layout == Layout::ThreePart1 || layout == Layout::ThreePart2)
        p.picture(logo);
    switch (layout) {
    case Layout::Kitchen:
        title(p, o);
        p.field(QStringLiteral("订餐："), o.orderTime);
        p.field(QStringLiteral("订单号码："), o.orderNumber);
        detail(p, o, false);
        break;
    case Layout::Ordinary:
    case Layout::ThreePart2:
        titleBand(p, o, true);
        detail(p, o, true);
        p.field(QStringLiteral("订餐时间："), printTime);
        p.field(QStringLiteral("制 单 人："), o.operatorName);
        shopLines(p, o);
        if (layout == Layout::ThreePart2)
            p.text(QStringLiteral("感谢您的支持，祝您用餐愉快"), true);
        break;
    case Layout::ThreePart1:
        titleBand(p, o, true);
        detail(p, o, true);
        p.field(QStringLiteral("订餐时间："), printTime);
        p.field(QStringLiteral("制 单 人："), o.operatorName);
        p.text(QStringLiteral("请评价我们的服务,非常感谢"), true);
        p.text(QStringLiteral("□非常满意 □基本满意 □不满意"));
        p.blank();
        p.text(QStringLiteral("客户签名：") + QString(p.columns() - 10, QLatin1Char('_')));
        break;
    case Layout::ThreePart3:
        titleBand(p, o, false);
        detail(p, o, true);
        p.field(QStringLiteral("订餐时间："), printTime);
        p.text(QStringLiteral("实际出餐时间：____时____分"));
        break;
    case Layout::Custom:
    case Layout::TicketB:
    case Layout::TicketC:
        return {};
    }
    return p.bytes();
}

QByteArray EscPosReceipt::testPage(const QString &printerLabel, int columns)
{
    Page p(columns);
    p.text(QStringLiteral("打印测试"), true, Double, true);
    p.field(QStringLiteral("打印机："), printerLabel);
    p.field(QStringLiteral("每行："), QStringLiteral("%1个字符（%2个汉字）").arg(p.columns()).arg(p.columns() / 2));
    QString ruler;
    for (int i = 1; i <= p.columns(); ++i)
        ruler += QChar(u'0' + i % 10);
    p.text(ruler);
    p.text(QString(p.columns() / 2, QChar(u'汉')));
    p.text(QStringLiteral("合计：123.45"), true, Tall);
    return p.bytes();
}

} // namespace verdalo
