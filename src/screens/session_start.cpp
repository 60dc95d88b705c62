#include "screens/session_start.h"

#include "account/account_answer.h"
#include "account/session_manager.h"
#include "app/navigator.h"
#include "app/route_names.h"
#include "app/screen.h"

namespace brimvale::screens {

void startSession(app::Screen* screen, const QJsonObject& answer)
{
    const account::AccountSession session = account::AccountSession::fromAnswer(answer);
    account::SessionManager::saveSession(session.token, session.username, session.expires);
    screen->navigator()->replace(app::routes::home());
}

} // namespace brimvale::screens
