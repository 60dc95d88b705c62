/*
 * Sends the sign-in, registration and token-check requests and reduces each outcome to a simple
 * result. Each method is a coroutine that builds its request with the helpers below, awaits the
 * reply, decodes the body and, for status 200, passes it to the account-answer parsers. Standard
 * exceptions from the request or the parsers are caught and logged within the method. Callers
 * therefore get nullopt or false, and the cause is found only in the log.
 */
#include "account/auth_service.h"

#include "account/account_answer.h"
#include "account/body_log.h"
#include "core/config.h"
#include "core/json_text.h"
#include "core/log.h"
#include "net/http_client.h"
#include "net/request_limits.h"
#include "net/text_decoding.h"

#include <QUrl>

#include <stdexcept>

namespace brimvale::account {
namespace {

QUrl endpoint(const char* path)
{
    // The two texts are joined as they are, so each path brings its own leading slash.
    return QUrl(config::apiBaseUrl() + QLatin1String(path));
}

// Built outside the coroutines: GCC 12 miscompiles braced lists of string
// literals inside a coroutine body ("array used as initializer").
net::Headers jsonHeaders(bool acceptJson)
{
    // login passes false and sends this header alone; registration passes true and adds Accept.
    net::Headers headers{{"Content-Type", "application/json"}};
    if (acceptJson)
        headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/json")));
    return headers;
}

QString loginBody(const QString& email, const QString& password)
{
    return orderedJsonObject({{"email", email}, {"password", password}});
}

QString registerBody(const QString& name, const QString& email, const QString& password,
                     const QString& confirmation, const QString& registrationId)
{
    // A QJsonObject would sort the members by key and put brim_id first; the helper takes them as
    // a list in the order written.
    return orderedJsonObject({{"name", name},
                              {"email", email},
                              {"password", password},
                              {"password_confirmation", confirmation},
                              {"brim_id", registrationId}});
}

net::Headers validationHeaders(const QString& token)
{
    // The request is a GET without a body, so there is no Content-Type, and the token travels in a
    // header and not in the URL.
    return {{"Authorization", "Bearer " + token.toUtf8()}, {"Accept", "application/json"}};
}

} // namespace

// The parameters are taken by value because the coroutine can still be suspended after the
// caller's expression has ended; references to temporaries would dangle after the co_await.
QCoro::Task<std::optional<QJsonObject>> AuthService::login(QString email, QString password)
{
    logLine(QString::fromUtf8("🟡 Пытаюсь авторизоваться: ") + email);
    try {
        const net::Response response = co_await net::post(endpoint("/api/auth/login"), jsonHeaders(false),
                                                          loginBody(email, password), net::accountLimits());
        logLine(QString::fromUtf8("🟢 Ответ от сервера: ") +
                QString::number(response.status));
        const QString body = net::decodeBody(response.contentType, response.body);
        logLine(QString::fromUtf8("🟢 Ответ тело: ") + bodyForLog(body));
        // A 200 answer whose body is null gives nullopt, just like a refusal. A body of the wrong
        // shape throws and is logged by the handler below, so that message covers more than
        // connection trouble.
        if (response.status == 200)
            co_return accountAnswer(body);
        // Any status but 200 ends up here, 201 and 204 included.
        logLine(QString::fromUtf8("🔴 Ошибка авторизации"));
    } catch (const std::exception& e) {
        logLine(QString::fromUtf8("🔴 Ошибка сети при авторизации: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

// The confirmation is sent as given and is not compared with the password here.
QCoro::Task<std::optional<QJsonObject>> AuthService::register_(QString name, QString email, QString password,
                                                               QString passwordConfirmation,
                                                               QString registrationId)
{
    try {
        const net::Response response = co_await net::post(
            endpoint("/api/auth/register"), jsonHeaders(true),
            registerBody(name, email, password, passwordConfirmation, registrationId), net::accountLimits());
        const QString body = net::decodeBody(response.contentType, response.body);
        if (response.status == 200)
            co_return accountAnswer(body);
        // Unlike login, this method logs the body only when the status is not 200, so a successful
        // registration writes no log line of its own.
        logLine(QString::fromUtf8("🔴 Ошибка регистрации: ") + bodyForLog(body));
    } catch (const std::exception& e) {
        logLine(QString::fromUtf8("🔴 Ошибка сети при регистрации: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

// False stands both for a token that was turned down and for a check that could not be completed,
// such as when there is no connection, so the caller cannot tell the two apart.
QCoro::Task<bool> AuthService::validateToken(QString token)
{
    try {
        const net::Response response = co_await net::get(endpoint("/api/auth/validate-token"),
                                                         validationHeaders(token), net::accountLimits());
        logLine(QString::fromUtf8("🟢 Проверка токена: ") + QString::number(response.status));
        const QString body = net::decodeBody(response.contentType, response.body);
        logLine(QString::fromUtf8("🟢 Ответ: ") + bodyForLog(body));
        if (response.status != 200) {
            logLine(QString::fromUtf8("🔴 Токен невалиден"));
            co_return false;
        }
        // Status 200 is not enough by itself: a body of {"valid":false} still gives false.
        co_return validationAnswer(body);
    } catch (const std::exception& e) {
        logLine(QString::fromUtf8("🔴 Ошибка сети при проверке токена: ") + QString::fromUtf8(e.what()));
    }
    co_return false;
}

} // namespace brimvale::account
