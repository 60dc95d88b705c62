#include "account/account_answer.h"

#include "account/expiry_parser.h"

#include <stdexcept>

namespace brimvale::account {
namespace {

QString textMember(const QJsonObject& answer, const char* name)
{
    const QJsonValue value = answer.value(QLatin1String(name));
    if (!value.isString())
        throw std::runtime_error(std::string("the account answer has no text \"") + name + '"');
    return value.toString();
}

}  // namespace

AccountSession AccountSession::fromAnswer(const QJsonObject& answer)
{
    QString token = textMember(answer, "token");
    QString username = textMember(answer, "username");
    const QString expires = textMember(answer, "expires");
    const std::optional<ExpiryTime> expiry = ExpiryParser::parse(expires);
    if (!expiry)
        throw std::runtime_error("the account answer's \"expires\" is not a date-time: "
                                 + expires.toStdString());
    return {std::move(token), std::move(username), *expiry};
}

}  // namespace brimvale::account
