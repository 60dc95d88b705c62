// Answers of the account service as they may appear in the diagnostic lines:
// never a token, never more than a bounded prefix.
#pragma once

#include <QString>

namespace brimvale::account {

// The longest body text a diagnostic line shows.
inline constexpr qsizetype maxLoggedBodyLength = 1024;

// The body with the value of every member named "token", at any depth and
// however its name is spelt with escapes, replaced by "***". The rest of the
// text stays as it was. Text that is not JSON comes back unchanged.
QString maskTokens(const QString& body);

// maskTokens(body), cut to maxLoggedBodyLength characters with a note of the
// full length when it is longer.
QString bodyForLog(const QString& body);

} // namespace brimvale::account
