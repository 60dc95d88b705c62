#include "signing_key.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <sodium.h>

namespace brimvale::devserver {

namespace {

// PKCS#8 wrapping of an Ed25519 private key: everything before the 32-byte
// seed is fixed, so matching it also refuses keys of other types.
const QByteArray kPkcs8Ed25519Prefix = QByteArray::fromHex("302e020100300506032b657004220420");

std::optional<QByteArray> seedFromPem(const QByteArray& text, QString* problem)
{
    static const QByteArray begin = "-----BEGIN PRIVATE KEY-----";
    static const QByteArray end = "-----END PRIVATE KEY-----";
    const qsizetype from = text.indexOf(begin);
    const qsizetype to = text.indexOf(end, from);
    if (from < 0 || to < 0) {
        *problem = "not an unencrypted PEM private key";
        return std::nullopt;
    }
    const QByteArray body = text.mid(from + begin.size(), to - from - begin.size()).simplified();
    const auto der = QByteArray::fromBase64Encoding(QByteArray(body).replace(' ', ""),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    if (!der || der.decoded.size() != kPkcs8Ed25519Prefix.size() + crypto_sign_SEEDBYTES ||
        !der.decoded.startsWith(kPkcs8Ed25519Prefix)) {
        *problem = "the PEM key is not an Ed25519 private key";
        return std::nullopt;
    }
    return der.decoded.right(crypto_sign_SEEDBYTES);
}

} // namespace

SigningKey::SigningKey(const QByteArray& seed)
    : m_seed(seed), m_secret(crypto_sign_SECRETKEYBYTES, '\0'), m_public(crypto_sign_PUBLICKEYBYTES, '\0')
{
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(m_public.data()),
                             reinterpret_cast<unsigned char*>(m_secret.data()),
                             reinterpret_cast<const unsigned char*>(m_seed.constData()));
}

SigningKey SigningKey::generate()
{
    QByteArray seed(crypto_sign_SEEDBYTES, '\0');
    randombytes_buf(seed.data(), static_cast<size_t>(seed.size()));
    return SigningKey(seed);
}

std::optional<SigningKey> SigningKey::load(const QString& file, QString* problem)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        *problem = QString("cannot read %1: %2").arg(file, in.errorString());
        return std::nullopt;
    }
    const QByteArray text = in.readAll();
    if (text.contains("-----BEGIN")) {
        const auto seed = seedFromPem(text, problem);
        return seed ? std::optional(SigningKey(*seed)) : std::nullopt;
    }
    const auto seed = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!seed || seed.decoded.size() != crypto_sign_SEEDBYTES) {
        *problem = file + " holds neither a Base64 Ed25519 seed nor a PEM key";
        return std::nullopt;
    }
    return SigningKey(seed.decoded);
}

bool SigningKey::save(const QString& folder, QString* problem) const
{
    if (!QDir().mkpath(folder)) {
        *problem = "cannot create " + folder;
        return false;
    }
    // NewOnly: a second keygen must never silently replace the key that the
    // shipped launchers trust. The file is created owner-only from the start.
    QFile secret(folder + "/update_ed25519.key");
    if (!secret.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        *problem = QString("cannot create %1: %2").arg(secret.fileName(), secret.errorString());
        return false;
    }
    if (secret.write(m_seed.toBase64() + '\n') < 0 || !secret.flush()) {
        *problem = QString("cannot write %1: %2").arg(secret.fileName(), secret.errorString());
        return false;
    }
    secret.close();

    QSaveFile pub(folder + "/update_ed25519.pub.b64");
    if (!pub.open(QIODevice::WriteOnly) || pub.write(m_public.toBase64()) < 0 || !pub.commit()) {
        *problem = QString("cannot write %1: %2").arg(pub.fileName(), pub.errorString());
        return false;
    }
    return true;
}

QByteArray SigningKey::sign(const QByteArray& message) const
{
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.constData()),
                         static_cast<unsigned long long>(message.size()),
                         reinterpret_cast<const unsigned char*>(m_secret.constData()));
    return signature;
}

} // namespace brimvale::devserver
