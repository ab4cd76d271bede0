#include "printing/ReceiptRenderer.h"

#include "core/TextHelpers.h"

#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPicture>
#include <QPrinter>
#include <QTextLayout>

namespace verdalo {
namespace {

constexpr double kMmPerUnit = ReceiptRenderer::kPaperWidthMm / ReceiptRenderer::kUnits;

// A font of `points` expressed in layout units (the painter is scaled to units). Unhinted, so that the widths the
// lines are broken by are the widths the printer draws.
QFont unitFont(double points, bool bold = false)
{
    QFont f(QStringLiteral("Noto Sans CJK SC"));
    const double mm = points * 25.4 / 72.0;
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(mm / kMmPerUnit))));
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QString number(double v)
{
    return shortDecimal(v);
}

QString money(Money m)
{
    return m.toString(2);
}

// Breaks `text` into lines that fit `width` units in `font`: at word boundaries where there are any, between any
// two characters otherwise (Chinese has no blanks). Every character lands on some line.
QStringList wrapLines(const QString &text, const QFont &font, double width)
{
    QStringList out;
    QString flat = text;
    flat.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // A little slack: the printer's glyph widths may round differently from the ones measured here.
    const double fit = std::max(1.0, width - 2);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString &paragraph : flat.split(QLatin1Char('\n'))) {
        if (paragraph.isEmpty()) {
            out.append(QString());
            continue;
        }
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(fit);
            out.append(paragraph.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
    }
    return out;
}

// A cursor down the page. Texts that do not fit their width go on to further lines; the cursor moves past all of
// them, so what follows is never drawn over them and the page is measured by where the cursor ends.
struct Writer
{
    QPainter &p;
    int left;
    int width;
    int y;

    static constexpr int kLine = 16; // one line of 9-point text

    void text(const QString &t, double points = 9, bool bold = false, int align = Qt::AlignLeft, int height = kLine)
    {
        const QFont font = unitFont(points, bold);
        p.setFont(font);
        for (const QString &line : wrapLines(t, font, width)) {
            p.drawText(QRectF(left, y, width, height), align | Qt::AlignVCenter | Qt::TextDontClip, line);
            y += height;
        }
    }
    // One row of cells; a cell too long for its column wraps inside the column and the row grows with it.
    void columns(const QStringList &cells, const std::vector<int> &widths, bool bold = false)
    {
        const QFont font = unitFont(9, bold);
        p.setFont(font);
        int x = left;
        int rows = 1;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            const int w = widths[static_cast<size_t>(i)];
            const int align = (i == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter | Qt::TextDontClip;
            // Keep a gap to the next column so that neighbouring cells never touch.
            const QStringList lines = wrapLines(cells[i], font, i + 1 < cells.size() ? w - 2 : w);
            for (qsizetype k = 0; k < lines.size(); ++k)
                p.drawText(QRectF(x, y + k * kLine, w - (i + 1 < cells.size() ? 2 : 0), kLine), align, lines[k]);
            rows = std::max(rows, static_cast<int>(lines.size()));
            x += w;
        }
        y += kLine * rows;
    }
    void rule()
    {
        p.drawLine(QPointF(left, y + 2), QPointF(left + width, y + 2));
        y += 4;
    }
};

void titleBand(Writer &w, const ReceiptOrder &o, bool withCustomerBox)
{
    w.text(o.shop.title, 14, true, Qt::AlignHCenter, 24);
    w.text(QStringLiteral("送餐时间：") + o.deliveryTime);
    w.text(QStringLiteral("订单号码：") + o.orderNumber);
    w.text(QStringLiteral("二级区域：") + o.store);
    w.text(QStringLiteral("送餐员：") + o.worker);
    w.text(QStringLiteral("发货备注：") + o.deliveryNote);
    if (withCustomerBox) {
        const int top = w.y + 2;
        w.y += 4;
        w.left += 3;
        w.width -= 6;
        w.text(QStringLiteral("姓名：") + o.name);
        w.text(QStringLiteral("电话：") + o.phone);
        // The address in lines of 20 bytes.
        const QStringList lines = WrapReceiptText(20, o.address).split(QLatin1Char('\r'));
        for (qsizetype i = 0; i < lines.size(); ++i)
            w.text((i == 0 ? QStringLiteral("地址：") : QStringLiteral("　　　")) + lines[i]);
        w.text(QStringLiteral("单位：") + o.company);
        w.text(QStringLiteral("合计：") + o.total);
        // Beside the total, so that the rider never collects cash for an order paid from the account.
        w.text(QStringLiteral("收款方式：") + o.payment);
        w.left -= 3;
        w.width += 6;
        w.p.drawRect(QRectF(w.left, top, w.width, w.y - top + 2));
        w.y += 4;
    } else {
        w.text(QStringLiteral("收款方式：") + o.payment);
    }
    w.text(QStringLiteral("订餐明细"), 10, true);
}

void detail(Writer &w, const ReceiptOrder &o, bool withAmount)
{
    const int W = w.width;
    // The kitchen cooks from the request column: on its ticket that column gets the room the amount has elsewhere.
    std::vector<int> widths = withAmount
        ? std::vector<int> { W * 38 / 100, W * 28 / 100, W * 12 / 100, W - W * 78 / 100 }
        : std::vector<int> { W * 45 / 100, W * 40 / 100, W - W * 85 / 100 };
    QStringList head { QStringLiteral("菜品名称"), QStringLiteral("口味"), QStringLiteral("份") };
    if (withAmount)
        head << QStringLiteral("合计");
    // Figures are never broken over lines: the quantity and amount columns widen to their longest figure and the
    // name column, then the request column, give up the room (their texts wrap instead).
    const QFontMetricsF metrics(unitFont(9, true));
    const auto fit = [&](size_t column, const QString &figure) {
        widths[column] = std::max(widths[column], static_cast<int>(std::ceil(metrics.horizontalAdvance(figure))) + 6);
    };
    for (const ReceiptOrder::Line &l : o.lines) {
        fit(2, number(l.quantity));
        if (withAmount)
            fit(3, money(l.amount));
    }
    int excess = -W;
    for (const int width : widths)
        excess += width;
    for (size_t column : { size_t(0), size_t(1) }) {
        const int give = std::clamp(widths[column] - W / 6, 0, std::max(0, excess));
        widths[column] -= give;
        excess -= give;
    }
    w.columns(head, widths, true);
    w.rule();
    for (const ReceiptOrder::Line &l : o.lines) {
        QStringList cells { l.name, l.taste, number(l.quantity) };
        if (withAmount)
            cells << money(l.amount);
        w.columns(cells, widths);
        w.y += 8; // 24 units a line, more when a name or request takes further lines
    }
    w.rule();
}

void shopLines(Writer &w, const ReceiptOrder &o)
{
    w.text(QStringLiteral("电    话：  ") + o.shop.phone);
    w.text(QStringLiteral("网    址：  ") + o.shop.website);
    w.text(o.shop.phrase);
}

} // namespace

void ReceiptRenderer::preparePage(QPrinter *printer, int heightUnits)
{
    const QSizeF size(kPaperWidthMm, std::max(20, heightUnits) * kMmPerUnit);
    printer->setPageSize(QPageSize(size, QPageSize::Millimeter, QStringLiteral("receipt"), QPageSize::ExactMatch));
    printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    printer->setFullPage(true);
}

int ReceiptRenderer::paint(
    QPainter &p, const QRectF &page, Layout layout, const ReceiptOrder &o, const QString &printTime)
{
    p.save();
    p.scale(page.width() / kUnits, page.width() / kUnits);
    const bool ordinaryMargins = layout == Layout::Ordinary;
    const int left = 4 + (ordinaryMargins ? o.shop.leftMargin : 0);
    const int right = 4 + (ordinaryMargins ? o.shop.rightMargin : 0);
    Writer w { p, left, kUnits - left - right, 4 + (ordinaryMargins ? o.shop.topMargin : 0) };
    switch (layout) {
    case Layout::Kitchen:
        w.text(o.shop.title, 14, true, Qt::AlignHCenter, 24);
        // The kitchen needs the time of day only, at the first print as at a reprint.
        w.text(QStringLiteral("订餐：") + o.orderTime);
        w.text(QStringLiteral("订单号码：") + o.orderNumber);
        w.text(QStringLiteral("收款方式：") + o.payment);
        detail(w, o, false);
        break;
    case Layout::Ordinary:
    case Layout::ThreePart2:
        titleBand(w, o, true);
        detail(w, o, true);
        w.text(QStringLiteral("订餐时间：") + printTime);
        w.text(QStringLiteral("制 单 人：") + o.operatorName);
        shopLines(w, o);
        if (layout == Layout::ThreePart2)
            w.text(QStringLiteral("感谢您的支持，祝您用餐愉快"), 10, true);
        break;
    case Layout::ThreePart1: {
        titleBand(w, o, true);
        detail(w, o, true);
        w.text(QStringLiteral("订餐时间：") + printTime);
        w.text(QStringLiteral("制 单 人：") + o.operatorName);
        w.text(QStringLiteral("请评价我们的服务,非常感谢"), 10, true);
        const QStringList choices { QStringLiteral("非常满意"), QStringLiteral("基本满意"), QStringLiteral("不满意") };
        p.setFont(unitFont(9));
        const int boxW = w.width / 3;
        for (int i = 0; i < 3; ++i) {
            const QRectF box(w.left + i * boxW + 2, w.y + 2, boxW - 4, 18);
            p.drawRect(box);
            p.drawText(box, Qt::AlignCenter, choices[i]);
        }
        w.y += 26;
        w.text(QStringLiteral("客户签名"));
        p.drawLine(QPointF(w.left + 40, w.y), QPointF(w.left + w.width, w.y));
        w.y += 4;
        break;
    }
    case Layout::ThreePart3: {
        titleBand(w, o, false);
        detail(w, o, true);
        w.text(QStringLiteral("订餐时间：") + printTime);
        w.text(QStringLiteral("实际出餐时间："));
        const QRectF box(w.left, w.y + 2, 120, 22);
        p.drawRect(box);
        p.setFont(unitFont(9));
        p.drawText(QRectF(box.left() + 40, box.top(), 20, 22), Qt::AlignCenter, QStringLiteral("时"));
        p.drawText(QRectF(box.left() + 100, box.top(), 20, 22), Qt::AlignCenter, QStringLiteral("分"));
        w.y += 24;
        break;
    }
    case Layout::Custom:
    case Layout::TicketB:
    case Layout::TicketC:
        break;
    }
    p.restore();
    return w.y + 4;
}

int ReceiptRenderer::contentHeight(Layout layout, const ReceiptOrder &order, const QString &printTime)
{
    QPicture sink;
    QPainter p(&sink);
    return paint(p, QRectF(0, 0, kUnits, kUnits), layout, order, printTime);
}

int ReceiptRenderer::paintTemplate(
    QPainter &p, const QRectF &page, const ReceiptTemplate &t, const ReceiptOrder &o, bool ticketBC)
{
    p.save();
    p.scale(page.width() / std::max(1, t.width), page.width() / std::max(1, t.width));
    const auto fill = [&](const QString &text, const ReceiptOrder::Line *line) {
        return fillVariables(text, [&](const QString &name) -> QString {
            if (line) {
                if (name == QStringLiteral("产品名称"))
                    return line->name;
                if (name == QStringLiteral("口味"))
                    return line->taste;
                if (name == QStringLiteral("数量"))
                    return number(line->quantity);
                if (name == QStringLiteral("单价"))
                    return money(line->price);
                if (name == QStringLiteral("应付货款"))
                    return money(line->amount);
            }
            return o.variable(name, ticketBC);
        });
    };
    // Draws one band at `top` and returns the height it took. A text longer than its box goes on to further lines;
    // what the template placed below that box moves down with it and boxes around it grow, so nothing is drawn over
    // and nothing is cut.
    const auto draw = [&](const TemplateBand &band, int top, const ReceiptOrder::Line *line) {
        const size_t n = band.items.size();
        std::vector<QStringList> texts(n);
        std::vector<int> step(n, 0), extra(n, 0), shift(n, 0);
        for (size_t k = 0; k < n; ++k) {
            const TemplateItem &i = band.items[k];
            if (i.kind != TemplateItem::Kind::Text)
                continue;
            const QFont font = unitFont(i.size, i.bold);
            texts[k] = wrapLines(fill(i.text, line), font, i.w);
            step[k] = static_cast<int>(std::ceil(font.pixelSize() * 1.5));
            extra[k] = std::max(0, static_cast<int>(texts[k].size()) * step[k] - i.h);
        }
        // Each item moves down by the most that any item wholly above it grew (and moved).
        std::vector<size_t> order(n);
        for (size_t k = 0; k < n; ++k)
            order[k] = k;
        std::stable_sort(
            order.begin(), order.end(), [&](size_t a, size_t b) { return band.items[a].y < band.items[b].y; });
        int grown = 0;
        for (size_t a : order) {
            const TemplateItem &i = band.items[a];
            for (size_t b : order) {
                const TemplateItem &above = band.items[b];
                if (b != a && above.kind == TemplateItem::Kind::Text && above.y + above.h <= i.y)
                    shift[a] = std::max(shift[a], shift[b] + extra[b]);
            }
            grown = std::max(grown, shift[a] + extra[a]);
        }
        for (size_t k = 0; k < n; ++k) {
            const TemplateItem &i = band.items[k];
            const int y = top + i.y + shift[k];
            if (i.kind == TemplateItem::Kind::Line) {
                p.drawLine(QPointF(i.x, y), QPointF(i.x + i.w, y + i.h - i.y));
                continue;
            }
            if (i.kind == TemplateItem::Kind::Box) {
                // A box grows by what the texts inside it grew.
                int inside = 0;
                for (size_t b = 0; b < n; ++b) {
                    const TemplateItem &t2 = band.items[b];
                    if (t2.kind == TemplateItem::Kind::Text && t2.y >= i.y && t2.y + t2.h <= i.y + i.h)
                        inside = std::max(inside, shift[b] - shift[k] + extra[b]);
                }
                p.drawRect(QRectF(i.x, y, i.w, i.h + inside));
                continue;
            }
            p.setFont(unitFont(i.size, i.bold));
            const int align = (i.align == 1          ? Qt::AlignHCenter
                                      : i.align == 2 ? Qt::AlignRight
                                                     : Qt::AlignLeft)
                | Qt::TextDontClip;
            const QStringList &lines = texts[k];
            if (lines.size() <= 1) {
                p.drawText(QRectF(i.x, y, i.w, i.h), align | Qt::AlignVCenter, lines.value(0));
                continue;
            }
            // Several lines: centred in the box when they fit it, from its top when it had to grow.
            const int block = static_cast<int>(lines.size()) * step[k];
            int lineTop = y + std::max(0, (i.h - block) / 2);
            for (const QString &l : lines) {
                p.drawText(QRectF(i.x, lineTop, i.w, step[k]), align | Qt::AlignVCenter, l);
                lineTop += step[k];
            }
        }
        return band.height + grown;
    };
    int y = 0;
    if (const TemplateBand *title = t.band(QStringLiteral("title")))
        y += draw(*title, y, nullptr);
    if (const TemplateBand *lineBand = t.band(QStringLiteral("line"))) {
        for (const ReceiptOrder::Line &l : o.lines)
            y += draw(*lineBand, y, &l);
    }
    if (const TemplateBand *summary = t.band(QStringLiteral("summary")))
        y += draw(*summary, y, nullptr);
    p.restore();
    return y;
}

int ReceiptRenderer::templateHeight(const ReceiptTemplate &t, const ReceiptOrder &order, bool ticketBC)
{
    QPicture sink;
    QPainter p(&sink);
    return paintTemplate(p, QRectF(0, 0, std::max(1, t.width), std::max(1, t.width)), t, order, ticketBC);
}

} // namespace verdalo
