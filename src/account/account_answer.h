// The three members of an account answer that a new session is made of.
#pragma once

#include "account/expiry_time.h"

#include <QJsonObject>
#include <QString>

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

}  // namespace brimvale::account
