/*
 * Splits the Content-Type into a lower-case media type and charset, lets the charset pick one of
 * three decoders and runs the whole body through it. The UTF-8 and US-ASCII paths throw on a bad
 * byte; the Latin-1 path cannot fail.
 */
#include "net/text_decoding.h"

#include <QList>
#include <QStringDecoder>

#include <optional>

namespace brimvale::net {
namespace {

struct MediaType {
    QByteArray type;                   // lower case, e.g. "application/json"
    std::optional<QByteArray> charset; // lower case, quotes removed
};

// Application/JSON; Charset="UTF-8" gives application/json and utf-8; with several charset
// parameters the last one wins.
MediaType parseMediaType(const QByteArray& header)
{
    MediaType media;
    const QList<QByteArray> parts = header.split(';');
    media.type = parts.value(0).trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts[i].trimmed();
        const qsizetype eq = param.indexOf('=');
        if (eq < 0 || param.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = param.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        media.charset = value.toLower();
    }
    return media;
}

QString decodeStrict(QStringDecoder decoder, const QByteArray& body, const char* name)
{
    // Assigning to QString runs the conversion, so hasError() tells something only after this
    // line.
    QString text = decoder.decode(body);
    if (decoder.hasError())
        throw FormatError(std::string("the answer is not valid ") + name);
    return text;
}

QString decodeAscii(const QByteArray& body)
{
    for (const char c : body) {
        // Where char is signed, bytes above 0x7f are negative and would pass the test without the
        // cast.
        if (static_cast<unsigned char>(c) > 0x7f)
            throw FormatError("the answer is not valid US-ASCII");
    }
    return QString::fromLatin1(body);
}

} // namespace

QString decodeBody(const QByteArray& contentType, const QByteArray& body)
{
    const MediaType media = parseMediaType(contentType);
    QByteArray charset = media.charset.value_or(QByteArray());
    if (!media.charset)
        charset = media.type == "application/json" ? "utf-8" : "iso-8859-1";

    // Stateless makes a sequence cut off at the end of the body an error; ConvertInitialBom keeps
    // a leading byte order mark in the text.
    if (charset == "utf-8" || charset == "utf8")
        return decodeStrict(QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                                     QStringDecoder::Flag::ConvertInitialBom),
                            body, "UTF-8");
    if (charset == "us-ascii" || charset == "ascii")
        return decodeAscii(body);
    // Latin-1 covers every byte, so it is also the answer for charsets we do
    // not know.
    return QString::fromLatin1(body);
}

} // namespace brimvale::net
