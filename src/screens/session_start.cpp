#include "screens/session_start.h"

#include "account/account_answer.h"
#include "account/session_manager.h"
#include "app/navigator.h"
#include "app/route_names.h"
#include "app/screen.h"
#include "core/log.h"

#include <exception>

namespace brimvale::screens {

QString startSession(app::Screen* screen, const QJsonObject& answer)
{
    const account::AccountSession session = account::AccountSession::fromAnswer(answer);
    try {
        account::SessionManager::saveSession(session.token, session.username, session.expires);
    } catch (const std::exception& error) {
        // The player can try again from the form; without a stored session
        // the next start would ask for the sign-in anyway.
        logLine(QString::fromUtf8("🔴 Сессия не сохранена: ") + QString::fromUtf8(error.what()));
        return QString::fromUtf8("❌ Не удалось сохранить сессию на этом компьютере. Попробуйте ещё раз.");
    }
    screen->navigator()->replace(app::routes::home());
    return {};
}

} // namespace brimvale::screens
