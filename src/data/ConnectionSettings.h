#pragma once

#include "core/Db.h"

#include <QString>

namespace verdalo {

// kf.ini: which database this workstation works on. Each setting is a section of its own with the key "值".
struct ConnectionSettings
{
    static inline const QString kNetworkMode = QStringLiteral("网络版");
    static inline const QString kStandaloneMode = QStringLiteral("单机版");

    QString runMode = kStandaloneMode; // as read; an empty value reads as "单机版"
    QString server; // host or host:port
    QString user;
    QString password; // clear text (the file holds it scrambled)
    QString database;
    // Encryption of the connection to the server (see PgSettings); both empty in files written before these
    // settings existed, which keeps those workstations connecting as they did.
    QString sslMode;
    QString caFile;

    // Only the exact text "网络版" selects the database server.
    bool isNetwork() const { return runMode == kNetworkMode; }
    PgSettings pgSettings() const;

    // Reads kf.ini. A missing file reads as "default" everywhere, which is the stand-alone edition. Returns
    // false with a reason only when the file exists but cannot be read.
    static bool read(const QString &path, ConnectionSettings *out, QString *error);
    // Writes the settings, the password scrambled; the rest of the file and its encoding are kept. The
    // encryption keys are written only when set or already there, so other copies find the file as they know it.
    // The file is replaced in one step and readable by its owner only: it holds the database password.
    static bool write(const QString &path, const ConnectionSettings &settings, QString *error);
};

} // namespace verdalo
