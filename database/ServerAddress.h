#pragma once
// Where a lab database on a PostgreSQL server is, from its URL
// postgresql://USER[:PASSWORD]@HOST[:PORT]/DBNAME[?key=value&...] (or
// postgres://). HOST may be a socket folder, percent-encoded
// ("%2Frun%2Fpostgresql") or as ?host=/run/postgresql. Parameters take
// precedence over the parts before them (host, port, user, password, dbname);
// other libpq settings are passed on. A reserved character in a name or
// password ('@', ':', '/', '?', '%') is written percent-encoded.

#include <QString>
#include <QStringList>

struct ServerAddress {
    QString host;        // name, address or socket folder; empty: libpq's default
    int port = -1;
    QString user, password, database;
    QStringList options; // further libpq settings, "key=value"
    QString display;     // the URL without a password, for messages

    static bool IsServerLocation(const QString &location);   // postgresql:// or postgres://
    // Throws DatabaseError with a German reason when the URL cannot be used.
    static ServerAddress Parse(const QString &location);
    // The URL without its password (in the user part or as ?password=).
    static QString WithoutPassword(const QString &location);
};
