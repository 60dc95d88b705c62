// Text helpers of the registration attempt.
#pragma once

#include <QString>

namespace brimvale::screens {

// Removes leading and trailing characters with the Unicode White_Space
// property, and U+FEFF (a stray byte-order mark pasted with the text).
QString trimWhiteSpace(const QString& text);

// A new random version-4 UUID, 36 lowercase characters, from the system's
// cryptographically secure generator.
QString newRegistrationId();

} // namespace brimvale::screens
