#include "update/update_service.h"

#include "core/config.h"
#include "net/http_client.h"
#include "net/request_limits.h"
#include "net/text_decoding.h"
#include "platform/platform.h"
#include "update/install_paths.h"
#include "update/installer.h"
#include "update/package_download.h"
#include "update/pending_swap.h"
#include "update/previous_release.h"
#include "update/swap_script.h"
#include "update/update_record.h"
#include "update/version.h"

#include <QUrl>

#include <chrono>
#include <utility>

namespace brimvale::update {

bool UpdateService::_isUpdating = false;

namespace {
// How long after an installation its version is not installed again when
// the launcher it brought reports another version: long enough for the
// restart, short enough that a fixed package is taken the same day.
constexpr std::chrono::minutes reinstallPause{10};

bool installedMomentsAgo(const QString& version)
{
    try {
        return installedRecently(updateRecordPath(), version, reinstallPause);
    } catch (const std::exception&) {
        return false; // no own path: the installation reports that itself
    }
}

// A version that a rollback put back on this machine stays refused until
// the manifest offers another one; then the refusal is forgotten.
bool refusedHere(const QString& version)
{
    try {
        const InstallLayout layout = InstallLayout::forExecutable(executableFilePath());
        const std::optional<QString> refused = refusedVersion(layout);
        if (refused && *refused != version)
            forgetRefusedVersion(layout);
        return refused == version;
    } catch (const std::exception&) {
        return false;
    }
}

QString skippedReinstallText(const QString& offered, const QString& local)
{
    return QString::fromUtf8("⚠️ Версия ") + offered +
           QString::fromUtf8(" только что установлена, но лаунчер сообщает версию ") + local +
           QString::fromUtf8(". Повторная установка пропущена.");
}

// A swap left by an earlier start comes first: the check would otherwise run
// on a half-copied installation, or find nothing to do with one.
QCoro::Task<PendingSwap> settleEarlierSwap(StatusCallback onStatus)
{
    std::optional<InstallTarget> target;
    try {
        target = InstallTarget::running();
    } catch (const std::exception&) {
        // Without its own path the launcher cannot find the swap either; the
        // installation reports that failure should it come to one.
    }
    if (!target)
        co_return PendingSwap::None;
    co_return co_await settlePendingSwap(std::move(*target), std::move(onStatus));
}
} // namespace

void UpdateService::initialize()
{
    // Nothing may stop the start: a record that cannot be found is simply
    // not read.
    try {
        loadUpdateInfo(updateRecordPath());
    } catch (...) {
    }
}

void UpdateService::confirmStart()
{
    try {
        confirmPendingSwap(InstallLayout::forExecutable(executableFilePath()), _localVersion(),
                           qEnvironmentVariableIsSet(swapConfirmVariable));
    } catch (...) {
        // Without its own path or version there is no swap of its own to confirm.
    }
}

bool UpdateService::isUpdating()
{
    return _isUpdating;
}

UpdateService::UpdatingForTesting::UpdatingForTesting() : m_before(std::exchange(_isUpdating, true)) {}

UpdateService::UpdatingForTesting::~UpdatingForTesting()
{
    _isUpdating = m_before;
}

QString UpdateService::_localVersion()
{
    static const QString version = stripBuildSuffix(QString::fromStdString(platform::productVersion()));
    return version;
}

bool UpdateService::_isNewer(const QString& serverVersion, const QString& localVersion)
{
    return packVersion(serverVersion) > packVersion(localVersion);
}

QCoro::Task<std::optional<Manifest>> UpdateService::_fetchManifest()
{
    try {
        const QUrl url(config::updateBaseUrl() + QString::fromUtf8("/launcher/version.json"));
        const net::Response response = co_await net::get(url, {}, net::manifestLimits());
        if (response.status != 200)
            co_return std::nullopt;
        const QString text = net::decodeBody(response.contentType, response.body);
        co_return parseManifest(text.toUtf8());
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<bool> UpdateService::_download(QString url, QString path, StatusCallback onStatus,
                                           ProgressCallback onProgress)
{
    // The task first, then the wait: GCC 12 destroys temporaries of a
    // co_await expression twice.
    QCoro::Task<DownloadOutcome> download = downloadPackage(
        PackageRequest{std::move(url), std::move(path), -1}, std::move(onStatus), std::move(onProgress));
    const DownloadOutcome outcome = co_await std::move(download);
    co_return outcome == DownloadOutcome::Done;
}

QCoro::Task<bool> UpdateService::checkAndUpdate(StatusCallback onStatus, ProgressCallback onProgress)
{
    if (_isUpdating) {
        onStatus(QString::fromUtf8("⚠️ Обновление уже выполняется..."));
        co_return false;
    }
    switch (co_await settleEarlierSwap(onStatus)) {
    case PendingSwap::HandedOver:
        _isUpdating = true;
        co_return true;
    case PendingSwap::Failed:
        co_return false;
    case PendingSwap::None:
        break;
    }
    onStatus(QString::fromUtf8("Проверка обновлений..."));
    const std::optional<Manifest> manifest = co_await _fetchManifest();
    if (!manifest) {
        onStatus(QString::fromUtf8("❌ Не удалось получить манифест обновления."));
        co_return false;
    }
    const QString local = _localVersion();
    onStatus(QString::fromUtf8("Локальная версия: ") + local + QString::fromUtf8(", серверная: ") +
             manifest->version);
    if (!_isNewer(manifest->version, local)) {
        onStatus(QString::fromUtf8("✅ Обновление не требуется."));
        co_return false;
    }
    if (refusedHere(manifest->version)) {
        onStatus(
            QString::fromUtf8("⚠️ Версия ") + manifest->version +
            QString::fromUtf8(" не запустилась на этом компьютере и была отменена: обновление пропущено."));
        co_return false;
    }
    // A package whose launcher reports a lower version than the manifest
    // (an operator's mistake) would otherwise be installed at every start.
    if (installedMomentsAgo(manifest->version)) {
        onStatus(skippedReinstallText(manifest->version, local));
        co_return false;
    }
    _isUpdating = true;
    const bool installed = co_await installUpdate(*manifest, onStatus, onProgress);
    if (!installed)
        _isUpdating = false;
    co_return installed;
}

} // namespace brimvale::update
