#include "update/pending_swap.h"

#include "core/fs_path.h"
#include "platform/platform.h"
#include "update/install_paths.h"
#include "update/installer.h"
#include "update/swap_script.h"
#include "update/update_record.h"
#include "update/update_run_lock.h"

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

// Removes what no swap will use any more: the work folder, the package and
// the script's own files, the script itself last when asked (as the script
// does), so that this clean-up, cut short too, is taken up again next time.
// Links are removed, never followed.
void removeLeftovers(InstallLayout layout, bool withScript)
{
    std::error_code ignored;
    std::filesystem::remove_all(fsPath(layout.workFolder), ignored);
    QStringList files = layout.scriptLeftovers();
    files << layout.packageFile;
    if (withScript)
        files << layout.scriptFile;
    for (const QString& file : files)
        std::filesystem::remove(fsPath(file), ignored);
}

} // namespace

QCoro::Task<PendingSwap> settlePendingSwap(InstallTarget target, StatusCallback onStatus)
{
    const InstallLayout layout = InstallLayout::forExecutable(target.executablePath);
    if (scriptRunning(layout.scriptFile)) {
        // Running on a half-copied installation, or starting a second copy of
        // the swap, would undo it: wait for the script to end.
        onStatus(QString::fromUtf8("⏳ Идёт установка обновления, ждём её завершения..."));
        while (scriptRunning(layout.scriptFile))
            co_await QCoro::sleepFor(std::chrono::milliseconds(200));
        // The script started the new launcher itself; this one is the old image.
        if (platform::executableReplaced()) {
            onStatus(QString::fromUtf8("✅ Обновление установлено, новый лаунчер уже запущен."));
            co_return PendingSwap::HandedOver;
        }
    }

    const SwapRecord record = readSwapRecord(layout.recordFile);
    if (record.kind == SwapRecord::Kind::Failed) {
        // The script has just tried for a while and restarted us; trying again
        // at once would only repeat that. The next start completes the swap.
        onStatus(failureText(record));
        QFile::remove(layout.recordFile);
        co_return PendingSwap::Failed;
    }
    if (!QFileInfo::exists(layout.scriptFile)) {
        // No swap was handed over: an installation that was cut short left a
        // package or half a work folder, which nothing would ever remove when
        // no update is offered again. Off the UI thread: the folder may be big.
        co_await QtConcurrent::run(removeLeftovers, layout, false);
        co_return PendingSwap::None;
    }
    if (!QFileInfo(layout.workFolder).isDir()) {
        // The script removes the work folder, the package, its own files and
        // itself, in this order, after a whole copy: only its clean-up was
        // cut short. A list of modes left behind would mislead the next swap.
        co_await QtConcurrent::run(removeLeftovers, layout, true);
        co_return PendingSwap::None;
    }
    // Run again, the script ends every launcher process as a new swap would:
    // not while another update run of the user holds the lock.
    UpdateRunLock lock;
    if (!lock.tryTake()) {
        onStatus(UpdateRunLock::heldElsewhereText());
        co_return PendingSwap::Failed;
    }
    // The script only ever copies a whole work folder (it is written after the
    // last entry is unpacked), so running it again completes the swap. Even
    // with a success line in the record: that may be an earlier update's, and
    // a second run of a finished copy changes nothing.
    onStatus(QString::fromUtf8("♻️ Завершаем прерванное обновление..."));
    try {
        target.startScript(layout.scriptFile);
    } catch (const std::exception& error) {
        onStatus(installFailedText(QString::fromUtf8(error.what())));
        co_return PendingSwap::None;
    }
    co_return PendingSwap::HandedOver;
}

} // namespace brimvale::update
