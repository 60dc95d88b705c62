#include "app/initial_screen.h"

#include "account/auth_service.h"
#include "account/session_manager.h"
#include "app/update_dialog.h"
#include "core/preferences.h"
#include "update/update_service.h"

namespace brimvale::app {

namespace {
// The token of the stored session, so that a signed-in player who restarts
// the launcher is not asked to sign in again. An error of the store reaches
// the start screen, which reports it and goes on as without a token.
QCoro::Task<std::optional<QString>> readStoredSessionToken()
{
    const std::optional<QJsonObject> session = account::SessionManager::loadSession();
    const QJsonValue token = session ? session->value(QString::fromUtf8("token")) : QJsonValue();
    if (!token.isString())
        co_return std::nullopt;
    co_return token.toString();
}
} // namespace

StartupServices StartupServices::real()
{
    StartupServices services;
    services.checkAndUpdate = [](update::StatusCallback onStatus, update::ProgressCallback onProgress) {
        return update::UpdateService::checkAndUpdate(std::move(onStatus), std::move(onProgress));
    };
    services.validateToken = [](QString token) {
        return account::AuthService::validateToken(std::move(token));
    };
    services.preferenceToken = [] { return preferences::readText(QString::fromUtf8("token")); };
    services.storedSessionToken = readStoredSessionToken;
    services.finishAfterUpdate = showUpdateDialogAndExit;
    return services;
}

} // namespace brimvale::app
