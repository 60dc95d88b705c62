#include "app/brimvale_app.h"
#include "app/first_frame.h"
#include "app/instance_guard.h"
#include "app/startup_preload.h"
#include "app/startup_trace.h"
#include "core/log.h"
#include "platform/platform.h"
#include "screens/routes.h"
#include "update/update_service.h"

#include <QApplication>

// Outside any namespace: Q_INIT_RESOURCE declares the resource's function
// in the scope it is used in.
static int runLauncher(int argc, char* argv[])
{
    using brimvale::app::InstanceGuard;
    QApplication application(argc, argv);
    brimvale::app::installStartupTrace(application);
    const brimvale::app::StartupPreload preload;

    // One launcher per installation and user, settled before the update
    // record is read and the window shows: a second one would run its update
    // into the first one's update folder. The window is built meanwhile.
    InstanceGuard guard(QCoreApplication::applicationDirPath());
    guard.startTaking();

    Q_INIT_RESOURCE(assets);
    brimvale::app::BrimvaleApp::applyApplicationSettings();
    brimvale::app::BrimvaleApp app(brimvale::screens::routeTable());

    if (InstanceGuard::startedBySwap()) {
        guard.acquireAsSwapSuccessor();
    } else if (const InstanceGuard::Start start = guard.acquire(); start != InstanceGuard::Start::First) {
        brimvale::logLine(start == InstanceGuard::Start::HandedOver ? InstanceGuard::handedOverText()
                                                                    : InstanceGuard::unansweredText());
        return 0;
    }

    // The update record is settled before the window shows.
    brimvale::update::UpdateService::initialize();

    QObject::connect(&guard, &InstanceGuard::activationRequested, &app,
                     &brimvale::app::BrimvaleApp::bringToFront);
    // A later start keeps asking until it is answered, so the first frame
    // need not wait for the guard's server.
    brimvale::app::afterFirstFrame(&app, [&guard] {
        guard.listen();
        // The window is up and the start-up checks passed: a launcher that a
        // swap installed keeps its place.
        brimvale::update::UpdateService::confirmStart();
    });
    app.show();
    const int code = application.exec();
    // Requests that ended just before the window closed handed their network
    // managers to deleteLater, and each still runs its connection thread:
    // end them while the application is whole (under Wine a process left
    // with them could hang in its exit).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}

int main(int argc, char* argv[])
{
    // The application and its window are gone by now.
    brimvale::platform::endProcess(runLauncher(argc, argv));
}
