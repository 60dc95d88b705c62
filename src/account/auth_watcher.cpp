#include "account/auth_watcher.h"

#include "account/auth_service.h"
#include "account/session_manager.h"
#include "core/log.h"

#include <QPointer>
#include <QTimer>

#include <stdexcept>

namespace brimvale::account {

AuthWatcher::Services AuthWatcher::Services::real()
{
    Services services;
    services.loadSession = &SessionManager::loadSession;
    services.clearSession = &SessionManager::clearSession;
    services.validateToken = [](QString token) { return AuthService::validateToken(std::move(token)); };
    return services;
}

AuthWatcher::AuthWatcher(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_timer(new QTimer(this))
{
    m_timer->setInterval(m_services.period);
    // A tick can only come while the timer runs, so the number read here is
    // the one of the start that set it going.
    connect(m_timer, &QTimer::timeout, this,
            [this] { fireAndForget(check(m_generation), QString::fromUtf8("session watcher")); });
}

void AuthWatcher::start()
{
    ++m_generation;
    // Restarting the one timer replaces a running one; there is never a
    // second. Safe inside this timer's own tick.
    m_timer->start();
}

void AuthWatcher::stop()
{
    m_timer->stop();
    ++m_generation;
}

bool AuthWatcher::isRunning() const
{
    return m_timer->isActive();
}

QCoro::Task<> AuthWatcher::check(quint64 run)
{
    // An error here ends the check unreported to the user; the timer goes on.
    const std::optional<QJsonObject> session = m_services.loadSession();
    const QJsonValue token =
        session ? session->value(QString::fromUtf8("token")) : QJsonValue(QJsonValue::Undefined);
    if (token.isUndefined()) {
        signOut();
        co_return;
    }
    if (!token.isString())
        throw std::runtime_error("the session's \"token\" is not text");
    // The watcher may be destroyed while the service answers: the copy keeps
    // the call's own state alive, and `self` tells whether to go on.
    const std::function<QCoro::Task<bool>(QString)> validate = m_services.validateToken;
    const QPointer<AuthWatcher> self = this;
    QCoro::Task<bool> answer = validate(token.toString());
    const bool valid = co_await std::move(answer);
    if (!self || run != m_generation)
        co_return;
    if (!valid)
        signOut();
}

void AuthWatcher::signOut()
{
    stop();
    // A failure to clear passes on: the timer stays cancelled and nobody is
    // told the session ended.
    m_services.clearSession();
    emit sessionEnded();
}

} // namespace brimvale::account
