// The Ed25519 key that signs update statements.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace brimvale::devserver {

class SigningKey final {
public:
    static SigningKey generate();
    // Reads our own key file (one line: Base64 of the 32-byte seed) or an
    // unencrypted PKCS#8 PEM Ed25519 key as the openssl tool writes it.
    static std::optional<SigningKey> load(const QString& file, QString* problem);

    // Writes update_ed25519.key (owner-only, never over an existing file)
    // and update_ed25519.pub.b64 into the folder.
    bool save(const QString& folder, QString* problem) const;

    QByteArray sign(const QByteArray& message) const; // 64-byte detached signature
    QByteArray publicKey() const { return m_public; } // raw 32 bytes

private:
    explicit SigningKey(const QByteArray& seed);

    QByteArray m_seed;
    QByteArray m_secret;
    QByteArray m_public;
};

} // namespace brimvale::devserver
