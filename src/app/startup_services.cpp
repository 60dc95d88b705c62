#include "app/initial_screen.h"

#include "account/auth_service.h"
#include "app/update_dialog.h"
#include "update/update_service.h"

#include <QSettings>

namespace brimvale::app {

namespace {
std::optional<QString> readPreferenceToken()
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brimvale"),
                       QStringLiteral("BrimvaleLauncher"));
    // An unreadable store, or a value that is not text, counts as no token.
    const QVariant value = settings.value(QStringLiteral("token"));
    if (settings.status() != QSettings::NoError || !value.isValid()
        || value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

QCoro::Task<std::optional<QString>> noStoredSession() { co_return std::nullopt; }
}  // namespace

StartupServices StartupServices::real()
{
    StartupServices services;
    services.checkAndUpdate = [](update::StatusCallback onStatus, update::ProgressCallback onProgress) {
        return update::UpdateService::checkAndUpdate(std::move(onStatus), std::move(onProgress));
    };
    services.validateToken = [](QString token) {
        return account::AuthService::validateToken(std::move(token));
    };
    services.preferenceToken = readPreferenceToken;
    services.storedSessionToken = noStoredSession;
    services.finishAfterUpdate = showUpdateDialogAndExit;
    return services;
}

}  // namespace brimvale::app
