#include "account/auth_watcher.h"

#include "account/auth_service.h"
#include "account/session_manager.h"
#include "core/log.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <stdexcept>

namespace brimvale::account {
namespace {

std::chrono::milliseconds period{20'000};
AuthWatcher::Services scripted;

// The one timer; replaced by each start, cancelled by stop and sign-out.
QPointer<QTimer> timer;

// Bumped by start, stop and sign-out. A check whose answer arrives under a
// newer number belongs to a watcher that no longer runs and changes nothing.
quint64 generation = 0;

AuthWatcher::Services services()
{
    AuthWatcher::Services s = scripted;
    if (!s.loadSession)
        s.loadSession = &SessionManager::loadSession;
    if (!s.clearSession)
        s.clearSession = &SessionManager::clearSession;
    if (!s.validateToken)
        s.validateToken = [](QString token) { return AuthService::validateToken(std::move(token)); };
    return s;
}

void cancelTimer()
{
    if (timer)
        timer->stop();
    ++generation;
}

} // namespace

quint64 AuthWatcher::start(ScreenContext context)
{
    if (timer) {
        timer->stop();
        // Later: start may run inside this very timer's tick.
        timer->deleteLater();
    }
    const quint64 own = ++generation;
    timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(period);
    // Ticks are not serialised: each one runs on its own, even while an
    // earlier one still waits for the service.
    QObject::connect(timer, &QTimer::timeout, timer, [context = std::move(context), own] {
        fireAndForget(check(context, own), QString::fromUtf8("session watcher"));
    });
    timer->start();
    return own;
}

void AuthWatcher::stop()
{
    cancelTimer();
}

bool AuthWatcher::isRunning()
{
    return timer && timer->isActive();
}

bool AuthWatcher::isCurrentRun(quint64 run)
{
    return run == generation;
}

void AuthWatcher::setPeriodForTesting(std::chrono::milliseconds value)
{
    period = value;
}

void AuthWatcher::setServicesForTesting(Services value)
{
    scripted = std::move(value);
}

QCoro::Task<> AuthWatcher::check(ScreenContext context, quint64 own)
{
    const Services s = services();
    // An error here ends the check unreported to the user; the timer goes on.
    const std::optional<QJsonObject> session = s.loadSession();
    const QJsonValue token =
        session ? session->value(QString::fromUtf8("token")) : QJsonValue(QJsonValue::Undefined);
    if (token.isUndefined()) {
        signOut(context);
        co_return;
    }
    if (!token.isString())
        throw std::runtime_error("the session's \"token\" is not text");
    const bool valid = co_await s.validateToken(token.toString());
    if (own != generation)
        co_return;
    if (!valid)
        signOut(context);
}

void AuthWatcher::signOut(const ScreenContext& context)
{
    cancelTimer();
    services().clearSession();
    if (context.isMounted())
        context.showSignInAlone();
}

} // namespace brimvale::account
