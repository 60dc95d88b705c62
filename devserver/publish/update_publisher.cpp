#include "update_publisher.h"

#include "package_zip.h"
#include "release_history.h"
#include "signing_key.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

namespace brimvale::devserver {

namespace {

constexpr qint64 kPiece = 1024 * 1024;

struct Written final {
    QByteArray sha256Hex;
    qint64 size = 0;
};

// Copies in pieces and hashes what is written, so the digest describes the
// served file itself and a large package never sits in memory whole.
std::optional<Written> copyAndHash(const QString& from, const QString& to, QString* problem)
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
    Written copied;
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

std::optional<Written> hashFile(const QString& path, QString* problem)
{
    QFile in(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!in.open(QIODevice::ReadOnly) || !hash.addData(&in)) {
        *problem = QString("cannot read %1: %2").arg(path, in.errorString());
        return std::nullopt;
    }
    return Written{hash.result().toHex(), in.size()};
}

std::optional<Written> writeSmallFile(const QString& path, const QByteArray& bytes, QString* problem)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        *problem = QString("cannot write %1: %2").arg(path, out.errorString());
        return std::nullopt;
    }
    return Written{QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(), bytes.size()};
}

QJsonObject signedFile(const QString& url, const Written& file, const QByteArray& signature)
{
    return {{"url", url},
            {"sha256", QString::fromLatin1(file.sha256Hex)},
            {"size", file.size},
            {"signature", QString::fromLatin1(signature.toBase64())}};
}

// Deltas of an earlier publication of this version that this one did not
// write again: no manifest names them any more.
void removeStaleDeltas(const QString& packages, const QString& version, const QStringList& written)
{
    QDir folder(packages);
    for (const QString& name : folder.entryList({"launcher-" + version + "-from-*.zip"}, QDir::Files)) {
        if (!written.contains(name))
            folder.remove(name);
    }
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

QByteArray UpdatePublisher::filesStatement(const QString& version, const QByteArray& sha256Hex, qint64 size)
{
    return "brimvale-files\n" + version.toUtf8() + '\n' + sha256Hex + '\n' + QByteArray::number(size) + '\n';
}

QByteArray UpdatePublisher::deltaStatement(const QString& version, const QString& from,
                                           const QByteArray& sha256Hex, qint64 size)
{
    return "brimvale-delta\n" + version.toUtf8() + '\n' + from.toUtf8() + '\n' + sha256Hex + '\n' +
           QByteArray::number(size) + '\n';
}

std::optional<Published> UpdatePublisher::publish(const SigningKey& key, const Publication& publication,
                                                  QString* problem)
{
    const QString& version = publication.version;
    if (!isValidVersion(version)) {
        *problem =
            QString("version \"%1\" must be digits and full stops with at least one digit").arg(version);
        return std::nullopt;
    }
    const QUrl base(publication.baseUrl);
    if (!base.isValid() || base.scheme() != "https" || base.host().isEmpty()) {
        *problem = "--base-url must be an https origin, e.g. https://127.0.0.1:8443";
        return std::nullopt;
    }
    // All that can refuse the publication is read before the first write.
    const QString packages = publication.dataDir + "/updates/packages";
    const auto files = listPackage(publication.packageFile, problem);
    if (!files)
        return std::nullopt;
    const auto earlier = earlierReleases(packages, version, kDeltaBases, problem);
    if (!earlier)
        return std::nullopt;
    if (!QDir().mkpath(packages)) {
        *problem = "cannot create " + packages;
        return std::nullopt;
    }

    QString origin = publication.baseUrl;
    while (origin.endsWith('/'))
        origin.chop(1);
    const QString served = origin + "/launcher/packages/";
    const QString name = "launcher-" + version + ".zip";
    const QString packageFile = packages + '/' + name;
    const auto copied = copyAndHash(publication.packageFile, packageFile, problem);
    if (!copied)
        return std::nullopt;
    const QString listName = fileListName(version);
    const auto list = writeSmallFile(packages + '/' + listName, fileListJson(version, *files), problem);
    if (!list)
        return std::nullopt;

    Published published{publication.dataDir + "/updates/version.json", copied->size, {}};
    QJsonArray deltas;
    QStringList deltaNames;
    for (const EarlierRelease& release : *earlier) {
        const FileList changed = changedFiles(*files, release.files);
        const QString deltaName = QString("launcher-%1-from-%2.zip").arg(version, release.version);
        const QString deltaFile = packages + '/' + deltaName;
        if (!writeDelta(packageFile, changed, deltaFile, problem))
            return std::nullopt;
        const auto delta = hashFile(deltaFile, problem);
        if (!delta)
            return std::nullopt;
        // Not smaller: the full package serves a launcher better.
        if (delta->size >= copied->size) {
            QFile::remove(deltaFile);
            continue;
        }
        QJsonObject entry =
            signedFile(served + deltaName, *delta,
                       key.sign(deltaStatement(version, release.version, delta->sha256Hex, delta->size)));
        entry.insert("from", release.version);
        deltas.append(entry);
        deltaNames.append(deltaName);
        published.deltas.append({release.version, changed.size(), delta->size});
    }

    QJsonObject manifest =
        signedFile(served + name, *copied, key.sign(statement(version, copied->sha256Hex, copied->size)));
    manifest.insert("version", version);
    manifest.insert("files", signedFile(served + listName, *list,
                                        key.sign(filesStatement(version, list->sha256Hex, list->size))));
    manifest.insert("deltas", deltas);
    // Written whole or not at all: a running devserver may serve it any moment.
    QSaveFile out(published.manifestFile);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(QJsonDocument(manifest).toJson(QJsonDocument::Indented)) < 0 || !out.commit()) {
        *problem = QString("cannot write %1: %2").arg(published.manifestFile, out.errorString());
        return std::nullopt;
    }
    removeStaleDeltas(packages, version, deltaNames);
    return published;
}

} // namespace brimvale::devserver
