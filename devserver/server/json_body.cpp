/*
 * Turns a request body into a hash holding an entry for each requested name, or into nothing plus
 * a message for the client. Syntax is checked first, then that the top level is an object, then
 * the members in the order given, so the first problem met is the one reported.
 */
#include "json_body.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace brimvale::devserver {

std::optional<QHash<QString, QString>> JsonBody::strings(const QByteArray& body, const QStringList& members,
                                                         QString* problem)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        *problem = QStringLiteral("Тело запроса не является корректным JSON");
        return std::nullopt;
    }
    if (!document.isObject()) {
        *problem = QStringLiteral("Тело запроса должно быть JSON-объектом");
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    QHash<QString, QString> texts;
    for (const QString& name : members) {
        const QJsonValue value = object.value(name);
        // Undefined means the key is absent. For {"a":"x","b":null} with members a and b, a is
        // stored, then b ends the call with nothing.
        if (value.isUndefined()) {
            texts.insert(name, QString());
        } else if (value.isString()) {
            texts.insert(name, value.toString());
        } else {
            *problem = QStringLiteral("Поле «%1» должно быть строкой").arg(name);
            return std::nullopt;
        }
    }
    return texts;
}

} // namespace brimvale::devserver
