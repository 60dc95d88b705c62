#include "update/installer.h"

#include "core/config.h"
#include "core/fs_path.h"
#include "core/safe_file.h"
#include "platform/platform.h"
#include "update/install_paths.h"
#include "update/package_download.h"
#include "update/package_verification.h"
#include "update/previous_release.h"
#include "update/swap_script.h"
#include "update/update_record.h"
#include "update/update_run_lock.h"
#include "update/version.h"
#include "update/zip_extractor.h"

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

// Whatever an earlier run left goes, links included (they are removed, never
// followed), so the folder holds only this package's entries afterwards.
std::optional<QString> recreateFolder(const QString& path)
{
    std::error_code error;
    std::filesystem::remove_all(fsPath(path), error);
    if (!error)
        std::filesystem::create_directories(fsPath(path), error);
    if (error)
        return path + QString::fromUtf8(": ") + QString::fromLocal8Bit(error.message().c_str());
    return std::nullopt;
}

// Off the UI thread: when the file changed after the download, the check
// reads the whole package again.
std::optional<QString> checkPackage(QString path, qint64 size, QString sha256, WrittenPackage written)
{
    return downloadedPackageProblem(path, size, sha256, written.bytes, written.sha256, written.stamp);
}

std::optional<QString> unpack(QString archive, QString folder)
{
    bool writeFailed = false;
    std::optional<QString> problem = ZipExtractor::extract(archive, folder, &writeFailed);
    // Half a work folder is of no use, and on a full disk it is what keeps
    // the disk full. A damaged archive leaves what it unpacked, as before.
    if (problem && writeFailed) {
        std::error_code ignored;
        std::filesystem::remove_all(fsPath(folder), ignored);
    }
    return problem;
}

QCoro::Task<bool> runInstallation(InstallTarget target, Manifest manifest, StatusCallback onStatus,
                                  ProgressCallback onProgress)
{
    // Nothing is fetched, let alone run, unless the publisher's key vouches for it.
    failIf(signatureProblem(manifest, config::updatePublicKey()));

    const InstallLayout layout = InstallLayout::forExecutable(target.executablePath);
    if (!QDir().mkpath(layout.updateFolder))
        fail(QString::fromUtf8("не удалось создать папку ") + layout.updateFolder);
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
    failIf(co_await QtConcurrent::run(checkPackage, layout.packageFile, manifest.size, manifest.sha256,
                                      written));

    // A script on disk stands for a whole work folder (see pending_swap.h):
    // an earlier one goes before the folder is emptied.
    // The files an earlier script keeps beside itself (a staged launcher, the
    // noted modes) describe its work folder and go with it.
    for (const QString& file : QStringList{layout.scriptFile} + layout.scriptLeftovers()) {
        if (QFileInfo::exists(file) && !QFile::remove(file))
            fail(file + QString::fromUtf8(": не удалось удалить"));
    }
    failIf(co_await QtConcurrent::run(recreateFolder, layout.workFolder));
    onStatus(QString::fromUtf8("📦 Распаковка ZIP..."));
    failIf(co_await QtConcurrent::run(unpack, layout.packageFile, layout.workFolder));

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
