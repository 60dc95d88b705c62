// The three members of an account answer that a new session is made of.
#pragma once

#include "account/expiry_time.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace brimvale::account {

struct AccountSession final {
    QString token;
    QString username;
    ExpiryTime expires;

    // Reads "token", "username" and "expires", in that order; each must be
    // a JSON string and "expires" must follow the expiry grammar. Throws
    // std::runtime_error naming the first member that does not.
    static AccountSession fromAnswer(const QJsonObject& answer);
};

// The body of a 200 answer to a sign-in or a registration: a JSON object,
// or nullopt for the literal null. Throws std::runtime_error for any other
// JSON value or for text that is not JSON.
std::optional<QJsonObject> accountAnswer(const QString& body);

// The body of a 200 answer to a token check: true only when its member
// "valid" is the JSON literal true. Throws std::runtime_error when the body
// is not a JSON object.
bool validationAnswer(const QString& body);

} // namespace brimvale::account
