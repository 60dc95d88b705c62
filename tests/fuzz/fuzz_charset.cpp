// Charset decoding of answer bodies. Input: the Content-Type header, a line
// feed, then the body. A body that decodes must decode to exactly its bytes.
#include "fuzz_check.h"
#include "net/text_decoding.h"

using namespace brimvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype split = input.indexOf('\n');
    const QByteArray contentType = split < 0 ? QByteArray() : input.left(split);
    const QByteArray body = split < 0 ? input : input.mid(split + 1);
    QString text;
    try {
        text = net::decodeBody(contentType, body);
    } catch (const FormatError&) {
        return 0;
    }
    // UTF-8 may drop one leading byte-order mark; Latin-1 and ASCII keep
    // one character per byte.
    const QByteArray bom("\xEF\xBB\xBF");
    const bool sameAsUtf8 =
        text.toUtf8() == body || (body.startsWith(bom) && text.toUtf8() == body.mid(bom.size()));
    const bool sameAsLatin1 = text.size() == body.size() && text.toLatin1() == body;
    fuzz::expect(sameAsUtf8 || sameAsLatin1, "a decoded body is not the body's text",
                 fuzz::shown(QString::fromLatin1(contentType)));
    return 0;
}
