#include "update_publisher.h"

#include "signing_key.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

namespace brimvale::devserver {

namespace {

constexpr qint64 kPiece = 1024 * 1024;

struct CopiedPackage final {
    QByteArray sha256Hex;
    qint64 size = 0;
};

// Copies in pieces and hashes what is written, so the digest describes the
// served file itself and a large package never sits in memory whole.
std::optional<CopiedPackage> copyAndHash(const QString& from, const QString& to, QString* problem)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        *problem = QString("cannot read %1: %2").arg(from, in.errorString());
        return std::nullopt;
    }
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly)) {
        *problem = QString("cannot write %1: %2").arg(to, out.errorString());
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    CopiedPackage copied;
    while (!in.atEnd()) {
        const QByteArray piece = in.read(kPiece);
        if (piece.isEmpty()) {
            *problem = QString("cannot read %1: %2").arg(from, in.errorString());
            return std::nullopt;
        }
        if (out.write(piece) != piece.size()) {
            *problem = QString("cannot write %1: %2").arg(to, out.errorString());
            return std::nullopt;
        }
        hash.addData(piece);
        copied.size += piece.size();
    }
    if (!out.commit()) {
        *problem = QString("cannot write %1: %2").arg(to, out.errorString());
        return std::nullopt;
    }
    copied.sha256Hex = hash.result().toHex();
    return copied;
}

} // namespace

bool UpdatePublisher::isValidVersion(const QString& version)
{
    // Anchored as a whole: a plain "$" would let a trailing line break through.
    static const QRegularExpression shape(QRegularExpression::anchoredPattern("[0-9.]*[0-9][0-9.]*"));
    return shape.match(version).hasMatch();
}

QByteArray UpdatePublisher::statement(const QString& version, const QByteArray& sha256Hex, qint64 size)
{
    return "brimvale-update\n" + version.toUtf8() + '\n' + sha256Hex + '\n' + QByteArray::number(size) + '\n';
}

QString UpdatePublisher::publish(const SigningKey& key, const Publication& publication, QString* problem)
{
    if (!isValidVersion(publication.version)) {
        *problem = QString("version \"%1\" must be digits and full stops with at least one digit")
                       .arg(publication.version);
        return {};
    }
    const QUrl base(publication.baseUrl);
    if (!base.isValid() || base.scheme() != "https" || base.host().isEmpty()) {
        *problem = "--base-url must be an https origin, e.g. https://127.0.0.1:8443";
        return {};
    }
    const QString packages = publication.dataDir + "/updates/packages";
    if (!QDir().mkpath(packages)) {
        *problem = "cannot create " + packages;
        return {};
    }
    const QString name = "launcher-" + publication.version + ".zip";
    const auto copied = copyAndHash(publication.packageFile, packages + '/' + name, problem);
    if (!copied)
        return {};

    QString origin = publication.baseUrl;
    while (origin.endsWith('/'))
        origin.chop(1);
    const QByteArray signature = key.sign(statement(publication.version, copied->sha256Hex, copied->size));
    const QJsonObject manifest{
        {"version", publication.version},
        {"url", origin + "/launcher/packages/" + name},
        {"sha256", QString::fromLatin1(copied->sha256Hex)},
        {"size", copied->size},
        {"signature", QString::fromLatin1(signature.toBase64())},
    };
    // Written whole or not at all: a running devserver may serve it any moment.
    const QString manifestFile = publication.dataDir + "/updates/version.json";
    QSaveFile out(manifestFile);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(QJsonDocument(manifest).toJson(QJsonDocument::Indented)) < 0 || !out.commit()) {
        *problem = QString("cannot write %1: %2").arg(manifestFile, out.errorString());
        return {};
    }
    return manifestFile;
}

} // namespace brimvale::devserver
