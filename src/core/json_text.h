// JSON text in and out, where Qt's own types fall short: its reader keeps no
// difference between 2 and 2.0 (number texts are taken from the literal
// itself) and takes no bare scalar, and its object writer sorts the members.
#pragma once

#include "core/format_error.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <initializer_list>
#include <optional>
#include <utility>

namespace brimvale {

// Parses any JSON value, scalars at the top level included (Qt's document
// type holds only objects and arrays). Throws FormatError for text that is not
// exactly one JSON value.
QJsonValue parseJson(const QByteArray& json);

// Text of a JSON number literal: an integer literal that fits in 64 bits as
// its decimal digits; anything else as the shortest text that reads back to
// the same double, always with a fraction part (1.0 -> "1.0", 1e2 -> "100.0",
// very large or small values in exponent form: "1e+21", "1e-7").
QString numberLiteralText(const QByteArray& literal);

// The shortest round-trip text of a double in the form above.
QString doubleText(double value);

// The raw text of the last member `key` of the top-level object of the valid
// JSON document `json`; nullopt when the member is absent.
std::optional<QByteArray> rawTopLevelMember(const QByteArray& json, const QString& key);

// One JSON string literal, quotes included, non-ASCII kept as it is.
QString jsonStringLiteral(const QString& value);

// A compact JSON object of text members in the given order.
QString orderedJsonObject(std::initializer_list<std::pair<const char*, QString>> members);

} // namespace brimvale
