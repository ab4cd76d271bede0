/*
 * Reads the first worksheet of an .xlsx zip into SheetData as text cells. readXlsx checks how the
 * zip opened, then readXlsxSheet runs readWorkbook for the sheet, styles and shared-strings member
 * paths and the 1904 flag, readDateStyles to map each cell style to a DateKind, and
 * readSharedStrings to store every shared string through the builder; finally the sheet XML is
 * streamed cell by cell and each value is converted to text and added. Every member is parsed
 * through XmlPump, which feeds the zip data in pieces and bounds how much input one XML token may
 * span. Any failure stops reading with a reason that readXlsx prefixes with the file name.
 */
#include "spreadsheet/SheetReading.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QProcess>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace verdalo {

using namespace sheet_reading;

namespace {

// A cell reference such as "BC12": zero-based column and row. At most three letters and seven digits are looked
// at, so no amount of either can overflow; anything else, or past XFD / row 1048576, is refused.
bool parseReference(QStringView ref, quint32 *row, quint32 *column)
{
    // Letters are read as a one-based base-26 number: "BC12" gives B = 2, C = 3, col = 2 × 26 + 3
    // = 55, then row 12, so *row = 11 and *column = 54.
    qsizetype i = 0;
    quint32 col = 0;
    while (i < ref.size() && ref[i] >= u'A' && ref[i] <= u'Z') {
        // A fourth letter is refused, so col stays at most ZZZ = 18278 and cannot overflow.
        if (i == 3)
            return false;
        col = col * 26 + (ref[i].unicode() - u'A' + 1);
        ++i;
    }
    // col is still one-based here, so col equal to kMaxColumns is the last allowed column.
    if (i == 0 || col > SheetLimits::kMaxColumns)
        return false;
    const QStringView digits = ref.mid(i);
    // A leading zero is refused ("A0", "A01"), which also guarantees r ≥ 1 below so r - 1 cannot
    // wrap; seven digits stay under 10,000,000 and fit in quint32.
    if (digits.isEmpty() || digits.size() > 7 || digits[0] == u'0')
        return false;
    quint32 r = 0;
    for (const QChar ch : digits) {
        if (ch < u'0' || ch > u'9')
            return false;
        r = r * 10 + (ch.unicode() - u'0');
    }
    // Compared one-based, so row kMaxRows itself is allowed.
    if (r > SheetLimits::kMaxRows)
        return false;
    *row = r - 1;
    *column = col - 1;
    return true;
}

// A row number ("r" of <row>): 1 to kMaxRows, no signs, no overflow.
bool parseRowNumber(QStringView text, quint32 *row)
{
    // Same rules as the digits of a cell reference: no sign, no leading zero, at most seven
    // digits.
    if (text.isEmpty() || text.size() > 7 || text[0] == u'0')
        return false;
    quint32 r = 0;
    for (const QChar ch : text) {
        if (ch < u'0' || ch > u'9')
            return false;
        r = r * 10 + (ch.unicode() - u'0');
    }
    if (r > SheetLimits::kMaxRows)
        return false;
    *row = r - 1;
    return true;
}

// How a number cell's style shows it: a plain number, or a date, a time, or both.
enum class DateKind { None, Date, DateTime, Time };

// Built-in format ids decide first: 14–17, 27–36 and 50–58 are dates, 22 date and time, 18–21 and
// 45–47 times. Only other ids look at the custom code, and only its first section.
DateKind dateKindOfFormat(int id, const QString &code)
{
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
        return DateKind::Date;
    if (id == 22)
        return DateKind::DateTime;
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47))
        return DateKind::Time;
    // An id with no registered code is a plain number.
    if (code.isEmpty())
        return DateKind::None;
    // Strip what does not decide: quoted text, escaped characters, [colour] and [$-locale] parts.
    QString plain;
    bool quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar ch = code[i];
        if (quoted) {
            // The closing quote ends quoting; quoted text never reaches plain.
            quoted = ch != u'"';
        } else if (ch == u'"') {
            quoted = true;
        } else if (ch == u'\\' || ch == u'_' || ch == u'*') {
            // Skips the next character: an escaped literal, the width that _ pads to, or the fill
            // character after *.
            ++i;
        } else if (ch == u'[') {
            // Elapsed-time brackets such as [h] or [ss] count as time letters; others such as a
            // colour or [$-locale] are dropped. With no closing bracket the rest of the code is
            // ignored.
            const qsizetype close = code.indexOf(u']', i);
            const QString inside = code.mid(i + 1, close < 0 ? -1 : close - i - 1).toLower();
            if (inside == u"h" || inside == u"hh" || inside == u"m" || inside == u"mm" || inside == u"s"
                || inside == u"ss")
                plain += inside;
            if (close < 0)
                break;
            i = close;
        } else if (ch == u';') {
            break; // the first section decides
        } else {
            plain += ch.toLower();
        }
    }
    if (plain == u"general")
        return DateKind::None;
    // 'm' is left out because it means month or minute alike; only y or d mark a date and h or s a
    // time. "yyyy-mm-dd hh:mm" is DateTime, "mm:ss" Time, "0.00" None.
    const bool date = plain.contains(u'y') || plain.contains(u'd');
    const bool time = plain.contains(u'h') || plain.contains(u's');
    if (date && time)
        return DateKind::DateTime;
    if (date)
        return DateKind::Date;
    if (time)
        return DateKind::Time;
    return DateKind::None;
}

// A serial day number as the program writes dates; empty when it is no date at all.
QString dateText(double serial, DateKind kind, bool epoch1904)
{
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)
        return {};
    // Rounded to whole seconds before splitting: 45000.5 gives 3,888,043,200 s, day 45000 and
    // second 43200 (12:00:00). Rounding can carry into the next day: 0.999999999 gives day 1 at
    // 00:00:00.
    qint64 seconds = std::llround(serial * 86400.0);
    qint64 days = seconds / 86400;
    const qint64 secondOfDay = seconds % 86400;
    QDate date;
    if (epoch1904) {
        // In the 1904 system serial 0 is the first day of 1904, with no phantom leap day.
        date = QDate(1904, 1, 1).addDays(days);
    } else {
        // Day 60 is 1900-02-29, which never was; the days before it are counted from 1899-12-31.
        if (days == 60 && kind != DateKind::Time)
            return {};
        // Day 59 gives 1900-02-28 and day 61 gives 1900-03-01. A Time style still reaches here for
        // day 60, which is harmless because only the time of day is printed.
        date = days < 60 ? QDate(1899, 12, 31).addDays(days) : QDate(1899, 12, 30).addDays(days);
    }
    // secondOfDay is 0 to 86399, since seconds is never negative here.
    const QTime time = QTime(0, 0).addSecs(static_cast<int>(secondOfDay));
    switch (kind) {
    case DateKind::Date:
        return date.toString(QStringLiteral("yyyy-MM-dd"));
    case DateKind::DateTime:
        return date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ')
            + time.toString(QStringLiteral("hh:mm:ss"));
    case DateKind::Time:
        return time.toString(QStringLiteral("hh:mm:ss"));
    case DateKind::None:
        break;
    }
    return {};
}

// Feeds one zip member to an XML reader piece by piece. Nothing the file says is held whole: a text or a tag
// longer than any cell may be is refused while it is still arriving.
class XmlPump
{
public:
    // Bounds the bytes fed since the last completed token, so one tag or text run can span at most
    // this much input, whatever the member's total size.
    static constexpr qint64 kMaxPending = 4 * SheetLimits::kMaxCellChars + 64 * 1024;

    explicit XmlPump(std::unique_ptr<ZipMember> member)
        : m_member(std::move(member))
    { }
    QXmlStreamReader xml;

    // The next token; Invalid at the end of the document or on failure (failure() then says why).
    QXmlStreamReader::TokenType next()
    {
        for (;;) {
            // readNext reports PrematureEndOfDocumentError when it only needs more input; only
            // then is another piece fed. Other errors, and the end of the member, are returned as
            // they are.
            const QXmlStreamReader::TokenType t = xml.readNext();
            if (t != QXmlStreamReader::Invalid || xml.error() != QXmlStreamReader::PrematureEndOfDocumentError
                || m_member->atEnd()) {
                // Reset whenever a token completes, so the cap applies to one token, not to the
                // member.
                m_pending = 0;
                return t;
            }
            const QByteArray piece = m_member->next();
            // A zip failure is recorded so failure() reports it instead of the XML reader's
            // complaint about missing data.
            if (m_member->failed()) {
                m_failure = m_member->error();
                return QXmlStreamReader::Invalid;
            }
            m_pending += piece.size();
            if (m_pending > kMaxPending) {
                m_failure = QStringLiteral("内容过长（一个单元格超过%1个字）").arg(SheetLimits::kMaxCellChars);
                return QXmlStreamReader::Invalid;
            }
            xml.addData(piece);
        }
    }
    // Why reading stopped early, if it did; empty after a complete document.
    QString failure() const
    {
        if (!m_failure.isEmpty())
            return m_failure;
        if (xml.hasError())
            return QStringLiteral("XML有误（%1，第%2行）").arg(xml.errorString()).arg(xml.lineNumber());
        return {};
    }
    bool failed() const { return !m_failure.isEmpty() || xml.hasError(); }
    void fail(const QString &why) { m_failure = why; }

    // The text of the current element up to its end tag, nested elements' text included; false when it is
    // longer than a cell may be or the document breaks off.
    bool elementText(QString *text, const std::function<bool(QStringView)> &skipChild = {})
    {
        // Called just after a StartElement: depth counts open elements including that one, and the
        // loop ends when its end tag is consumed. skipping counts open elements inside a child the
        // predicate rejected, so text nested anywhere within it is dropped.
        int depth = 1;
        int skipping = 0;
        text->clear();
        while (depth > 0) {
            const QXmlStreamReader::TokenType t = next();
            if (t == QXmlStreamReader::Invalid || t == QXmlStreamReader::EndDocument) {
                if (!failed())
                    fail(QStringLiteral("XML不完整"));
                return false;
            }
            if (t == QXmlStreamReader::StartElement) {
                ++depth;
                if (skipping || (skipChild && skipChild(xml.name())))
                    ++skipping;
            } else if (t == QXmlStreamReader::EndElement) {
                --depth;
                if (skipping)
                    --skipping;
            } else if (t == QXmlStreamReader::Characters && !skipping) {
                // Checked before appending, so the text never exceeds the cell limit.
                if (text->size() + xml.text().size() > SheetLimits::kMaxCellChars) {
                    fail(QStringLiteral("内容过长（一个单元格超过%1个字）").arg(SheetLimits::kMaxCellChars));
                    return false;
                }
                text->append(xml.text());
            }
        }
        return true;
    }

private:
    std::unique_ptr<ZipMember> m_member;
    qint64 m_pending = 0;
    QString m_failure;
};

// Zip member paths of the parts the first sheet needs, plus whether serial dates count from 1904.
struct Workbook
{
    QString sheetPath;
    QString stylesPath;
    QString sharedStringsPath;
    bool epoch1904 = false;
};

// "/xl/styles.xml" becomes "xl/styles.xml"; a relative "worksheets/sheet2.xml" becomes
// "xl/worksheets/sheet2.xml".
QString resolveTarget(const QString &target)
{
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    return QStringLiteral("xl/") + target;
}

// The parts the first sheet needs, from the workbook and its relationships.
bool readWorkbook(const ZipReader &zip, Workbook *wb, QString *error)
{
    // The relationship id of the first sheet element only; later sheets are passed over once it is
    // set.
    QString relId;
    {
        auto member = zip.member(QStringLiteral("xl/workbook.xml"), error);
        if (!member)
            return false;
        XmlPump pump(std::move(member));
        while (true) {
            const auto t = pump.next();
            if (t == QXmlStreamReader::Invalid || t == QXmlStreamReader::EndDocument)
                break;
            if (t != QXmlStreamReader::StartElement)
                continue;
            if (pump.xml.name() == QLatin1String("workbookPr")) {
                const QXmlStreamAttributes a = pump.xml.attributes();
                const QStringView v = a.value(QLatin1String("date1904"));
                wb->epoch1904 = v == QLatin1String("1") || v == QLatin1String("true");
            } else if (pump.xml.name() == QLatin1String("sheet") && relId.isEmpty()) {
                // Matched by local name, so r:id matches whatever prefix the namespace has.
                for (const QXmlStreamAttribute &a : pump.xml.attributes()) {
                    if (a.name() == QLatin1String("id"))
                        relId = a.value().toString();
                }
            }
        }
        if (pump.failed()) {
            *error = QStringLiteral("xl/workbook.xml：") + pump.failure();
            return false;
        }
    }
    // Defaults for when the relationships member is missing or has no matching entry.
    wb->sheetPath = QStringLiteral("xl/worksheets/sheet1.xml");
    wb->stylesPath = QStringLiteral("xl/styles.xml");
    wb->sharedStringsPath = QStringLiteral("xl/sharedStrings.xml");
    QString ignored;
    // A missing relationships member is not an error; its message is discarded.
    auto member = zip.member(QStringLiteral("xl/_rels/workbook.xml.rels"), &ignored);
    if (!member)
        return true;
    XmlPump pump(std::move(member));
    while (true) {
        const auto t = pump.next();
        if (t == QXmlStreamReader::Invalid || t == QXmlStreamReader::EndDocument)
            break;
        if (t != QXmlStreamReader::StartElement || pump.xml.name() != QLatin1String("Relationship"))
            continue;
        const QXmlStreamAttributes a = pump.xml.attributes();
        const QString target = resolveTarget(a.value(QLatin1String("Target")).toString());
        const QStringView type = a.value(QLatin1String("Type"));
        // The sheet match is tried first; a later styles or sharedStrings relationship replaces an
        // earlier one.
        if (!relId.isEmpty() && a.value(QLatin1String("Id")) == relId)
            wb->sheetPath = target;
        else if (type.endsWith(QLatin1String("/styles")))
            wb->stylesPath = target;
        else if (type.endsWith(QLatin1String("/sharedStrings")))
            wb->sharedStringsPath = target;
    }
    if (pump.failed()) {
        *error = QStringLiteral("xl/_rels/workbook.xml.rels：") + pump.failure();
        return false;
    }
    return true;
}

// For each cell style, whether its numbers are dates. A workbook without styles shows plain numbers.
bool readDateStyles(const ZipReader &zip, const QString &path, std::vector<DateKind> *styles, QString *error)
{
    // With no styles member the list stays empty and every number cell falls back to plain.
    if (!zip.contains(path))
        return true;
    auto member = zip.member(path, error);
    if (!member)
        return false;
    XmlPump pump(std::move(member));
    QHash<int, QString> formats;
    bool inCellXfs = false;
    while (true) {
        const auto t = pump.next();
        if (t == QXmlStreamReader::Invalid || t == QXmlStreamReader::EndDocument)
            break;
        // Tested before the StartElement filter because this is an end tag.
        if (t == QXmlStreamReader::EndElement && pump.xml.name() == QLatin1String("cellXfs"))
            inCellXfs = false;
        if (t != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = pump.xml.attributes();
        if (pump.xml.name() == QLatin1String("numFmt")) {
            // At most 4096 custom formats are kept; ids of dropped ones fall back to the built-in
            // ranges or None. A non-numeric numFmtId reads as 0.
            if (formats.size() < 4096)
                formats.insert(
                    a.value(QLatin1String("numFmtId")).toInt(), a.value(QLatin1String("formatCode")).toString());
        } else if (pump.xml.name() == QLatin1String("cellXfs")) {
            inCellXfs = true;
        } else if (inCellXfs && pump.xml.name() == QLatin1String("xf")) {
            // The position in styles is the style index that a cell's s attribute uses.
            if (styles->size() >= 65536) {
                pump.fail(QStringLiteral("样式过多"));
                break;
            }
            const int id = a.value(QLatin1String("numFmtId")).toInt();
            styles->push_back(dateKindOfFormat(id, formats.value(id)));
        }
    }
    if (pump.failed()) {
        *error = path + QStringLiteral("：") + pump.failure();
        return false;
    }
    return true;
}

// Text of an <si> or <is> element: plain <t>, or the <t> of every rich-text run; phonetic runs are left out.
bool inlineText(XmlPump &pump, QString *text)
{
    // Phonetic runs and their properties hold readings, not the cell's text.
    return pump.elementText(text, [](QStringView name) { return name == u"rPh" || name == u"phoneticPr"; });
}

bool readSharedStrings(const ZipReader &zip, const QString &path, SheetBuilder &builder,
    std::vector<SheetBuilder::Span> *shared, QString *error)
{
    if (!zip.contains(path))
        return true; // a workbook without text cells has none; a cell that refers to one is then refused
    auto member = zip.member(path, error);
    if (!member)
        return false;
    XmlPump pump(std::move(member));
    QString text;
    while (true) {
        const auto t = pump.next();
        if (t == QXmlStreamReader::Invalid || t == QXmlStreamReader::EndDocument)
            break;
        if (t != QXmlStreamReader::StartElement || pump.xml.name() != QLatin1String("si"))
            continue;
        if (!inlineText(pump, &text))
            break;
        // Caps the count at kMaxCells strings, checked after each string is read.
        if (shared->size() >= SheetLimits::kMaxCells) {
            pump.fail(QStringLiteral("共享文字超过%1个").arg(SheetLimits::kMaxCells));
            break;
        }
        SheetBuilder::Span span {};
        // The span is stored in order of the si elements, which is the index that s-type cells
        // use.
        if (!builder.keep(text, &span, error))
            return false;
        shared->push_back(span);
    }
    if (pump.failed()) {
        *error = path + QStringLiteral("：") + pump.failure();
        return false;
    }
    return true;
}

// Styles and shared strings are read before the sheet because its cells refer to both by index;
// the builder exists before the shared strings since keep() stores them in it.
bool readXlsxSheet(const ZipReader &zip, SheetData *out, QString *error)
{
    Workbook wb;
    if (!readWorkbook(zip, &wb, error))
        return false;
    std::vector<DateKind> styles;
    if (!readDateStyles(zip, wb.stylesPath, &styles, error))
        return false;
    SheetBuilder builder(out);
    std::vector<SheetBuilder::Span> shared;
    if (!readSharedStrings(zip, wb.sharedStringsPath, builder, &shared, error))
        return false;
    auto member = zip.member(wb.sheetPath, error);
    if (!member)
        return false;
    XmlPump pump(std::move(member));
    QXmlStreamReader &xml = pump.xml;
    // Rows and cells may leave out their reference: a row then follows the one before, a cell the cell before.
    qint64 currentRow = -1;
    qint64 nextColumn = 0;
    QString value;
    QString piece;
    const auto cellError = [&](quint32 row, quint32 column, const QString &why) {
        *error = cellName(row, column) + QStringLiteral("无法读取：") + why;
        return false;
    };
    while (true) {
        const auto t = pump.next();
        if (t == QXmlStreamReader::Invalid || t == QXmlStreamReader::EndDocument)
            break;
        if (t != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("row")) {
            const QXmlStreamAttributes rowAttrs = xml.attributes();
            const QStringView r = rowAttrs.value(QLatin1String("r"));
            quint32 row = 0;
            if (r.isEmpty()) {
                // currentRow + 1 must stay below kMaxRows, so a row without r after the last
                // allowed row is refused.
                if (currentRow + 1 >= SheetLimits::kMaxRows) {
                    *error = QStringLiteral("行数超过%1").arg(SheetLimits::kMaxRows);
                    return false;
                }
                row = static_cast<quint32>(currentRow + 1);
            } else if (!parseRowNumber(r, &row)) {
                *error = QStringLiteral("行号“%1”无效（应为1到%2）").arg(r.left(40)).arg(SheetLimits::kMaxRows);
                return false;
            }
            currentRow = row;
            nextColumn = 0;
            continue;
        }
        if (xml.name() != QLatin1String("c"))
            continue;
        const QXmlStreamAttributes attrs = xml.attributes();
        const QStringView ref = attrs.value(QLatin1String("r"));
        quint32 row = 0;
        quint32 column = 0;
        if (ref.isEmpty()) {
            if (currentRow < 0)
                currentRow = 0;
            if (nextColumn >= SheetLimits::kMaxColumns) {
                *error = QStringLiteral("第%1行的列数超过%2").arg(currentRow + 1).arg(SheetLimits::kMaxColumns);
                return false;
            }
            row = static_cast<quint32>(currentRow);
            column = static_cast<quint32>(nextColumn);
        } else if (!parseReference(ref, &row, &column)) {
            *error = QStringLiteral("单元格引用“%1”无效（应在A1到XFD%2之间）")
                         .arg(ref.left(40))
                         .arg(SheetLimits::kMaxRows);
            return false;
        }
        // A following cell without r takes the next column: after "C5", nextColumn is 3, so it
        // becomes D5.
        nextColumn = qint64(column) + 1;
        const QString type = attrs.value(QLatin1String("t")).toString();
        const QStringView styleText = attrs.value(QLatin1String("s"));
        bool styleOk = true;
        // A missing s is style 0; a non-numeric s only makes number cells fail, at the check
        // further down.
        const uint style = styleText.isEmpty() ? 0 : styleText.toUInt(&styleOk);
        bool hasValue = false;
        bool hasFormula = false;
        // The cell's children: <v>, <is>, <f>; anything else is skipped.
        int depth = 1;
        // depth counts open elements within the cell; v, is and f are handled only as direct
        // children, and elementText consumes their end tags, so depth is unchanged after each.
        while (depth > 0) {
            const auto ct = pump.next();
            if (ct == QXmlStreamReader::Invalid || ct == QXmlStreamReader::EndDocument) {
                if (!pump.failed())
                    pump.fail(QStringLiteral("XML不完整"));
                break;
            }
            if (ct == QXmlStreamReader::EndElement) {
                --depth;
            } else if (ct == QXmlStreamReader::StartElement) {
                if (depth == 1 && xml.name() == QLatin1String("v")) {
                    if (!pump.elementText(&value))
                        break;
                    hasValue = true;
                } else if (depth == 1 && xml.name() == QLatin1String("is")) {
                    if (!inlineText(pump, &value))
                        break;
                    hasValue = true;
                } else if (depth == 1 && xml.name() == QLatin1String("f")) {
                    hasFormula = true;
                    // The formula is not evaluated; only its presence matters when no <v> follows.
                    if (!pump.elementText(&piece))
                        break;
                } else {
                    ++depth;
                }
            }
        }
        // Leaves the outer loop so the failure is reported with the sheet path.
        if (pump.failed())
            break;
        // A formula without a cached value is refused rather than read as an empty cell.
        if (!hasValue) {
            if (hasFormula)
                return cellError(row, column, QStringLiteral("公式没有保存计算结果"));
            continue; // a formatted empty cell
        }
        if (type == QLatin1String("s")) {
            bool ok = false;
            // Surrounding whitespace is allowed; an index past the list is refused, which includes
            // every s cell when no shared-strings member exists.
            const uint index = value.trimmed().toUInt(&ok);
            if (!ok || index >= shared.size())
                return cellError(row, column, QStringLiteral("共享文字编号“%1”不存在").arg(value.left(40)));
            if (!builder.add(row, column, shared[index], error))
                return false;
            continue;
        }
        if (type.isEmpty() || type == QLatin1String("n")) {
            bool ok = false;
            const double number = value.trimmed().toDouble(&ok);
            if (!ok)
                return cellError(row, column, QStringLiteral("“%1”不是数字").arg(value.left(40)));
            if (!styleOk)
                return cellError(row, column, QStringLiteral("样式编号无效"));
            // A style index past the list counts as plain.
            const DateKind kind = style < styles.size() ? styles[style] : DateKind::None;
            if (kind != DateKind::None) {
                const QString date = dateText(number, kind, wb.epoch1904);
                if (date.isEmpty())
                    return cellError(row, column, QStringLiteral("“%1”不是有效日期").arg(value.left(40)));
                value = date;
            } else if (value.contains(QLatin1Char('E'), Qt::CaseInsensitive)) {
                // A long number typed into a cell (an ID number, a card number) is written by spreadsheet
                // applications in exponent form; it is read as its digits, as the .xls reader gives it.
                value = QString::number(number, 'f', QLocale::FloatingPointShortest);
            } else {
                // A plain decimal keeps its written form: "3.50" stays "3.50".
                value = value.trimmed();
            }
        } else if (type == QLatin1String("b")) {
            if (value == QLatin1String("1"))
                value = QStringLiteral("TRUE");
            else if (value == QLatin1String("0"))
                value = QStringLiteral("FALSE");
            else
                return cellError(row, column, QStringLiteral("“%1”不是逻辑值").arg(value.left(40)));
        } else if (type == QLatin1String("e")) {
            return cellError(row, column, QStringLiteral("公式出错（%1）").arg(value.left(40)));
        } else if (type == QLatin1String("d")) {
            const QDateTime when = QDateTime::fromString(value.trimmed(), Qt::ISODateWithMs);
            if (!when.isValid())
                return cellError(row, column, QStringLiteral("“%1”不是有效日期").arg(value.left(40)));
            // A value with a time part keeps it, otherwise only the date is written.
            value = value.contains(QLatin1Char('T')) ? when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                                                     : when.toString(QStringLiteral("yyyy-MM-dd"));
        } else if (type != QLatin1String("str") && type != QLatin1String("inlineStr")) {
            return cellError(row, column, QStringLiteral("类型“%1”无法识别").arg(type.left(40)));
        }
        if (!builder.add(row, column, value, error))
            return false;
    }
    if (pump.failed()) {
        *error = wb.sheetPath + QStringLiteral("：") + pump.failure();
        return false;
    }
    // Reached only after the whole sheet was read without failure.
    builder.finish();
    return true;
}

} // namespace

namespace sheet_reading {

// TooLarge gets a size message; every other non-Ok status gets the generic not-a-workbook message.
bool readXlsx(ZipReader &zip, ZipReader::Status opened, const QString &fileName, SheetData *out, QString *error)
{
    if (opened == ZipReader::Status::TooLarge) {
        *error = refusal(fileName, QStringLiteral("文件超过%1 MB").arg(ZipReader::kMaxArchiveBytes / (1024 * 1024)));
        return false;
    }
    if (opened != ZipReader::Status::Ok) {
        *error = kNotAWorkbook;
        return false;
    }
    QString reason;
    if (!readXlsxSheet(zip, out, &reason)) {
        // A fresh SheetBuilder is constructed over out before the refusal returns, as
        // readCellStream does on its own failure path.
        SheetBuilder clear(out);
        *error = refusal(fileName, reason);
        return false;
    }
    return true;
}

} // namespace sheet_reading
} // namespace verdalo
