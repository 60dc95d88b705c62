// Publishes a launcher package: copies it where the devserver serves it and
// writes the signed manifest updates/version.json next to it.
#pragma once

#include <QByteArray>
#include <QString>

namespace brimvale::devserver {

class SigningKey;

struct Publication final {
    QString version;
    QString packageFile;
    QString dataDir;
    QString baseUrl; // https origin the launcher reaches the devserver at
};

class UpdatePublisher final {
public:
    UpdatePublisher() = delete;

    // The launcher accepts only digits and full stops, with at least one digit.
    static bool isValidVersion(const QString& version);
    // The exact bytes the signature covers; the launcher rebuilds them.
    static QByteArray statement(const QString& version, const QByteArray& sha256Hex, qint64 size);

    // Gives the manifest path, or an empty text with the reason in *problem.
    static QString publish(const SigningKey& key, const Publication& publication, QString* problem);
};

} // namespace brimvale::devserver
