/*
 * Decides whether a delta package is worth using and builds the work folder from it.
 * buildFromDelta() works strictly in order: both signatures, the file list, the package download,
 * its check, the unpacking, and the completion from the installed files. Each step relies on the
 * ones before, and the first problem ends the run with its text. Checking, unpacking and
 * assembling run on pool threads while the coroutine waits.
 */
#include "update/delta_install.h"

#include "core/config.h"
#include "net/http_client.h"
#include "update/package_download.h"
#include "update/package_verification.h"
#include "update/release_files.h"
#include "update/work_folder.h"

#include <QCryptographicHash>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <exception>

namespace brimvale::update {
namespace {

// "0,6 МБ": what a player reads, with a decimal comma.
QString megabytes(qint64 bytes)
{
    // QString::number() writes a dot whatever the locale, hence the replacement; 1572864 bytes
    // give "1,5 МБ".
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1).replace(u'.', u',') +
           QString::fromUtf8(" МБ");
}

std::optional<ReleaseFiles> checkedFileList(const QByteArray& bytes, const Manifest& manifest,
                                            QString* problem)
{
    // The size is compared first, so a wrong length skips the hash. toHex() writes lower case, so
    // the manifest's digest has to be lower case too. Nothing is parsed before both match.
    if (bytes.size() != manifest.files->size ||
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() !=
            manifest.files->sha256.toLatin1()) {
        *problem = QString::fromUtf8("список файлов не совпадает с подписанным");
        return std::nullopt;
    }
    return parseReleaseFiles(bytes, manifest.version, problem);
}

// The manifest comes by value, so it stays valid while the coroutine is suspended; problem must
// live until the task ends, and manifest.files must be set.
QCoro::Task<std::optional<ReleaseFiles>> fetchFileList(Manifest manifest, QString* problem)
{
    net::Response answer;
    try {
        // The task first, then the wait: GCC 12 destroys temporaries of a
        // co_await expression twice.
        QCoro::Task<net::Response> request =
            net::get(QUrl(manifest.files->url), {}, net::fileListLimits(manifest.files->size));
        answer = co_await std::move(request);
    } catch (const std::exception& error) {
        *problem = QString::fromUtf8("список файлов не скачан: ") + QString::fromUtf8(error.what());
        co_return std::nullopt;
    }
    if (answer.status != 200) {
        *problem = QString::fromUtf8("список файлов не скачан: HTTP %1").arg(answer.status);
        co_return std::nullopt;
    }
    co_return checkedFileList(answer.body, manifest, problem);
}

} // namespace

const DeltaOffer* usableDelta(const Manifest& manifest, const QString& runningVersion)
{
    if (!manifest.files || runningVersion.isEmpty() || manifest.size <= 0)
        return nullptr;
    // The first match wins. The answer points into manifest.deltas, so it is good only while that
    // manifest lives unchanged.
    for (const DeltaOffer& delta : manifest.deltas) {
        // Multiplying avoids the rounding of a division: for a package of 1000 bytes a delta of
        // 700 passes (70000 <= 70000) and one of 701 does not.
        if (delta.from == runningVersion && delta.file.size >= 0 &&
            delta.file.size * 100 <= manifest.size * deltaSharePercent)
            return &delta;
    }
    return nullptr;
}

// Needs manifest.files to be set, which a non-null answer of usableDelta() guarantees for the same
// manifest.
QCoro::Task<std::optional<QString>> buildFromDelta(Manifest manifest, DeltaOffer delta, InstallLayout layout,
                                                   StatusCallback onStatus, ProgressCallback onProgress)
{
    const QByteArray key = config::updatePublicKey();
    // Both signatures are checked before anything is fetched, as the sizes and hashes compared
    // below come from these entries.
    if (const auto problem =
            signedFileProblem(filesStatement(manifest.version, *manifest.files), *manifest.files, key))
        co_return QString::fromUtf8("список файлов: ") + *problem;
    if (const auto problem =
            signedFileProblem(deltaStatement(manifest.version, delta.from, delta.file), delta.file, key))
        co_return QString::fromUtf8("пакет изменений: ") + *problem;

    QString problem;
    QCoro::Task<std::optional<ReleaseFiles>> listing = fetchFileList(manifest, &problem);
    const std::optional<ReleaseFiles> release = co_await std::move(listing);
    if (!release)
        co_return problem;

    // The arg() with four texts fills the places in one pass, so a "%1" inside the path is not
    // taken for a place.
    onStatus(
        QString::fromUtf8(
            "⬇️ Скачиваем только изменения от версии %1 (%2 из %3 полного пакета) в: %4")
            .arg(delta.from, megabytes(delta.file.size), megabytes(manifest.size), layout.packageFile));
    // Lives in the coroutine's frame, so the pointer given to the download stays valid across the
    // wait; the check then gets a copy.
    WrittenPackage written;
    QCoro::Task<DownloadOutcome> download =
        downloadPackage(PackageRequest{delta.file.url, layout.packageFile, delta.file.size, manifest.version,
                                       delta.file.sha256},
                        onStatus, onProgress, &written);
    const DownloadOutcome downloaded = co_await std::move(download);
    if (downloaded == DownloadOutcome::Oversized)
        co_return QString::fromUtf8("пакет изменений больше подписанного размера");
    if (downloaded == DownloadOutcome::Failed)
        co_return QString::fromUtf8("пакет изменений не скачан");
    QFuture<std::optional<QString>> checking = QtConcurrent::run(downloadedFileProblem, layout.packageFile,
                                                                 delta.file.size, delta.file.sha256, written);
    if (const std::optional<QString> wrong = co_await checking)
        co_return QString::fromUtf8("пакет изменений: ") + *wrong;

    onStatus(QString::fromUtf8("📦 Распаковка ZIP..."));
    QFuture<std::optional<QString>> unpacking =
        QtConcurrent::run(unpackIntoWorkFolder, layout, layout.packageFile);
    if (const std::optional<QString> failed = co_await unpacking)
        co_return QString::fromUtf8("пакет изменений не распакован: ") + *failed;
    onStatus(
        QString::fromUtf8(
            "🧩 Собираем версию %1 из изменений и установленных файлов...")
            .arg(manifest.version));
    // run() copies the list and the paths for the worker. Its answer is that of the whole build.
    QFuture<std::optional<QString>> assembling =
        QtConcurrent::run(completeWorkFolder, *release, layout.installFolder, layout.workFolder);
    co_return co_await assembling;
}

} // namespace brimvale::update
