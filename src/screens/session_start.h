// The one way in after the account service accepted a sign-in or a
// registration.
#pragma once

#include <QJsonObject>
#include <QString>

namespace brimvale::app {
class Screen;
}

namespace brimvale::screens {

// Stores the session of the service's `answer` and replaces `screen` with the
// client selection; answers an empty text then. When the session cannot be
// stored, the screen stays, the reason goes to the log, and the answer is the
// text the form shows.
[[nodiscard]] QString startSession(app::Screen* screen, const QJsonObject& answer);

} // namespace brimvale::screens
