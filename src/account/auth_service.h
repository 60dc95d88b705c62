// Client of the account service. Every outcome becomes a plain result; no
// call ever throws.
#pragma once

#include <QJsonObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace brimvale::account {

class AuthService final {
public:
    AuthService() = delete;

    // The account answer, or nullopt.
    static QCoro::Task<std::optional<QJsonObject>> login(QString email, QString password);
    static QCoro::Task<std::optional<QJsonObject>> register_(QString name, QString email, QString password,
                                                             QString passwordConfirmation,
                                                             QString registrationId);
    // True only when the service answers 200 with "valid": true.
    static QCoro::Task<bool> validateToken(QString token);
};

} // namespace brimvale::account
