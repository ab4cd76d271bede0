#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>

namespace verdalo {

class ZipMember;

// Reads the members of a zip archive (an .xlsx workbook is one). Stored and deflated members, inflated piece by
// piece, so a member's size never has to fit in memory; sizes are checked so a damaged or hostile file cannot make
// the program allocate or work without bound.
class ZipReader
{
public:
    static constexpr qint64 kMaxArchiveBytes = 64LL * 1024 * 1024;
    static constexpr qint64 kMaxMemberBytes = 256LL * 1024 * 1024; // inflated

    enum class Status { Ok, NotZip, TooLarge };

    // Reads the whole archive from `path` (at most kMaxArchiveBytes) and its central directory.
    Status open(const QString &path);
    // The same over bytes already in memory.
    Status openData(const QByteArray &data);

    bool contains(const QString &name) const { return m_entries.contains(name); }
    // A reader of the member's inflated content; null with a reason when the member is missing, damaged, of an
    // unknown method, or claims more than kMaxMemberBytes.
    std::unique_ptr<ZipMember> member(const QString &name, QString *error) const;

private:
    friend class ZipMember;
    struct Entry
    {
        quint16 method = 0;
        quint32 crc = 0;
        quint32 compressedSize = 0;
        quint32 size = 0;
        quint32 localOffset = 0;
    };
    Status readDirectory();

    QByteArray m_data;
    QHash<QString, Entry> m_entries;
};

// One member being inflated. Keeps the archive's bytes alive through implicit sharing.
class ZipMember
{
public:
    ~ZipMember();
    ZipMember(const ZipMember &) = delete;
    ZipMember &operator=(const ZipMember &) = delete;

    // The next piece of content (at most 64 KiB); empty at the end or on failure (see failed()).
    QByteArray next();
    bool atEnd() const { return m_done; }
    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }

private:
    friend class ZipReader;
    ZipMember() = default;
    QByteArray m_data;
    const char *m_in = nullptr;
    qsizetype m_inLeft = 0;
    quint16 m_method = 0;
    quint32 m_declared = 0;
    quint32 m_expectedCrc = 0;
    unsigned long m_crc = 0;
    qint64 m_produced = 0;
    bool m_done = false;
    QString m_name;
    QString m_error;
    struct Inflater;
    std::unique_ptr<Inflater> m_z;
};

} // namespace verdalo
