/*
 * Wraps libsodium's password hashing, random generator and generic hash in Qt types. Passwords get
 * a slow, salted hash that differs on each call and has to be checked through verifyPassword.
 * Tokens are random already, so they get a fast, unsalted digest, which is the same each time and
 * can be compared for equality.
 */
#include "secrets.h"

#include <sodium.h>

namespace brimvale::devserver {

bool Secrets::initialize()
{
    // sodium_init gives 0 the first time and 1 when it has already run; only -1 is a failure.
    return sodium_init() >= 0;
}

QByteArray Secrets::hashPassword(const QString& password)
{
    const QByteArray utf8 = password.toUtf8();
    QByteArray hash(crypto_pwhash_STRBYTES, '\0');
    if (crypto_pwhash_str(hash.data(), utf8.constData(), static_cast<quint64>(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    // The buffer has the fixed maximum size, so the zero padding after the text is cut off.
    hash.truncate(static_cast<qsizetype>(qstrlen(hash.constData())));
    return hash;
}

bool Secrets::verifyPassword(const QByteArray& hash, const QString& password)
{
    const QByteArray utf8 = password.toUtf8();
    // constData() is always NUL-terminated, as the verifier expects.
    return crypto_pwhash_str_verify(hash.constData(), utf8.constData(), static_cast<quint64>(utf8.size())) ==
           0;
}

QByteArray Secrets::newToken()
{
    QByteArray raw(32, '\0');
    randombytes_buf(raw.data(), static_cast<size_t>(raw.size()));
    return raw.toHex();
}

QByteArray Secrets::tokenDigest(const QByteArray& token)
{
    QByteArray digest(crypto_generichash_BYTES, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), static_cast<size_t>(digest.size()),
                       reinterpret_cast<const unsigned char*>(token.constData()),
                       static_cast<unsigned long long>(token.size()), nullptr, 0);
    return digest.toHex();
}

} // namespace brimvale::devserver
