// The one way in after the account service accepted a sign-in or a
// registration.
#pragma once

#include <QJsonObject>

namespace brimvale::app {
class Screen;
}

namespace brimvale::screens {

// Stores the session of the service's `answer` (an error of the store passes
// on, and the screen stays) and replaces `screen` with the client selection.
void startSession(app::Screen* screen, const QJsonObject& answer);

} // namespace brimvale::screens
