// Reads request bodies that are JSON objects of string members.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace brimvale::devserver {

class JsonBody final {
public:
    JsonBody() = delete;

    // The named members as texts; a missing member reads as the empty text,
    // so that the caller's own "required" message applies. Gives nothing, and
    // a client-facing reason in *problem, when the body is not a JSON object
    // or a named member is present but not a string (null included).
    static std::optional<QHash<QString, QString>> strings(const QByteArray& body, const QStringList& members,
                                                          QString* problem);
};

} // namespace brimvale::devserver
