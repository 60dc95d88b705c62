#include "app/brimvale_app.h"
#include "screens/routes.h"
#include "update/update_service.h"

#include <QApplication>
#include <qcoro/qcorotask.h>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    Q_INIT_RESOURCE(assets);
    brimvale::app::BrimvaleApp::applyApplicationSettings();

    // The update record is settled before any window content exists.
    QCoro::waitFor(brimvale::update::UpdateService::initialize());

    brimvale::app::BrimvaleApp app(brimvale::screens::routeTable());
    app.show();
    return application.exec();
}
