/*
 * Reads a zip archive wholly into memory, up to kMaxArchiveBytes, and indexes its central
 * directory by member name. open or openData must succeed before member() can find anything.
 * member() returns a ZipMember that holds its own shared copy of the archive bytes and yields the
 * stored or deflated content in pieces of at most kPiece. As it goes, the member checks what it
 * produces against the size and CRC the directory declared. Any mismatch becomes an error text
 * rather than data.
 */
#include "spreadsheet/ZipReader.h"

#include <QFile>

#include <zlib.h>

namespace verdalo {
namespace {

// Upper bound on each piece next() returns; a stored member copies at most this many input bytes
// per call.
constexpr qsizetype kPiece = 64 * 1024;

// Little-endian read: bytes 0x34 0x12 give 0x1234. An offset outside the buffer gives 0, so a
// truncated header fails the later signature checks instead of reading past the end.
quint16 u16(const QByteArray &d, qint64 at)
{
    if (at < 0 || at + 2 > d.size())
        return 0;
    const auto *p = reinterpret_cast<const unsigned char *>(d.constData() + at);
    return static_cast<quint16>(p[0] | (p[1] << 8));
}

// Bytes 01 02 03 04 give 0x04030201; outside the buffer it gives 0, as u16 does.
quint32 u32(const QByteArray &d, qint64 at)
{
    if (at < 0 || at + 4 > d.size())
        return 0;
    const auto *p = reinterpret_cast<const unsigned char *>(d.constData() + at);
    return static_cast<quint32>(p[0]) | (static_cast<quint32>(p[1]) << 8) | (static_cast<quint32>(p[2]) << 16)
        | (static_cast<quint32>(p[3]) << 24);
}

QString megabytes(qint64 bytes)
{
    // Integer division truncates: 256 MiB gives "256", 1.5 MiB gives "1".
    return QString::number(bytes / (1024 * 1024));
}

} // namespace

struct ZipMember::Inflater
{
    z_stream z {};
    bool live = false;
    ~Inflater()
    {
        // live is set only after inflateInit2 succeeded, so inflateEnd never runs on a stream that
        // was not initialised.
        if (live)
            inflateEnd(&z);
    }
};

// Defined here, where Inflater is complete, because the unique_ptr that owns it needs the full
// type in order to delete it.
ZipMember::~ZipMember() = default;

ZipReader::Status ZipReader::open(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened is reported as NotZip.
    if (!f.open(QIODevice::ReadOnly))
        return Status::NotZip;
    if (f.size() > kMaxArchiveBytes)
        return Status::TooLarge;
    // The size check above refuses a large file without reading it. Reading one byte past the
    // limit also catches a file that grew after that check.
    m_data = f.read(kMaxArchiveBytes + 1);
    if (m_data.size() > kMaxArchiveBytes)
        return Status::TooLarge;
    return readDirectory();
}

ZipReader::Status ZipReader::openData(const QByteArray &data)
{
    if (data.size() > kMaxArchiveBytes)
        return Status::TooLarge;
    m_data = data;
    return readDirectory();
}

ZipReader::Status ZipReader::readDirectory()
{
    m_entries.clear();
    // The end-of-central-directory record sits in the last 64 KiB + 22 bytes.
    qint64 eocd = -1;
    // Scans backwards from the last offset where a 22-byte record fits, going back at most 65535
    // bytes, the longest possible comment. The match nearest the end wins. An archive shorter than
    // 22 bytes starts the loop below 0, so the loop never runs and the result is NotZip.
    for (qint64 i = m_data.size() - 22; i >= 0 && i >= m_data.size() - 22 - 65535; --i) {
        if (u32(m_data, i) == 0x06054b50) {
            eocd = i;
            break;
        }
    }
    if (eocd < 0)
        return Status::NotZip;
    // The entry count is read at offset 10 of the record and the directory's start offset at 16.
    // Each directory header is 46 fixed bytes followed by its name, extra field and comment.
    const quint16 count = u16(m_data, eocd + 10);
    qint64 at = u32(m_data, eocd + 16);
    for (quint16 n = 0; n < count; ++n) {
        // Past the end of the data u32 returns 0, which fails this check, so a directory cut short
        // or pointing outside the archive gives NotZip.
        if (u32(m_data, at) != 0x02014b50)
            return Status::NotZip;
        Entry e;
        e.method = u16(m_data, at + 10);
        e.crc = u32(m_data, at + 16);
        e.compressedSize = u32(m_data, at + 20);
        e.size = u32(m_data, at + 24);
        const quint16 nameLen = u16(m_data, at + 28);
        const quint16 extraLen = u16(m_data, at + 30);
        const quint16 commentLen = u16(m_data, at + 32);
        e.localOffset = u32(m_data, at + 42);
        if (at + 46 + nameLen > m_data.size())
            return Status::NotZip;
        // For a name that appears twice, the later entry replaces the earlier one. The local
        // offset is only checked later, in member().
        m_entries.insert(QString::fromUtf8(m_data.constData() + at + 46, nameLen), e);
        at += 46 + nameLen + extraLen + commentLen;
    }
    return Status::Ok;
}

std::unique_ptr<ZipMember> ZipReader::member(const QString &name, QString *error) const
{
    const auto it = m_entries.constFind(name);
    if (it == m_entries.constEnd()) {
        *error = QStringLiteral("缺少%1").arg(name);
        return nullptr;
    }
    const Entry &e = *it;
    // 0xFFFFFFFF is also how a zip64 archive marks a size kept elsewhere: either way, far past the limit.
    if (e.size > kMaxMemberBytes) {
        *error = QStringLiteral("%1解压后超过%2 MB").arg(name, megabytes(kMaxMemberBytes));
        return nullptr;
    }
    const qint64 local = e.localOffset;
    // Data begins after the local header's own name and extra field, read at offsets 26 and 28.
    // These lengths can differ from the directory's, so the directory's lengths are not reused.
    const qint64 start = local + 30 + u16(m_data, local + 26) + u16(m_data, local + 28);
    // An offset outside the data reads as 0 and fails the signature test, as does data that would
    // run past the end.
    if (u32(m_data, local) != 0x04034b50 || start + static_cast<qint64>(e.compressedSize) > m_data.size()) {
        *error = QStringLiteral("%1已损坏").arg(name);
        return nullptr;
    }
    // Zip method 0 is stored and method 8 is deflate; nothing else is read.
    if (e.method != 0 && e.method != 8) {
        *error = QStringLiteral("%1的压缩方式无法识别").arg(name);
        return nullptr;
    }
    std::unique_ptr<ZipMember> m(new ZipMember);
    // m_in points into the member's own copy, so it stays valid whatever later happens to the
    // reader's m_data.
    m->m_data = m_data;
    m->m_in = m->m_data.constData() + start;
    m->m_inLeft = e.compressedSize;
    m->m_method = e.method;
    m->m_declared = e.size;
    m->m_expectedCrc = e.crc;
    // crc32 called with a null buffer returns zlib's initial CRC value.
    m->m_crc = crc32(0L, Z_NULL, 0);
    m->m_name = name;
    if (e.method == 8) {
        m->m_z = std::make_unique<ZipMember::Inflater>();
        // Negative window bits select raw deflate with no zlib header, the form in which zip
        // stores deflated data.
        if (inflateInit2(&m->m_z->z, -MAX_WBITS) != Z_OK) {
            *error = QStringLiteral("%1无法解压").arg(name);
            return nullptr;
        }
        m->m_z->live = true;
    }
    return m;
}

QByteArray ZipMember::next()
{
    // After the end or a failure the result is empty; atEnd() and failed() tell the two apart.
    if (m_done || failed())
        return {};
    QByteArray piece;
    bool finished = false;
    if (m_method == 0) {
        const qsizetype n = std::min(m_inLeft, kPiece);
        piece = QByteArray(m_in, n);
        m_in += n;
        m_inLeft -= n;
        m_produced += n;
        // An empty stored member finishes on its first call: n is 0, the piece is empty, and 0
        // produced matches 0 declared.
        finished = m_inLeft == 0;
    } else {
        piece.resize(kPiece);
        z_stream &z = m_z->z;
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(m_in));
        // All remaining input is offered in each call; what zlib left unread shows in avail_in and
        // is kept for the next call.
        z.avail_in = static_cast<uInt>(m_inLeft);
        z.next_out = reinterpret_cast<Bytef *>(piece.data());
        z.avail_out = static_cast<uInt>(kPiece);
        const int rc = inflate(&z, Z_NO_FLUSH);
        const qsizetype consumed = m_inLeft - static_cast<qsizetype>(z.avail_in);
        m_in += consumed;
        m_inLeft -= consumed;
        piece.resize(kPiece - static_cast<qsizetype>(z.avail_out));
        m_produced += piece.size();
        finished = rc == Z_STREAM_END;
        // Z_BUF_ERROR means no progress was possible: the stream was cut short.
        if (!finished && (rc != Z_OK || (piece.isEmpty() && consumed == 0))) {
            m_error = QStringLiteral("%1已损坏").arg(m_name);
            return {};
        }
    }
    // A member may not grow past what the directory declared: that size is what the limit was checked against.
    if (m_produced > m_declared || (finished && m_produced != m_declared)) {
        m_error = QStringLiteral("%1已损坏（实际大小与记录不符）").arg(m_name);
        return {};
    }
    // The CRC accumulates over every piece, but it is compared only once the member has finished.
    m_crc = crc32(m_crc, reinterpret_cast<const Bytef *>(piece.constData()), static_cast<uInt>(piece.size()));
    if (finished && m_crc != m_expectedCrc) {
        m_error = QStringLiteral("%1已损坏（校验和不符）").arg(m_name);
        return {};
    }
    // A member is marked done only after its final piece passed every check.
    m_done = finished;
    return piece;
}

} // namespace verdalo
