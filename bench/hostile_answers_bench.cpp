// brimvale-hostile-bench CALL ORIGIN: one request of the launcher against a
// hostile service at ORIGIN, made by the launcher's own code, and its cost:
// CALL is manifest (the update check), login, validate (the token check of
// the start screen) or servers (the server list screen). Prints name=value
// lines: whether the call ended, its time, and the peak resident memory of
// the process. A call that has not ended after BENCH_CAP_SECONDS (default
// 150) is reported as not ended.
#include "account/auth_service.h"
#include "app/brimvale_app.h"
#include "app/busy_indicator.h"
#include "app/navigator.h"
#include "core/config.h"
#include "core/log.h"
#include "process_memory.h"
#include "screens/server_list_screen.h"
#include "update/update_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <cstdio>
#include <functional>

using namespace brimvale;
using bench::ProcessMemory;

namespace {

void print(const char* name, const QString& value)
{
    std::printf("%s=%s\n", name, value.toUtf8().constData());
    std::fflush(stdout);
}

double mib(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

QCoro::Task<> runCall(QString call, std::function<void(QString)> done)
{
    if (call == QString::fromUtf8("manifest")) {
        const bool updated = co_await update::UpdateService::checkAndUpdate(
            [](const QString&) {}, [](const update::UpdateProgress&) {});
        done(QString::fromUtf8(updated ? "updated" : "no update"));
    } else if (call == QString::fromUtf8("login")) {
        const auto answer =
            co_await account::AuthService::login(QString::fromUtf8("a@b.c"), QString::fromUtf8("p"));
        done(QString::fromUtf8(answer ? "account answer" : "null"));
    } else if (call == QString::fromUtf8("validate")) {
        const bool valid = co_await account::AuthService::validateToken(QString::fromUtf8("t"));
        done(QString::fromUtf8(valid ? "true" : "false"));
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: brimvale-hostile-bench manifest|login|validate|servers ORIGIN\n");
        return 2;
    }
    const QString call = QString::fromLocal8Bit(argv[1]);
    const QString origin = QString::fromLocal8Bit(argv[2]);
    config::overrideForTesting({.apiBaseUrl = origin, .updateBaseUrl = origin});
    const int cap = qEnvironmentVariableIsSet("BENCH_CAP_SECONDS")
                        ? qEnvironmentVariableIntValue("BENCH_CAP_SECONDS")
                        : 150;
    const qint64 idle = ProcessMemory::residentBytes();
    QElapsedTimer clock;
    clock.start();
    bool ended = false;
    const auto finish = [&](const QString& result) {
        if (ended)
            return;
        ended = true;
        print("call", call);
        print("result", result);
        print("ended", QString::fromUtf8("yes"));
        print("seconds", QString::number(double(clock.elapsed()) / 1000.0, 'f', 1));
        print("idle_mib", QString::number(mib(idle), 'f', 1));
        print("peak_mib", QString::number(mib(ProcessMemory::peakBytes()), 'f', 1));
        QCoreApplication::quit();
    };

    std::unique_ptr<app::BrimvaleApp> window;
    QTimer poll;
    if (call == QString::fromUtf8("servers")) {
        window = std::make_unique<app::BrimvaleApp>(app::Navigator::RouteTable{
            {QString::fromUtf8("/"), [] { return new screens::ServerListScreen; }},
        });
        window->show();
        // The screen has answered once its indicator gives way to the list.
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            const auto* busy = window->findChild<app::BusyIndicator*>();
            if (busy && !busy->isVisible())
                finish(QString::fromUtf8("list shown"));
        });
        poll.start(50);
    } else {
        fireAndForget(runCall(call, finish), QString::fromUtf8("hostile bench"));
    }
    QTimer::singleShot(cap * 1000, &application, [&] {
        print("call", call);
        print("ended", QString::fromUtf8("no"));
        print("seconds", QString::number(double(clock.elapsed()) / 1000.0, 'f', 1));
        print("idle_mib", QString::number(mib(idle), 'f', 1));
        print("peak_mib", QString::number(mib(ProcessMemory::peakBytes()), 'f', 1));
        std::fflush(stdout);
        std::_Exit(0);
    });
    application.exec();
    std::fflush(stdout);
    // Requests may still run: leave without tearing them down.
    std::_Exit(0);
}
