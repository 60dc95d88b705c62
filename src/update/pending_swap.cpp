#include "update/pending_swap.h"

#include "core/fs_path.h"
#include "platform/platform.h"
#include "update/install_paths.h"
#include "update/installer.h"
#include "update/previous_release.h"
#include "update/swap_script.h"
#include "update/update_record.h"
#include "update/update_run_lock.h"
#include "update/version.h"

#include <QDeadlineTimer>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <filesystem>

namespace brimvale::update {
namespace {

bool scriptRunning(const QString& script)
{
    return platform::commandScriptRunning(fsPath(script));
}

QString failureText(const SwapRecord& record)
{
    const QString reason = record.reason == QString::fromUtf8(swapLauncherCopyFailed)
                               ? QString::fromUtf8("не удалось заменить файл лаунчера")
                               : QString::fromUtf8("не удалось скопировать файлы");
    return QString::fromUtf8("❌ Обновление до ") + record.version + QString::fromUtf8(" не установлено: ") +
           reason + QString::fromUtf8(". Повторим при следующем запуске.");
}

bool newer(const QString& version, const QString& than)
{
    return than.isEmpty() || packVersion(version) > packVersion(than);
}

QCoro::Task<> removeLeftovers(const InstallLayout& layout)
{
    // Off the UI thread: the folders may be big.
    co_await QtConcurrent::run(removeSwapLeftovers, layout, true);
}

} // namespace

// The rollback status around its version, so that it can be told by its parts.
constexpr char rolledBackHead[] = "↩️ Версия ";
constexpr char rolledBackTail[] =
    " не запустилась: восстановлена предыдущая версия. Эта версия больше не будет "
    "устанавливаться на этом компьютере.";

QString rolledBackText(const QString& version)
{
    return QString::fromUtf8(rolledBackHead) + version + QString::fromUtf8(rolledBackTail);
}

bool isRolledBackText(const QString& status)
{
    return status.startsWith(QString::fromUtf8(rolledBackHead)) &&
           status.endsWith(QString::fromUtf8(rolledBackTail));
}

QCoro::Task<PendingSwap> settlePendingSwap(InstallTarget target, StatusCallback onStatus)
{
    const InstallLayout layout = InstallLayout::forExecutable(target.executablePath);
    if (scriptRunning(layout.scriptFile)) {
        // Running on a half-copied installation, or starting a second copy of
        // the swap, would undo it: wait for the script to end.
        onStatus(QString::fromUtf8("⏳ Идёт установка обновления, ждём её завершения..."));
        const QDeadlineTimer deadline(target.runningSwapWait);
        while (scriptRunning(layout.scriptFile) && !deadline.hasExpired())
            co_await QCoro::sleepFor(std::chrono::milliseconds(200));
        if (scriptRunning(layout.scriptFile)) {
            onStatus(QString::fromUtf8("⚠️ Файл ") + layout.scriptFile +
                     QString::fromUtf8(" занят другой программой: в этот раз обновление пропущено."));
            co_return PendingSwap::Failed;
        }
        // The script started the new launcher itself; this one is the old image.
        if (platform::executableReplaced()) {
            onStatus(QString::fromUtf8("✅ Обновление установлено, новый лаунчер уже запущен."));
            co_return PendingSwap::HandedOver;
        }
    }

    const std::optional<KeptRelease> kept = readKeptRelease(layout);
    const SwapRecord record = readSwapRecord(layout.recordFile);
    if (record.kind == SwapRecord::Kind::Failed && record.reason == QString::fromUtf8(swapRolledBack)) {
        // Said once; the version stays refused until another one is offered.
        onStatus(rolledBackText(record.version));
        refuseVersion(layout, record.version);
        QFile::remove(layout.recordFile);
        co_await removeLeftovers(layout);
        co_return PendingSwap::None;
    }
    const std::optional<QString> rollback = interruptedRollback(layout);
    const bool swapWaits = kept && QFileInfo(layout.workFolder).isDir() && !rollback;
    if (record.kind == SwapRecord::Kind::Failed && swapWaits) {
        // The script has just tried for a while, put the kept files back and
        // restarted us; trying again at once would only repeat that. The
        // next start completes the swap. A failure line with no swap left
        // to complete is an old one, and changes nothing.
        onStatus(failureText(record));
        QFile::remove(layout.recordFile);
        co_return PendingSwap::Failed;
    }
    if (!kept) {
        // No swap that could be completed or undone: an installation cut
        // short left a package or half a work folder, or a script's clean-up
        // was cut short. Nothing would ever remove them otherwise.
        co_await removeLeftovers(layout);
        co_return PendingSwap::None;
    }
    if (swapConfirmed(layout) || (!rollback && kept->to == target.version)) {
        // The new launcher has started: what was kept for a rollback goes.
        co_await removeLeftovers(layout);
        co_return PendingSwap::None;
    }
    if (!rollback && (!QFileInfo(layout.workFolder).isDir() || !newer(kept->to, target.version))) {
        // Nothing to complete, or this installation is already as new (a
        // newer build installed by hand): an older swap must not replace it.
        co_await removeLeftovers(layout);
        co_return PendingSwap::None;
    }
    // Run again, the script ends every launcher process as a new swap would:
    // not while another update run of the user holds the lock.
    UpdateRunLock lock;
    if (!lock.tryTake()) {
        onStatus(UpdateRunLock::heldElsewhereText());
        co_return PendingSwap::Failed;
    }
    // Written afresh with this installation's paths (it may have been moved
    // since), from the work folder and the kept files, which both stay whole.
    SwapPlan plan = kept->plan();
    if (rollback)
        plan.resumeRollback = rollback->toStdString();
    onStatus(rollback ? QString::fromUtf8("↩️ Завершаем откат обновления...")
                      : QString::fromUtf8(
                            "♻️ Завершаем прерванное обновление..."));
    try {
        writeSwapScript(layout.scriptFile, swapScriptText(layout.exeFileName, kept->to, layout.workFolder,
                                                          layout.installFolder, plan));
        target.startScript(layout.scriptFile);
    } catch (const std::exception& error) {
        onStatus(installFailedText(QString::fromUtf8(error.what())));
        co_return PendingSwap::None;
    }
    co_return PendingSwap::HandedOver;
}

} // namespace brimvale::update
