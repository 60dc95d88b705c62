/*
 * Turns answers of the account service into typed values and throws std::runtime_error when their
 * shape is wrong. accountAnswer and validationAnswer start from the body text, while fromAnswer
 * starts from an object such as accountAnswer gives.
 */
#include "account/account_answer.h"

#include "account/expiry_parser.h"
#include "core/json_text.h"

#include <stdexcept>

namespace brimvale::account {
namespace {

QString textMember(const QJsonObject& answer, const char* name)
{
    const QJsonValue value = answer.value(QLatin1String(name));
    // A missing member reads as undefined, which is no string either, so absent, null and numeric
    // members all end here.
    if (!value.isString())
        throw std::runtime_error(std::string("the account answer has no text \"") + name + '"');
    return value.toString();
}

} // namespace

AccountSession AccountSession::fromAnswer(const QJsonObject& answer)
{
    QString token = textMember(answer, "token");
    QString username = textMember(answer, "username");
    const QString expires = textMember(answer, "expires");
    const std::optional<ExpiryTime> expiry = ExpiryParser::parse(expires);
    if (!expiry)
        throw std::runtime_error("the account answer's \"expires\" is not a date-time: " +
                                 expires.toStdString());
    return {std::move(token), std::move(username), *expiry};
}

std::optional<QJsonObject> accountAnswer(const QString& body)
{
    const QJsonValue value = parseJson(body.toUtf8());
    // This has to come before the object test, where null would throw like any other non-object.
    if (value.isNull())
        return std::nullopt;
    if (!value.isObject())
        throw std::runtime_error("the answer is not a JSON object");
    return value.toObject();
}

bool validationAnswer(const QString& body)
{
    const QJsonValue answer = parseJson(body.toUtf8());
    if (!answer.isObject())
        throw std::runtime_error("the answer is not a JSON object");
    // Whole JSON values are compared without conversion: a missing member, the text "true" and the
    // number 1 all give false.
    return answer.toObject().value(QLatin1String("valid")) == QJsonValue(true);
}

} // namespace brimvale::account
