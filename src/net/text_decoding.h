// Turns an answer body into text by the charset of its Content-Type.
#pragma once

#include "core/format_error.h"

#include <QByteArray>
#include <QString>

namespace brimvale::net {

// JSON without a charset is UTF-8; anything else without a charset, or with
// a charset we do not know, is Latin-1. Bytes invalid in the chosen charset
// throw FormatError.
QString decodeBody(const QByteArray& contentType, const QByteArray& body);

} // namespace brimvale::net
