// Re-validates the stored session periodically and announces when it is gone
// or refused. What the end of a session means on screen is its owner's
// business; this layer knows nothing of screens.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;

namespace brimvale::account {

class AuthWatcher final : public QObject {
    Q_OBJECT
public:
    // What a check calls; tests script them.
    struct Services {
        std::function<std::optional<QJsonObject>()> loadSession;
        std::function<void()> clearSession;
        std::function<QCoro::Task<bool>(QString)> validateToken;
        std::chrono::milliseconds period{20'000};

        // The session file and the account service.
        static Services real();
    };

    explicit AuthWatcher(Services services = Services::real(), QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(AuthWatcher)

    // Restarts the one timer; the first check comes one period after this
    // call. Ticks are not serialised: each check runs on its own, even while
    // an earlier one still waits for the service.
    void start();
    // Cancels the timer. A check already waiting for its answer is not
    // stopped, but its answer no longer changes anything; neither does the
    // answer of a check whose watcher has been destroyed.
    void stop();
    bool isRunning() const;

signals:
    // The session was gone or refused: the timer is cancelled and the stored
    // session cleared. At most once per start.
    void sessionEnded();

private:
    QCoro::Task<> check(quint64 run);
    void signOut();

    Services m_services;
    QTimer* m_timer;
    // Bumped by start, stop and sign-out. A check whose answer arrives under
    // a newer number belongs to a run that has ended and changes nothing.
    quint64 m_generation = 0;
};

} // namespace brimvale::account
