// The XML inside a workbook: the input becomes one part of an otherwise sound archive (its first byte picks
// which), so the fuzzer works on the sheet, shared strings, styles and workbook parts rather than on zip headers.
#include "spreadsheet/Spreadsheet.h"

#include <cstddef>
#include <cstdint>
#include <zlib.h>

namespace {

// Appends v little-endian, low byte first, as zip header fields are stored; for example, 0x0102
// becomes the bytes 02 01.
void put16(QByteArray &b, quint16 v)
{
    b.append(static_cast<char>(v & 0xff));
    b.append(static_cast<char>(v >> 8));
}

// Low half then high half, so the whole 32-bit value comes out little-endian.
void put32(QByteArray &b, quint32 v)
{
    put16(b, static_cast<quint16>(v & 0xffff));
    put16(b, static_cast<quint16>(v >> 16));
}

// A stored (uncompressed) archive of the given members.
QByteArray archive(const QList<QPair<QByteArray, QByteArray>> &members)
{
    // out collects each member's local header and data; directory collects the matching central
    // entries, which go after all members.
    QByteArray out;
    QByteArray directory;
    for (const auto &[name, content] : members) {
        // With method 0 (stored) the same CRC-32 goes in both headers, and the compressed and
        // uncompressed sizes both equal the content size.
        const quint32 crc = static_cast<quint32>(
            crc32(0L, reinterpret_cast<const Bytef *>(content.constData()), static_cast<uInt>(content.size())));
        // The local header's offset is taken before writing it, so the central entry can point
        // back to it.
        const quint32 offset = static_cast<quint32>(out.size());
        // Local header: signature, version needed 20, flags 0, method 0, time and date 0, crc, two
        // sizes, name length, extra length 0.
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0);
        put16(out, 0);
        put32(out, 0);
        put32(out, crc);
        put32(out, static_cast<quint32>(content.size()));
        put32(out, static_cast<quint32>(content.size()));
        put16(out, static_cast<quint16>(name.size()));
        put16(out, 0);
        out += name + content;
        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, static_cast<quint32>(content.size()));
        put32(directory, static_cast<quint32>(content.size()));
        put16(directory, static_cast<quint16>(name.size()));
        // These zeros are extra length, comment length, disk number and internal attributes; after
        // them come external attributes 0 and the local header offset.
        for (int i = 0; i < 4; ++i)
            put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory += name;
    }
    // The central directory starts where the last member ends; the end record stores that offset.
    const quint32 at = static_cast<quint32>(out.size());
    out += directory;
    // End record: disk numbers 0, entry counts on this disk and in total, directory size, its
    // offset, comment length 0.
    put32(out, 0x06054b50);
    put32(out, 0);
    put16(out, static_cast<quint16>(members.size()));
    put16(out, static_cast<quint16>(members.size()));
    put32(out, static_cast<quint32>(directory.size()));
    put32(out, at);
    put16(out, 0);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The remaining bytes, possibly none, replace one part's XML.
    const QByteArray part(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    QList<QPair<QByteArray, QByteArray>> members = {
        { "xl/workbook.xml",
            "<workbook><workbookPr date1904=\"0\"/><sheets><sheet name=\"a\" r:id=\"rId1\" "
            "xmlns:r=\"r\"/></sheets></workbook>" },
        { "xl/_rels/workbook.xml.rels",
            "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
            "<Relationship Id=\"rId2\" Type=\"x/styles\" Target=\"styles.xml\"/>"
            "<Relationship Id=\"rId3\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>" },
        { "xl/styles.xml",
            "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd\"/></numFmts>"
            "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"22\"/></cellXfs>"
            "</styleSheet>" },
        { "xl/sharedStrings.xml", "<sst><si><t>甲</t></si><si><r><t>乙</t></r><rPh><t>x</t></rPh></si></sst>" },
        { "xl/worksheets/sheet1.xml",
            "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
            "<c s=\"1\"><v>46367</v></c></row></sheetData></worksheet>" },
    };
    // The first byte picks the part the rest replaces.
    const int which = data[0] % 5;
    // which maps 0 to the workbook, 1 to the sheet, 2 to styles, 3 to shared strings and 4 to
    // relationships; for example, a first byte of 6 gives 1 and replaces xl/worksheets/sheet1.xml.
    members[which == 1 ? 4 : which == 4 ? 1 : which].second = part;
    verdalo::SheetData sheet;
    QString error;
    // The result and the error are ignored; the run only exercises the reader on the altered
    // archive.
    verdalo::readXlsxData(archive(members), QStringLiteral("fuzz.xlsx"), &sheet, &error);
    return 0;
}
