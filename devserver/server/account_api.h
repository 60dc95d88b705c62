// The account endpoints: registration, sign-in and token validation.
#pragma once

#include "api_answer.h"

#include <QByteArray>

namespace brimvale::devserver {

class AccountStore;

class AccountApi final {
public:
    explicit AccountApi(AccountStore& store);
    AccountApi(const AccountApi&) = delete;
    AccountApi& operator=(const AccountApi&) = delete;

    ApiAnswer registerAccount(const QByteArray& body);
    ApiAnswer login(const QByteArray& body);
    // authorization: the raw value of the Authorization header.
    ApiAnswer validateToken(const QByteArray& authorization);

private:
    ApiAnswer accountAnswer(qint64 accountId, const QString& name);

    AccountStore& m_store;
};

} // namespace brimvale::devserver
