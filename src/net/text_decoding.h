// Turns an answer body into text by the charset of its Content-Type.
#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace brimvale::net {

class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// JSON without a charset is UTF-8; anything else without a charset, or with
// a charset we do not know, is Latin-1. Bytes invalid in the chosen charset
// throw DecodeError.
QString decodeBody(const QByteArray& contentType, const QByteArray& body);

} // namespace brimvale::net
