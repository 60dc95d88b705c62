// brimvale-update-bench ORIGIN FOLDER: the start screen runs a real
// installation from the update origin into FOLDER (the swap script is not
// started) and the figures of each phase are printed as name=value lines:
// time, peak resident memory above the idle launcher, and the longest gap
// between two turns of the UI thread's event loop. whole_seconds runs from
// the manifest request to the swap script's start.
#include "app/initial_screen.h"
#include "app/navigator.h"
#include "core/config.h"
#include "process_memory.h"
#include "update/installer.h"
#include "update/update_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace brimvale;
using bench::ProcessMemory;

namespace {

// The longest time between two ticks of a fast timer on the UI thread.
class StallMonitor final : public QObject {
public:
    StallMonitor()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(2);
        connect(&m_timer, &QTimer::timeout, this, [this] { m_longest = qMax(m_longest, m_clock.restart()); });
        m_clock.start();
        m_timer.start();
    }
    qint64 takeLongest()
    {
        const qint64 longest = m_longest;
        m_longest = 0;
        return longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

void print(const char* name, double value)
{
    std::printf("%s=%.3f\n", name, value);
    std::fflush(stdout);
}

double mib(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

struct Phases {
    QElapsedTimer clock;
    qint64 idle = 0;
    qint64 lastProgress = 0;
    qint64 bytes = 0;
    qint64 unpackStart = 0;
    qint64 downloadStart = 0;
    StallMonitor* stalls = nullptr;

    void begin(StallMonitor* monitor)
    {
        stalls = monitor;
        ProcessMemory::resetPeak();
        idle = ProcessMemory::residentBytes();
        stalls->takeLongest();
        clock.start();
    }
    void progress(const update::UpdateProgress& report)
    {
        lastProgress = clock.elapsed();
        bytes = report.received;
    }
    void status(const QString& text)
    {
        if (text.startsWith(QString::fromUtf8("⬇️"))) {
            downloadStart = clock.elapsed();
        } else if (text.startsWith(QString::fromUtf8("📦"))) {
            unpackStart = clock.elapsed();
            const double downloadSeconds = double(lastProgress - downloadStart) / 1000.0;
            print("download_seconds", downloadSeconds);
            print("download_mib_per_second", mib(bytes) / downloadSeconds);
            print("download_and_check_peak_above_idle_mib", mib(ProcessMemory::peakBytes() - idle));
            print("download_and_check_longest_stall_ms", double(stalls->takeLongest()));
            print("check_seconds", double(unpackStart - lastProgress) / 1000.0);
            ProcessMemory::resetPeak();
        } else if (text.startsWith(QString::fromUtf8("🚀"))) {
            print("unpack_seconds", double(clock.elapsed() - unpackStart) / 1000.0);
            print("whole_seconds", double(clock.elapsed()) / 1000.0);
            print("unpack_peak_above_idle_mib", mib(ProcessMemory::peakBytes() - idle));
            print("unpack_longest_stall_ms", double(stalls->takeLongest()));
        } else if (text.startsWith(QString::fromUtf8("❌"))) {
            std::fprintf(stderr, "%s\n", text.toUtf8().constData());
        }
    }
};

// The whole update as the launcher runs it: the manifest request, then the
// installation up to the hand-over.
QCoro::Task<bool> fetchAndInstall(update::InstallTarget target, update::StatusCallback onStatus,
                                  update::ProgressCallback onProgress)
{
    const std::optional<update::Manifest> manifest = co_await update::UpdateService::_fetchManifest();
    if (!manifest) {
        std::fprintf(stderr, "no manifest\n");
        co_return false;
    }
    // The task first, then the wait (GCC 12 and temporaries of co_await).
    QCoro::Task<bool> installing =
        update::installUpdate(std::move(target), *manifest, std::move(onStatus), std::move(onProgress));
    co_return co_await std::move(installing);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    Q_INIT_RESOURCE(assets);
    if (argc != 3) {
        std::fprintf(stderr, "usage: brimvale-update-bench ORIGIN FOLDER\n");
        return 2;
    }
    config::overrideForTesting({.updateBaseUrl = QString::fromLocal8Bit(argv[1])});
    const QString folder = QString::fromLocal8Bit(argv[2]);

    update::InstallTarget target;
    target.executablePath = folder + QString::fromUtf8("/brimvale-launcher");
    target.startScript = [](const QString&) {};
    StallMonitor monitor;
    Phases phases;
    int exitCode = 1;

    app::StartupServices services;
    services.checkAndUpdate = [&](update::StatusCallback onStatus, update::ProgressCallback onProgress) {
        phases.begin(&monitor);
        return fetchAndInstall(
            target,
            [&phases, onStatus](const QString& text) {
                phases.status(text);
                onStatus(text);
            },
            [&phases, onProgress](const update::UpdateProgress& report) {
                phases.progress(report);
                onProgress(report);
            });
    };
    services.finishAfterUpdate = [&exitCode](QWidget*) {
        exitCode = 0;
        QCoreApplication::quit();
    };
    services.preferenceToken = [] { return std::optional<QString>(); };
    services.storedSessionToken = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    services.validateToken = [](QString) -> QCoro::Task<bool> { co_return false; };

    app::Navigator::RouteTable routes;
    routes[QString::fromUtf8("/")] = [&services] { return new app::InitialScreen(services); };
    // A failed installation moves on to sign-in: nothing more to measure.
    routes[QString::fromUtf8("/login")] = [] {
        QCoreApplication::quit();
        return new app::Screen;
    };
    app::Navigator navigator(routes);
    navigator.resize(800, 600);
    navigator.show();
    // The window settles before the idle size is taken.
    QTimer::singleShot(500, &navigator, [&navigator] { navigator.push(QString::fromUtf8("/")); });
    application.exec();
    return exitCode;
}
