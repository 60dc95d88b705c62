#include "account_api.h"

#include "account_store.h"
#include "json_body.h"

#include <QJsonArray>
#include <QJsonObject>

namespace brimvale::devserver {

namespace {

constexpr int kMinPasswordLength = 6;

ApiAnswer message(int status, const QString& text)
{
    return {status, QJsonDocument(QJsonObject{{"message", text}})};
}

// The first field error is the message; every field's errors are listed too,
// the usual shape of validation answers.
ApiAnswer validationFailure(const QList<std::pair<QString, QString>>& errors)
{
    QJsonObject byField;
    for (const auto& [field, text] : errors) {
        QJsonArray list = byField.value(field).toArray();
        list.append(text);
        byField.insert(field, list);
    }
    return {422, QJsonDocument(QJsonObject{{"message", errors.first().second}, {"errors", byField}})};
}

bool looksLikeEmail(const QString& email)
{
    const qsizetype at = email.indexOf('@');
    return at > 0 && at < email.size() - 1;
}

ApiAnswer serverFailure()
{
    return message(500, QStringLiteral("Внутренняя ошибка сервера"));
}

} // namespace

AccountApi::AccountApi(AccountStore& store) : m_store(store) {}

ApiAnswer AccountApi::registerAccount(const QByteArray& body)
{
    QString problem;
    const auto fields =
        JsonBody::strings(body, {"name", "email", "password", "password_confirmation", "brim_id"}, &problem);
    if (!fields)
        return message(400, problem);

    const QString name = fields->value("name").trimmed();
    const QString email = AccountStore::normalizedEmail(fields->value("email"));
    const QString password = fields->value("password");
    QList<std::pair<QString, QString>> errors;
    if (name.isEmpty())
        errors.append({"name", QStringLiteral("Введите имя")});
    if (email.isEmpty())
        errors.append({"email", QStringLiteral("Введите email")});
    else if (!looksLikeEmail(email))
        errors.append({"email", QStringLiteral("Введите корректный email")});
    if (password.isEmpty())
        errors.append({"password", QStringLiteral("Введите пароль")});
    // Counted in characters, not UTF-8 bytes, as a user would count them.
    else if (password.toUcs4().size() < kMinPasswordLength)
        errors.append({"password", QStringLiteral("Пароль должен содержать не менее 6 символов")});
    if (password != fields->value("password_confirmation"))
        errors.append({"password_confirmation", QStringLiteral("Пароли не совпадают")});
    if (!errors.isEmpty())
        return validationFailure(errors);

    const auto created = m_store.create(name, email, password, fields->value("brim_id"));
    switch (created.outcome) {
    case AccountStore::Outcome::Created:
        return accountAnswer(created.account.id, created.account.name);
    case AccountStore::Outcome::DuplicateEmail:
        return message(409, QStringLiteral("Пользователь с таким email уже зарегистрирован"));
    case AccountStore::Outcome::Failed:
        break;
    }
    return serverFailure();
}

ApiAnswer AccountApi::login(const QByteArray& body)
{
    QString problem;
    const auto fields = JsonBody::strings(body, {"email", "password"}, &problem);
    if (!fields)
        return message(400, problem);
    const auto account = m_store.authenticate(fields->value("email"), fields->value("password"));
    if (!account)
        return message(401, QStringLiteral("Неверный email или пароль"));
    return accountAnswer(account->id, account->name);
}

ApiAnswer AccountApi::validateToken(const QByteArray& authorization)
{
    static const QByteArray scheme = "bearer ";
    const QByteArray value = authorization.trimmed();
    const QByteArray token =
        value.toLower().startsWith(scheme) ? value.mid(scheme.size()).trimmed() : QByteArray();
    const auto name = token.isEmpty() ? std::nullopt : m_store.nameForToken(token);
    if (!name)
        return {401, QJsonDocument(QJsonObject{{"valid", false}})};
    return {200, QJsonDocument(QJsonObject{{"valid", true}, {"username", *name}})};
}

ApiAnswer AccountApi::accountAnswer(qint64 accountId, const QString& name)
{
    const auto issued = m_store.issueToken(accountId);
    if (!issued)
        return serverFailure();
    return {200, QJsonDocument(QJsonObject{
                     {"token", QString::fromLatin1(issued->token)},
                     {"username", name},
                     {"expires", issued->expires.toString(Qt::ISODateWithMs)},
                 })};
}

} // namespace brimvale::devserver
