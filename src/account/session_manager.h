// The signed-in user's session in $APPDATA/BrimvaleLauncher/session.json, so
// that it survives a restart. Nothing is kept in memory: every call finds the
// folder and the file afresh. The file is a few hundred bytes, so the calls
// do their file work at once instead of suspending.
#pragma once

#include "account/expiry_time.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace brimvale::account {

class SessionManager final {
public:
    SessionManager() = delete;

    // Replaces the file with {"token","username","expires"}, the token
    // protected for the current user. Every error is passed on.
    static void saveSession(const QString& token, const QString& username, const ExpiryTime& expires);

    // The session map with the plain token, or nullopt when there is no
    // valid session. A damaged, undated or expired file is deleted. Throws
    // only when the folder cannot be found or the file cannot be deleted.
    static std::optional<QJsonObject> loadSession();

    // Deletes the file when it exists. Every error is passed on.
    static void clearSession();

private:
    static QString getAppDirectory();
    static QString getSessionFile();
};

} // namespace brimvale::account
