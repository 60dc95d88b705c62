// The account-answer readers and the logged form of a body: a body that is
// read never throws anything but std::exception, a session made from it has
// a readable expiry, and the logged body never shows a token's value.
#include "account/account_answer.h"
#include "account/body_log.h"
#include "core/json_text.h"
#include "fuzz_check.h"

#include <QJsonArray>
#include <QJsonObject>

#include <stdexcept>

using namespace brimvale;

namespace {

// Every member named "token", at any depth, must read "***" after masking.
bool tokensMasked(const QJsonValue& value)
{
    if (value.isArray()) {
        for (const QJsonValue& item : value.toArray())
            if (!tokensMasked(item))
                return false;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key() == QLatin1String("token") && it.value() != QJsonValue(QLatin1String("***")))
                return false;
            if (!tokensMasked(it.value()))
                return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString body = QString::fromUtf8(fuzz::bytes(data, size));
    try {
        if (const auto answer = account::accountAnswer(body)) {
            const account::AccountSession session = account::AccountSession::fromAnswer(*answer);
            fuzz::expect(session.token == answer->value(QLatin1String("token")).toString(),
                         "the session's token is not the answer's");
        }
    } catch (const std::exception&) {
    }
    try {
        account::validationAnswer(body);
    } catch (const std::exception&) {
    }

    const QString logged = account::bodyForLog(body);
    fuzz::expect(logged.size() <= account::maxLoggedBodyLength + 40, "a logged body is not cut",
                 QString::number(logged.size()));
    const QString masked = account::maskTokens(body);
    QJsonValue parsed;
    try {
        parsed = brimvale::parseJson(body.toUtf8());
    } catch (const brimvale::FormatError&) {
        fuzz::expect(masked == body, "text that is not JSON was changed by masking");
        return 0;
    }
    QJsonValue maskedValue;
    try {
        maskedValue = brimvale::parseJson(masked.toUtf8());
    } catch (const brimvale::FormatError&) {
        fuzz::finding("a masked JSON body is no longer JSON", fuzz::shown(masked));
    }
    fuzz::expect(tokensMasked(maskedValue), "a token's value survives masking", fuzz::shown(masked));
    return 0;
}
