#include "update/installer.h"

#include "core/config.h"
#include "core/fs_path.h"
#include "core/safe_file.h"
#include "platform/platform.h"
#include "update/delta_install.h"
#include "update/install_paths.h"
#include "update/package_download.h"
#include "update/package_verification.h"
#include "update/previous_release.h"
#include "update/swap_script.h"
#include "update/update_record.h"
#include "update/update_run_lock.h"
#include "update/version.h"
#include "update/work_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace brimvale::update {
namespace {

// Ends the installation; its text follows "❌ Ошибка при обновлении: ".
[[noreturn]] void fail(const QString& reason)
{
    throw std::runtime_error(reason.toStdString());
}

// The checks and the work on other threads answer why they failed.
void failIf(const std::optional<QString>& problem)
{
    if (problem)
        fail(*problem);
}

// The whole package into the work folder; false when the download failed
// (reported), throws for the other failures.
QCoro::Task<bool> downloadAndUnpack(Manifest manifest, InstallLayout layout, StatusCallback onStatus,
                                    ProgressCallback onProgress)
{
    onStatus(QString::fromUtf8("⬇️ Скачиваем ZIP в: ") + layout.packageFile);
    WrittenPackage written;
    // The task first, then the wait: GCC 12 destroys temporaries of a
    // co_await expression twice.
    QCoro::Task<DownloadOutcome> download = downloadPackage(
        PackageRequest{manifest.url, layout.packageFile, manifest.size, manifest.version, manifest.sha256},
        onStatus, onProgress, &written);
    const DownloadOutcome downloaded = co_await std::move(download);
    if (downloaded == DownloadOutcome::Oversized)
        fail(QString::fromUtf8("пакет больше заявленного в манифесте размера (%1 байт)").arg(manifest.size));
    if (downloaded == DownloadOutcome::Failed) {
        onStatus(QString::fromUtf8("❌ Ошибка при скачивании."));
        co_return false;
    }
    QFuture<std::optional<QString>> checking =
        QtConcurrent::run(downloadedFileProblem, layout.packageFile, manifest.size, manifest.sha256, written);
    failIf(co_await checking);
    onStatus(QString::fromUtf8("📦 Распаковка ZIP..."));
    QFuture<std::optional<QString>> unpacking =
        QtConcurrent::run(unpackIntoWorkFolder, layout, layout.packageFile);
    failIf(co_await unpacking);
    co_return true;
}

QCoro::Task<bool> runInstallation(InstallTarget target, Manifest manifest, StatusCallback onStatus,
                                  ProgressCallback onProgress)
{
    // Nothing is fetched, let alone run, unless the publisher's key vouches for it.
    failIf(signatureProblem(manifest, config::updatePublicKey()));

    const InstallLayout layout = InstallLayout::forExecutable(target.executablePath);
    if (!QDir().mkpath(layout.updateFolder))
        fail(QString::fromUtf8("не удалось создать папку ") + layout.updateFolder);
    // Only what changed, when the publisher offers it from this version;
    // whatever goes wrong on that road, the whole package is still there.
    bool assembled = false;
    if (const DeltaOffer* delta = usableDelta(manifest, target.version)) {
        QCoro::Task<std::optional<QString>> building =
            buildFromDelta(manifest, *delta, layout, onStatus, onProgress);
        const std::optional<QString> problem = co_await std::move(building);
        assembled = !problem;
        if (problem)
            onStatus(
                QString::fromUtf8(
                    "↪️ Обновление только изменений не удалось (%1): скачиваем полный пакет.")
                    .arg(*problem));
    }
    if (!assembled) {
        QCoro::Task<bool> unpacking = downloadAndUnpack(manifest, layout, onStatus, onProgress);
        if (!co_await std::move(unpacking))
            co_return false;
    }

    const std::optional<QString> packaged = getExtractedVersion(layout.workFolder, onStatus);
    if (packaged && *packaged == manifest.version)
        onStatus(QString::fromUtf8("✅ Версия в архиве соответствует манифесту: ") + *packaged);

    // What the package replaces is kept until the new launcher confirms its
    // start; without a whole copy nothing is swapped.
    failIf(co_await QtConcurrent::run(keepPreviousRelease, layout, target.version, manifest.version));
    const std::optional<KeptRelease> kept = readKeptRelease(layout);
    if (!kept)
        fail(QString::fromUtf8("не удалось сохранить текущую версию для отката"));
    writeSwapScript(layout.scriptFile, swapScriptText(layout.exeFileName, manifest.version, layout.workFolder,
                                                      layout.installFolder, kept->plan()));
    onStatus(QString::fromUtf8("🚀 Запускаем swap-скрипт: ") + layout.scriptFile);
    onStatus(QString::fromUtf8("📝 Новая версия: ") + manifest.version);
    saveUpdateInfo(layout.recordFile, manifest.version);
    target.startScript(layout.scriptFile);
    co_return true;
}

} // namespace

InstallTarget InstallTarget::running()
{
    InstallTarget target;
    target.executablePath = executableFilePath();
    try {
        target.version = stripBuildSuffix(QString::fromStdString(platform::productVersion()));
    } catch (const std::exception&) {
        // The update check reports an unreadable version itself.
    }
    const QString exeFileName = InstallLayout::forExecutable(target.executablePath).exeFileName;
    target.startScript = [exeFileName](const QString& scriptFile) {
        platform::startCommandScript(fsPath(scriptFile),
                                     {{swapExeVariable, exeFileName.toStdString()},
                                      {swapPidVariable, std::to_string(platform::currentProcessId())}});
    };
    return target;
}

void writeSwapScript(const QString& path, const QString& text)
{
    // Whole on the device before anything can run it; a script that could
    // not be written is never started, and an earlier one stays as it was.
    const QByteArray bytes =
        QByteArray::fromStdString(platform::encodeForCommandScript(text.toUtf8().toStdString()));
    saveFile(path, bytes);
}

QString installFailedText(const QString& reason)
{
    return QString::fromUtf8("❌ Ошибка при обновлении: ") + reason;
}

QCoro::Task<bool> installUpdate(Manifest manifest, StatusCallback onStatus, ProgressCallback onProgress)
{
    // The executable's own path is the first step under the guard too.
    InstallTarget target;
    QString failure;
    try {
        target = InstallTarget::running();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!failure.isEmpty()) {
        onStatus(installFailedText(failure));
        co_return false;
    }
    co_return co_await installUpdate(std::move(target), std::move(manifest), std::move(onStatus),
                                     std::move(onProgress));
}

QCoro::Task<bool> installUpdate(InstallTarget target, Manifest manifest, StatusCallback onStatus,
                                ProgressCallback onProgress)
{
    // Held until the script runs or the run fails; the update folder stays
    // untouched while another run holds it.
    UpdateRunLock lock;
    if (!lock.tryTake()) {
        onStatus(UpdateRunLock::heldElsewhereText());
        co_return false;
    }
    QString failure;
    try {
        co_return co_await runInstallation(std::move(target), std::move(manifest), onStatus,
                                           std::move(onProgress));
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    onStatus(installFailedText(failure));
    co_return false;
}

std::optional<QString> getExtractedVersion(const QString& workFolder, const StatusCallback& onStatus)
{
    QFile marker(joinPath(workFolder, QString::fromUtf8("version.txt")));
    if (!marker.exists())
        return std::nullopt;
    const QString unreadable = QString::fromUtf8(
        "⚠️ Не удалось прочитать версию из распакованных "
        "файлов: ");
    if (!marker.open(QIODevice::ReadOnly)) {
        onStatus(unreadable + marker.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = marker.readAll();
    if (marker.error() != QFileDevice::NoError) {
        onStatus(unreadable + marker.errorString());
        return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        onStatus(unreadable + QString::fromUtf8("the file is not valid UTF-8"));
        return std::nullopt;
    }
    return text;
}

QString swapScriptText(const QString& exeFileName, const QString& version, const QString& workFolder,
                       const QString& installFolder, const SwapPlan& plan)
{
#ifdef Q_OS_WIN
    const std::string text = makeSwapScript(exeFileName.toStdString(), version.toStdString(),
                                            workFolder.toStdString(), installFolder.toStdString(), plan);
#else
    const std::string text = makePosixSwapScript(exeFileName.toStdString(), version.toStdString(),
                                                 workFolder.toStdString(), installFolder.toStdString(), plan);
#endif
    return QString::fromStdString(text);
}

} // namespace brimvale::update
