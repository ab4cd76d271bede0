/*
 * Tests how readFirstSheet and readXlsCellStream read the first sheet of .xlsx and .xls workbooks,
 * checking cell values, exact error messages and peak memory. ZipBuilder assembles .xlsx archives
 * in memory, and its members can carry false sizes or checksums. workbook, sheetXml and sharedXml
 * fill it with minimal workbook XML, and SpreadsheetTest::file writes the bytes into the test's
 * temporary directory. readMeasured forks a child to do one read and passes back its result, error
 * text and peak resident memory through a pipe. The .xls tests replace the helper program with
 * setXlsHelperPath and restore the default with an empty path before they end.
 */
#include "spreadsheet/Spreadsheet.h"

#include "spreadsheet/XlsCellStream.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

using namespace verdalo;

namespace {

// Fixture files are found by appending '/' and a file name to this directory, which comes from the
// VERDALO_FIXTURES macro.
const QString kFixtures = QStringLiteral(VERDALO_FIXTURES);

// A zip archive built member by member; sizes and checksums may be set to lie, as a damaged or hostile file's do.
class ZipBuilder
{
public:
    struct Member
    {
        QString name;
        QByteArray content;
        // When false the member is stored unchanged with method 0; otherwise it is raw-deflated
        // and marked as method 8.
        bool deflate = true;
        qint64 claimedSize = -1; // the size the directory states; -1: the real one
        // When set, the CRC written to both headers no longer matches the content.
        bool corruptCrc = false;
    };
    // Members are written, and listed in the central directory, in the order they are added.
    void add(Member m) { m_members.push_back(std::move(m)); }
    void add(const QString &name, const QByteArray &content) { add(Member { name, content }); }

    // Writes each member as a local header, its name and its data, and notes where that header
    // starts. It then appends the central directory and the end record. Both headers of a member
    // carry the same CRC and sizes, so a reader that checks either one sees the same false values.
    QByteArray bytes() const
    {
        QByteArray out;
        QByteArray directory;
        for (const Member &m : m_members) {
            const QByteArray name = m.name.toUtf8();
            const QByteArray data = m.deflate ? rawDeflate(m.content) : m.content;
            // The CRC is taken over the uncompressed content, as ZIP requires, and never over the
            // deflated bytes.
            quint32 crc = crc32(0L, reinterpret_cast<const Bytef *>(m.content.constData()), m.content.size());
            if (m.corruptCrc)
                crc ^= 0x5a5a5a5a;
            // A claimed size replaces only the uncompressed size. The compressed size stays true,
            // so a reader can still find where the data ends.
            const quint32 size = m.claimedSize >= 0 ? quint32(m.claimedSize) : quint32(m.content.size());
            // This is the offset of this member's local header. The central directory entry
            // records it so that a reader can jump to the header.
            const quint32 offset = quint32(out.size());
            QByteArray local;
            // ZIP local file header fields in order: signature, version needed, flags, method,
            // time and date (zero), CRC, compressed size, uncompressed size, name length and extra
            // length (zero).
            put32(local, 0x04034b50);
            put16(local, 20);
            put16(local, 0);
            put16(local, m.deflate ? 8 : 0);
            put32(local, 0);
            put32(local, crc);
            put32(local, quint32(data.size()));
            put32(local, size);
            put16(local, quint16(name.size()));
            put16(local, 0);
            out += local + name + data;
            // Central directory entry fields: signature, version made by, version needed, flags,
            // method, time and date, CRC, both sizes, name length, extra, comment, disk number,
            // internal and external attributes, then the local header offset.
            put32(directory, 0x02014b50);
            put16(directory, 20);
            put16(directory, 20);
            put16(directory, 0);
            put16(directory, m.deflate ? 8 : 0);
            put32(directory, 0);
            put32(directory, crc);
            put32(directory, quint32(data.size()));
            put32(directory, size);
            put16(directory, quint16(name.size()));
            put16(directory, 0);
            put16(directory, 0);
            put16(directory, 0);
            put16(directory, 0);
            put32(directory, 0);
            put32(directory, offset);
            directory += name;
        }
        // The directory starts right after the last member's data, and the end record points to
        // it.
        const quint32 directoryAt = quint32(out.size());
        out += directory;
        // End of central directory record fields: disk numbers zero, entry counts for this disk
        // and in total, directory size, directory offset and comment length. The counts are cut to
        // 16 bits.
        put32(out, 0x06054b50);
        put16(out, 0);
        put16(out, 0);
        put16(out, quint16(m_members.size()));
        put16(out, quint16(m_members.size()));
        put32(out, quint32(directory.size()));
        put32(out, directoryAt);
        put16(out, 0);
        return out;
    }

    // Negative window bits produce raw deflate data with no zlib header or trailer, which is the
    // form ZIP stores. The output buffer is sized by deflateBound so that one Z_FINISH call
    // finishes the stream, and the buffer is then trimmed to total_out.
    static QByteArray rawDeflate(const QByteArray &in)
    {
        z_stream z {};
        deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
        QByteArray out(qsizetype(deflateBound(&z, uLong(in.size()))), Qt::Uninitialized);
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        z.avail_in = uInt(in.size());
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, Z_FINISH);
        out.resize(qsizetype(z.total_out));
        deflateEnd(&z);
        return out;
    }

private:
    // Writes little-endian, low byte first, as ZIP fields require.
    static void put16(QByteArray &b, quint16 v)
    {
        b.append(char(v & 0xff));
        b.append(char(v >> 8));
    }
    // Writes the low half and then the high half, so 0x12345678 becomes the bytes 78 56 34 12.
    static void put32(QByteArray &b, quint32 v)
    {
        put16(b, quint16(v & 0xffff));
        put16(b, quint16(v >> 16));
    }
    std::vector<Member> m_members;
};

// Wraps row elements in a worksheet's sheetData, using the SpreadsheetML main namespace.
QByteArray sheetXml(const QByteArray &rows)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        + rows + "</sheetData></worksheet>";
}

// Wraps si items in an sst root, in the form a sharedStrings part takes.
QByteArray sharedXml(const QByteArray &items)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        + items + "</sst>";
}

// The smallest workbook the reader takes: no relationships, sheet1 where it usually is.
ZipBuilder workbook(const QByteArray &sheet, const QByteArray &shared = {})
{
    ZipBuilder zip;
    zip.add(QStringLiteral("xl/workbook.xml"),
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheets>"
        "<sheet name=\"Sheet1\" sheetId=\"1\"/></sheets></workbook>");
    // The default argument is a null QByteArray, so a sharedStrings member is added only when the
    // caller passes one. A non-null empty array would still add it.
    if (!shared.isNull())
        zip.add(QStringLiteral("xl/sharedStrings.xml"), shared);
    zip.add(QStringLiteral("xl/worksheets/sheet1.xml"), sheet);
    return zip;
}

struct Outcome
{
    // A default Outcome is what readMeasured returns when the pipe cannot be made: not ok, with an
    // empty error and a peak of 0.
    bool ok = false;
    QString error;
    long peakKb = 0; // of the process that read the file
};

// Reads in a child process so that its peak memory is the reading's alone.
Outcome readMeasured(const QString &path)
{
    // fds[0] is the read end, used by the parent, and fds[1] is the write end, used by the child.
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    // The child does the read. Because it runs in a fresh process, ru_maxrss for RUSAGE_SELF
    // covers this read and what the child inherited, but not earlier reads.
    if (pid == 0) {
        close(fds[0]);
        SheetData sheet;
        QString error;
        const bool ok = readFirstSheet(path, &sheet, &error);
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        // The report is "ok peak error", separated by spaces. The error can itself contain spaces,
        // so the parent parses only the first two fields and takes the rest as it stands.
        const QByteArray report
            = QByteArray::number(ok ? 1 : 0) + ' ' + QByteArray::number(usage.ru_maxrss) + ' ' + error.toUtf8();
        [[maybe_unused]] const ssize_t written = write(fds[1], report.constData(), size_t(report.size()));
        // _exit leaves without running exit handlers or static destructors inherited from the test
        // process, so the child does no shutdown work that belongs to the test.
        _exit(0);
    }
    // The parent must close its copy of the write end. Otherwise read never sees end-of-file and
    // the loop below blocks forever.
    close(fds[1]);
    QByteArray report;
    char buffer[4096];
    ssize_t n = 0;
    // Reading stops at end-of-file (0) or on an error (-1).
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, n);
    close(fds[0]);
    int status = 0;
    // waitpid reaps the child and supplies its status. A child killed by a signal, or one that
    // exits with a nonzero status, is reported as a failure that includes the raw status.
    waitpid(pid, &status, 0);
    Outcome o;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        o.error = QStringLiteral("reader process ended abnormally (status %1)").arg(status);
        return o;
    }
    // For the report "0 51234 msg", the parts are "0" and "51234", and the error starts at offset
    // 1 + 5 + 2 = 8. If no error text follows, mid returns an empty array.
    const QList<QByteArray> parts = report.split(' ');
    o.ok = parts.value(0) == "1";
    o.peakKb = parts.value(1).toLong();
    o.error = QString::fromUtf8(report.mid(parts.value(0).size() + parts.value(1).size() + 2));
    return o;
}

// Each test gets its own QTemporaryDir, which is removed when the fixture is destroyed. file
// overwrites any earlier file with the same name.
class SpreadsheetTest : public testing::Test
{
protected:
    QTemporaryDir dir;
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        test::writeFile(path, bytes);
        return path;
    }
};

// Every cell of the workbooks LibreOffice Calc saved from fixtures/样例.fods.
TEST_F(SpreadsheetTest, WorkbooksSavedByASpreadsheetApplication)
{
    // The last row has nine entries, one past the header's eight. This checks that a row may reach
    // beyond the header.
    const std::vector<QStringList> expected = {
        { u"食物总类"_qs, u"编号"_qs, u"名称"_qs, u"单价"_qs, u"备注"_qs, u"数量"_qs, u"合计"_qs, u"上架日期"_qs },
        { u"热菜"_qs, u"007"_qs, u"宫保鸡丁"_qs, u"38.5"_qs, u"微辣\n少油"_qs, u"2"_qs, u"77"_qs, u"2026-12-11"_qs },
        { u"主食"_qs, u"0012"_qs, u"米饭𩸽"_qs, u"2"_qs, u"𠀀字𝄞"_qs, u"3"_qs, u"6"_qs, u"2026-12-11 10:30:00"_qs },
        { u"汤"_qs, u"00100"_qs, u"宫保鸡丁套餐"_qs, u"-1.25"_qs, QString(), u"0.1"_qs, u"-0.125"_qs,
            u"13800138000"_qs },
        { u"凉菜"_qs, QString(), QString(), QString(), u"末列之前"_qs, QString(), QString(), QString(),
            u"1234567.891"_qs },
    };
    // Both formats must give identical text for every cell.
    for (const char *name : { "样例.xlsx", "样例.xls" }) {
        SCOPED_TRACE(name);
        SheetData sheet;
        QString error;
        ASSERT_TRUE(readFirstSheet(kFixtures + QLatin1Char('/') + QString::fromUtf8(name), &sheet, &error))
            << error.toStdString();
        ASSERT_EQ(sheet.rowCount(), expected.size());
        for (size_t r = 0; r < expected.size(); ++r) {
            EXPECT_EQ(sheet.row(r), expected[r]) << "row " << r;
            // Columns up to 9 also check cells past a row's end. expected[r].value(c) gives a null
            // QString there, and cell must return the same.
            for (qsizetype c = 0; c < 10; ++c)
                EXPECT_EQ(sheet.cell(r, c), expected[r].value(c)) << "row " << r << " column " << c;
        }
        // The second sheet stays out of the first.
        EXPECT_EQ(sheet.cellCount(), 34u);
    }
}

// An ID number typed as a number, saved by LibreOffice Calc from fixtures/身份证号.csv: the .xlsx holds it in
// exponent form with 15 digits ("1.10101199003071E+017"), the .xls as the binary number the application held.
// Both read as digits, never in exponent form (the last digits are already lost in the file).
TEST_F(SpreadsheetTest, LongNumbersReadAsTheirDigits)
{
    const std::pair<const char *, QString> cases[]
        = { { "身份证号.xlsx", u"110101199003071000"_qs }, { "身份证号.xls", u"110101199003071230"_qs } };
    for (const auto &[name, digits] : cases) {
        SCOPED_TRACE(name);
        SheetData sheet;
        QString error;
        ASSERT_TRUE(readFirstSheet(kFixtures + QLatin1Char('/') + QString::fromUtf8(name), &sheet, &error))
            << error.toStdString();
        EXPECT_EQ(sheet.cell(1, 0), digits);
        // The phone number in the second column must also stay as plain digits.
        EXPECT_EQ(sheet.cell(1, 1), u"13800138000"_qs);
    }
}

// A formula yielding text: the .xlsx keeps its result; the .xls LibreOffice saves keeps a numeric 0 in its place,
// which must not pass for the cell's value.
TEST_F(SpreadsheetTest, TextFormulaResults)
{
    SheetData sheet;
    QString error;
    ASSERT_TRUE(readFirstSheet(kFixtures + QStringLiteral("/文字公式.xlsx"), &sheet, &error)) << error.toStdString();
    EXPECT_EQ(sheet.row(0), QStringList({ u"宫保鸡丁"_qs, u"宫保鸡丁套餐"_qs, u"4"_qs }));
    // The same sheet is used again after the successful .xlsx read. Its cellCount of 0 afterwards
    // shows that a failed read leaves no cells behind, including those from before.
    EXPECT_FALSE(readFirstSheet(kFixtures + QStringLiteral("/文字公式.xls"), &sheet, &error));
    EXPECT_EQ(
        error, QStringLiteral("无法读取文件“文字公式.xls”：第1行第2列（B1）无法读取：公式的计算结果没有保存在文件中"));
    EXPECT_EQ(sheet.cellCount(), 0u);
}

// Trace: the first row has no r, so it is row 1, with cells A1 and B1. The row with r="4" holds
// C4, then D4, then E4, where shared index 0 gives 乙. The next row without r becomes row 5, with
// A5, then E5 given explicitly, then F5. Rows 2 and 3 stay empty, and rowCount is 5.
TEST_F(SpreadsheetTest, CellsAndRowsWithoutReferences)
{
    // References may be left out: a row follows the one before, a cell the cell before in its row.
    const QString path = file(QStringLiteral("无引用.xlsx"),
        workbook(sheetXml("<row><c t=\"inlineStr\"><is><t>甲</t></is></c><c><v>1</v></c></row>"
                          "<row r=\"4\"><c r=\"C4\"><v>2</v></c><c><v>3</v></c>"
                          "<c t=\"s\"><v>0</v></c></row>"
                          "<row><c><v>4</v></c><c r=\"E5\"><v>5</v></c><c><v>6</v></c></row>"),
            sharedXml("<si><t>乙</t></si>"))
            .bytes());
    SheetData sheet;
    QString error;
    ASSERT_TRUE(readFirstSheet(path, &sheet, &error)) << error.toStdString();
    EXPECT_EQ(sheet.rowCount(), 5u);
    EXPECT_EQ(sheet.row(0), QStringList({ u"甲"_qs, u"1"_qs }));
    EXPECT_TRUE(sheet.row(1).isEmpty());
    EXPECT_EQ(sheet.row(3), QStringList({ QString(), QString(), u"2"_qs, u"3"_qs, u"乙"_qs }));
    EXPECT_EQ(sheet.row(4), QStringList({ u"4"_qs, QString(), QString(), QString(), u"5"_qs, u"6"_qs }));
}

// A cell the reader cannot make sense of stops the read and is named; it never becomes an empty text (an import
// would store a price of 0). A damaged part is an error, not an empty sheet.
TEST_F(SpreadsheetTest, UnreadableCellsAndDamagedPartsAreNamed)
{
    struct Case
    {
        const char *what;
        ZipBuilder zip;
        const char *message;
    };
    // A valid header row comes first in each faulty sheet, so the message must name row 2 rather
    // than the first row of the sheet.
    const QByteArray header = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>名称</t></is></c></row>";
    // left(90) cuts the shared strings XML partway through, so that part's XML is malformed.
    ZipBuilder truncatedShared = workbook(sheetXml(header + "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c></row>"),
        sharedXml("<si><t>宫保鸡丁</t></si>").left(90));
    ZipBuilder corruptShared;
    corruptShared.add(QStringLiteral("xl/workbook.xml"), "<workbook><sheets><sheet/></sheets></workbook>");
    // The shared strings member is stored uncompressed (deflate false, real size) with its
    // checksum made wrong.
    corruptShared.add(
        { QStringLiteral("xl/sharedStrings.xml"), sharedXml("<si><t>宫保鸡丁</t></si>"), false, -1, true });
    corruptShared.add(
        QStringLiteral("xl/worksheets/sheet1.xml"), sheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"));
    std::vector<Case> cases;
    cases.push_back({ "shared strings cut short", truncatedShared, "xl/sharedStrings.xml：XML有误" });
    cases.push_back(
        { "shared strings with a wrong checksum", corruptShared, "xl/sharedStrings.xml已损坏（校验和不符）" });
    // A t="s" cell refers to index 0 while the archive has no sharedStrings part. This must fail
    // as a missing index, not read as empty.
    cases.push_back({ "no shared strings at all",
        workbook(sheetXml(header + "<row r=\"2\"><c r=\"D2\" t=\"s\"><v>0</v></c></row>")),
        "第2行第4列（D2）无法读取：共享文字编号“0”不存在" });
    cases.push_back({ "shared string index past the end",
        workbook(
            sheetXml(header + "<row r=\"2\"><c r=\"D2\" t=\"s\"><v>7</v></c></row>"), sharedXml("<si><t>a</t></si>")),
        "第2行第4列（D2）无法读取：共享文字编号“7”不存在" });
    // A decimal comma is not accepted as a number.
    cases.push_back(
        { "number that is no number", workbook(sheetXml(header + "<row r=\"2\"><c r=\"D2\"><v>12,5</v></c></row>")),
            "第2行第4列（D2）无法读取：“12,5”不是数字" });
    cases.push_back(
        { "formula without its result", workbook(sheetXml(header + "<row r=\"2\"><c r=\"D2\"><f>B2*C2</f></c></row>")),
            "第2行第4列（D2）无法读取：公式没有保存计算结果" });
    cases.push_back(
        { "formula error", workbook(sheetXml(header + "<row r=\"2\"><c r=\"D2\" t=\"e\"><v>#DIV/0!</v></c></row>")),
            "第2行第4列（D2）无法读取：公式出错（#DIV/0!）" });
    cases.push_back(
        { "unknown type", workbook(sheetXml(header + "<row r=\"2\"><c r=\"D2\" t=\"x\"><v>1</v></c></row>")),
            "第2行第4列（D2）无法读取：类型“x”无法识别" });
    cases.push_back({ "sheet cut short", workbook(sheetXml(header).left(150)), "xl/worksheets/sheet1.xml：XML有误" });
    ZipBuilder lyingSize = workbook(sheetXml(header));
    ZipBuilder lying;
    lying.add(QStringLiteral("xl/workbook.xml"), "<workbook/>");
    // The stated size of 100 is smaller than the sheet's real uncompressed length, and the reader
    // must notice the mismatch.
    lying.add({ QStringLiteral("xl/worksheets/sheet1.xml"), sheetXml(header), true, 100 });
    cases.push_back(
        { "member larger than its stated size", lying, "xl/worksheets/sheet1.xml已损坏（实际大小与记录不符）" });

    // Every case writes to the same name, 坏.xlsx, and replaces the previous file. Each error must
    // start with that file name and leave the fresh sheet empty.
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = file(QStringLiteral("坏.xlsx"), c.zip.bytes());
        SheetData sheet;
        QString error;
        EXPECT_FALSE(readFirstSheet(path, &sheet, &error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("无法读取文件“坏.xlsx”："))) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << error.toStdString();
        EXPECT_EQ(sheet.cellCount(), 0u);
    }
}

// Files found by fuzzing and made by hand to exhaust memory or overflow the reference parsing: each is refused
// with a message naming the file, or read cheaply, in a reader that stays under 200 MB.
TEST_F(SpreadsheetTest, HostileWorkbooksAreRefusedOrReadCheaply)
{
    // The sheet has 20,000 rows, each with a single cell in column XFD, the 16,384th. A reader
    // that filled every row out to that cell would hold 20,000 × 16,384 = 327,680,000 entries.
    const auto xfdRows = [] {
        QByteArray rows;
        for (int r = 1; r <= 20000; ++r)
            rows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"XFD" + QByteArray::number(r)
                + "\"><v>1</v></c></row>";
        return sheetXml(rows);
    };
    struct Case
    {
        const char *what;
        std::function<QByteArray()> make; // made one at a time: the reader's memory is measured, not the test's
        bool readable;
        const char *message;
    };
    const Case cases[] = {
        { "a member claiming 3.75 GB",
            [] {
                ZipBuilder zip;
                zip.add(QStringLiteral("xl/workbook.xml"), "<workbook/>");
                // Only the stated size is large, and the real content is a tiny sheet. The refusal
                // message refers to the size after decompression.
                zip.add({ QStringLiteral("xl/worksheets/sheet1.xml"), sheetXml("<row/>"), true, 0xF0000000LL });
                return zip.bytes();
            },
            false, "xl/worksheets/sheet1.xml解压后超过256 MB" },
        { "one cell at column XFD on each of 20,000 rows", [&] { return workbook(xfdRows()).bytes(); }, true, "" },
        { "one 255 MiB cell",
            [] {
                // 255 MiB of one repeated byte deflates to well under 1 MB, so the file stays
                // small while its content is far past the 32,767-character limit for a cell.
                return workbook(sheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>"
                                    + QByteArray(255 * 1024 * 1024, 'A') + "</t></is></c></row>"))
                    .bytes();
            },
            false, "内容过长（一个单元格超过32767个字）" },
        { "a 255 MiB shared string",
            [] {
                return workbook(sheetXml("<row><c t=\"s\"><v>0</v></c></row>"),
                    sharedXml("<si><t>" + QByteArray(255 * 1024 * 1024, 'B') + "</t></si>"))
                    .bytes();
            },
            false, "内容过长（一个单元格超过32767个字）" },
        { "2,100,000 cells",
            [] {
                // 210 rows of 10,000 cells each gives 2,100,000 cells, which is over the 2,000,000
                // limit named in the message.
                QByteArray rows;
                for (int r = 0; r < 210; ++r)
                    rows += "<row>" + QByteArray("<c><v>1</v></c>").repeated(10000) + "</row>";
                return workbook(sheetXml(rows)).bytes();
            },
            false, "单元格超过2000000个" },
        { "column letters past any integer",
            [] { return workbook(sheetXml("<row><c r=\"ZZZZZZZZZZZZZZZZ1\"><v>1</v></c></row>")).bytes(); }, false,
            "单元格引用“ZZZZZZZZZZZZZZZZ1”无效" },
        { "column past XFD", [] { return workbook(sheetXml("<row><c r=\"XFE1\"><v>1</v></c></row>")).bytes(); }, false,
            "单元格引用“XFE1”无效" },
        { "negative row in a reference",
            [] { return workbook(sheetXml("<row><c r=\"A-9223372036854775808\"><v>1</v></c></row>")).bytes(); }, false,
            "单元格引用“A-9223372036854775808”无效" },
        { "row past 64 bits in a reference",
            [] { return workbook(sheetXml("<row><c r=\"A18446744073709551617\"><v>1</v></c></row>")).bytes(); }, false,
            "单元格引用“A18446744073709551617”无效" },
        { "row number near the 64-bit limit",
            [] { return workbook(sheetXml("<row r=\"9223372036854775807\"><c><v>1</v></c></row>")).bytes(); }, false,
            "行号“9223372036854775807”无效" },
        { "row number zero", [] { return workbook(sheetXml("<row r=\"0\"><c><v>1</v></c></row>")).bytes(); }, false,
            "行号“0”无效" },
        { "a row after the last one",
            [] { return workbook(sheetXml("<row r=\"1048576\"/><row><c><v>1</v></c></row>")).bytes(); }, false,
            "行数超过1048576" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString path;
        {
            // The block scope frees the generated bytes before readMeasured forks. A forked child
            // starts with a copy of the parent's memory, so bytes kept here would count toward the
            // reader's peak.
            const QByteArray bytes = c.make();
            // Each case must be a small file, so that any memory blow-up comes from how the reader
            // expands it and not from the file's size.
            EXPECT_LT(bytes.size(), 1024 * 1024) << "the case should be a small file";
            path = file(QStringLiteral("恶意.xlsx"), bytes);
        }
        const Outcome o = readMeasured(path);
        EXPECT_EQ(o.ok, c.readable) << o.error.toStdString();
        if (!c.readable) {
            EXPECT_TRUE(o.error.startsWith(QStringLiteral("无法读取文件“恶意.xlsx”："))) << o.error.toStdString();
            EXPECT_TRUE(o.error.contains(QString::fromUtf8(c.message))) << o.error.toStdString();
        }
        // The memory limit applies to the readable case as well as to the refused ones.
        EXPECT_LT(o.peakKb, 200 * 1024) << "peak memory";
    }
    // The sparse sheet is all there.
    SheetData sheet;
    QString error;
    // The sparse sheet is read again in this process because readMeasured returns only success and
    // the error text, not the cells.
    ASSERT_TRUE(readFirstSheet(file(QStringLiteral("xfd.xlsx"), workbook(xfdRows()).bytes()), &sheet, &error));
    EXPECT_EQ(sheet.rowCount(), 20000u);
    EXPECT_EQ(sheet.cellCount(), 20000u);
    EXPECT_EQ(sheet.cell(19999, 16383), QStringLiteral("1"));
    // The first row's only cell is in the last column, so row(0) is filled out to 16,384 entries.
    EXPECT_EQ(sheet.row(0).size(), 16384);
}

// The same limits hold for .xls, read in the helper process; whatever stops the helper becomes a message.
TEST_F(SpreadsheetTest, HostileXlsFilesAndAFailingHelper)
{
    // LibreOffice's workbook with its dimensions record made to claim 65,536 rows by 256 columns.
    QByteArray xls = test::readFile(kFixtures + QStringLiteral("/样例.xls"));
    // A byte pattern locates the record in the fixture, and the 14 bytes after its 4-byte header
    // are overwritten with claim. ASSERT_GT ensures the pattern was found.
    const qsizetype at = xls.indexOf(QByteArray("\x00\x02\x0e\x00", 4));
    ASSERT_GT(at, 0);
    const char claim[] = { 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0 };
    xls.replace(at + 4, 14, QByteArray(claim, 14));
    const Outcome huge = readMeasured(file(QStringLiteral("大表.xls"), xls));
    EXPECT_FALSE(huge.ok);
    EXPECT_TRUE(huge.error.startsWith(QStringLiteral("无法读取文件“大表.xls”：工作表过大")))
        << huge.error.toStdString();
    // RUSAGE_CHILDREN gives the largest peak among this process's waited-for children so far. That
    // includes readMeasured's child and any helper the reader ran and reaped.
    rusage children {};
    getrusage(RUSAGE_CHILDREN, &children);
    EXPECT_LT(children.ru_maxrss, 200 * 1024) << "the helper runs under its memory limit";

    // Found by fuzzing FreeXL in-process: freexl_open reads below a stack buffer inside iconv
    // (AddressSanitizer: stack-buffer-underflow). In the helper that is at worst a refused file.
    SheetData crafted;
    QString craftedError;
    EXPECT_FALSE(readFirstSheet(kFixtures + QStringLiteral("/freexl-iconv-underflow.xls"), &crafted, &craftedError));
    // Either of two messages is accepted. What matters is that the read fails with a message and
    // this test process keeps running.
    EXPECT_TRUE(craftedError == QStringLiteral("所选文件不是EXCEL文件！！")
        || craftedError.startsWith(QStringLiteral("无法读取文件“freexl-iconv-underflow.xls”：")))
        << craftedError.toStdString();

    const QString sample = kFixtures + QStringLiteral("/样例.xls");
    struct Case
    {
        const char *what;
        const char *script;
        const char *message;
    };
    // Each script is installed as the helper in turn. The reader's message for that kind of
    // failure is compared exactly, after the file-name prefix.
    const Case cases[] = {
        { "helper crashes", "kill -SEGV $$", "文件已损坏或过大，读取程序中途停止" },
        { "helper stops mid-stream", "printf 'VXLS\\001T\\000\\000\\000\\000\\000\\000\\005\\000\\000\\000ab'",
            "读取程序的输出不完整" },
        { "helper writes something else", "echo hello", "读取程序的输出无法识别" },
        { "helper runs out of memory", "exit 4", "文件过大，内存不够读取" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString script = dir.filePath(QStringLiteral("helper.sh"));
        test::writeFile(script, QByteArray("#!/bin/sh\n") + c.script + "\n");
        // The owner-executable bit lets the script be run as the helper.
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        setXlsHelperPath(script);
        SheetData sheet;
        QString error;
        EXPECT_FALSE(readFirstSheet(sample, &sheet, &error));
        EXPECT_EQ(error, QStringLiteral("无法读取文件“样例.xls”：") + QString::fromUtf8(c.message));
    }
    // A path with no program behind it must produce the message that the .xls reading program
    // cannot be found.
    setXlsHelperPath(dir.filePath(QStringLiteral("没有这个程序")));
    SheetData sheet;
    QString error;
    EXPECT_FALSE(readFirstSheet(sample, &sheet, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("找不到读取.xls文件的程序"))) << error.toStdString();
    // An empty path restores the default helper. The final successful read shows that the sample
    // itself is readable and leaves the global setting as later tests expect.
    setXlsHelperPath(QString());
    ASSERT_TRUE(readFirstSheet(sample, &sheet, &error)) << error.toStdString();
}

TEST_F(SpreadsheetTest, XlsCellStreamIsCheckedLikeAFile)
{
    // Each stream starts with the magic prefix that readXlsCellStream requires.
    const auto cellStream = [](const QByteArray &body) {
        return QByteArray(xlsstream::kMagic, xlsstream::kMagicLength) + body;
    };
    struct Case
    {
        const char *what;
        QByteArray stream;
        const char *message; // empty: read
    };
    const Case cases[] = {
        { "empty sheet", cellStream("E"), "" },
        { "text", cellStream(QByteArray("T\x01\0\0\0\x02\0\x03\0\0\0abc", 14) + "E"), "" },
        { "row past the limit", cellStream(QByteArray("T\x00\x00\x10\x00\x00\x00\x01\0\0\0a", 12) + "E"),
            "读取程序的输出不完整" },
        { "length past the end",
            cellStream(QByteArray("T\0\0\0\0\0\0\xff\xff\x00\x00"
                                  "a",
                           12)
                + "E"),
            "读取程序的输出不完整" },
        { "overlong text", cellStream(QByteArray("T\0\0\0\0\0\0\xff\xff\xff\x7f", 11)), "内容过长" },
        { "bytes after the end", cellStream("EE"), "读取程序的输出不完整" },
        { "unknown kind", cellStream("QE"), "读取程序的输出不完整" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SheetData sheet;
        QString error;
        // Only the stream's checks are exercised here, with no helper process involved; "a.xls" is
        // used just for the file name in messages.
        const bool ok = readXlsCellStream(c.stream, QStringLiteral("a.xls"), &sheet, &error);
        EXPECT_EQ(ok, *c.message == 0) << error.toStdString();
        if (!ok) {
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << error.toStdString();
        }
    }
    SheetData sheet;
    QString error;
    // The loop checks only success or failure. This read also checks where the text record lands,
    // and shows that an empty file name is accepted.
    ASSERT_TRUE(readXlsCellStream(
        cellStream(QByteArray("T\x01\0\0\0\x02\0\x03\0\0\0abc", 14) + "E"), QString(), &sheet, &error));
    EXPECT_EQ(sheet.cell(1, 2), QStringLiteral("abc"));
}

} // namespace
