// Password hashes and bearer tokens, all through libsodium.
#pragma once

#include <QByteArray>
#include <QString>

namespace brimvale::devserver {

class Secrets final {
public:
    Secrets() = delete;

    // Must succeed once before any other call.
    static bool initialize();

    // Self-describing hash text (algorithm, limits and salt inside); empty
    // when the memory for hashing could not be had.
    static QByteArray hashPassword(const QString& password);
    static bool verifyPassword(const QByteArray& hash, const QString& password);

    // A fresh bearer token: 32 random bytes as lower-case hex.
    static QByteArray newToken();
    // What the database keeps instead of the token, so a copy of the
    // database does not hand out working sessions.
    static QByteArray tokenDigest(const QByteArray& token);
};

} // namespace brimvale::devserver
