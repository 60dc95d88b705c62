// Re-validates the stored session periodically while the client selection
// screen is open, and signs the user out when it is gone or refused.
#pragma once

#include <QJsonObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace brimvale::account {

class AuthWatcher final {
public:
    AuthWatcher() = delete;

    // What the watcher needs from the screen that started it; kept as plain
    // functions so this layer stays free of widgets.
    struct ScreenContext {
        std::function<bool()> isMounted;
        // Push "/login" on the screen's navigator and remove every other route.
        std::function<void()> showSignInAlone;
    };

    // The services a check uses; tests script them.
    struct Services {
        std::function<std::optional<QJsonObject>()> loadSession;
        std::function<void()> clearSession;
        std::function<QCoro::Task<bool>(QString)> validateToken;
    };

    // Replaces any running timer with a new one; the first check comes one
    // period after this call. Answers the number of this run.
    static quint64 start(ScreenContext context);
    // Cancels the timer. A check already waiting for its answer is not
    // stopped, but its answer no longer changes anything.
    static void stop();

    static bool isRunning();
    // True while `run` is the latest start and neither stop nor a sign-out
    // has ended it. A screen disposed after a newer one started must not
    // stop the newer one's watcher.
    static bool isCurrentRun(quint64 run);

    static void setPeriodForTesting(std::chrono::milliseconds period);
    // Empty members fall back to the real services.
    static void setServicesForTesting(Services services);

private:
    static QCoro::Task<> check(ScreenContext context, quint64 generation);
    static void signOut(const ScreenContext& context);
};

} // namespace brimvale::account
