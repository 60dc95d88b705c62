// Publishes a launcher package: copies it where the devserver serves it,
// writes its files list and the deltas from earlier releases beside it, and
// last the signed manifest updates/version.json that names them all.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace brimvale::devserver {

class SigningKey;

struct Publication final {
    QString version;
    QString packageFile;
    QString dataDir;
    QString baseUrl; // https origin the launcher reaches the devserver at
};

struct PublishedDelta final {
    QString from;
    qsizetype files = 0;
    qint64 size = 0;
};

struct Published final {
    QString manifestFile;
    qint64 packageSize = 0;
    QList<PublishedDelta> deltas; // highest earlier version first
};

class UpdatePublisher final {
public:
    UpdatePublisher() = delete;

    // Deltas are made from at most this many earlier releases.
    static constexpr int kDeltaBases = 3;

    // The launcher accepts only digits and full stops, with at least one digit.
    static bool isValidVersion(const QString& version);
    // The exact bytes each signature covers; the launcher rebuilds them.
    static QByteArray statement(const QString& version, const QByteArray& sha256Hex, qint64 size);
    static QByteArray filesStatement(const QString& version, const QByteArray& sha256Hex, qint64 size);
    static QByteArray deltaStatement(const QString& version, const QString& from, const QByteArray& sha256Hex,
                                     qint64 size);

    // nullopt with the reason in *problem when nothing was published; the
    // previous manifest then stays as it was.
    static std::optional<Published> publish(const SigningKey& key, const Publication& publication,
                                            QString* problem);
};

} // namespace brimvale::devserver
