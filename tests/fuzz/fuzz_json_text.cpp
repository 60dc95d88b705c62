// The JSON text helpers: parseJson accepts exactly one value; number texts
// read back to the number; the raw top-level member is the parsed member.
#include "core/json_text.h"
#include "fuzz_check.h"

#include <QJsonObject>

#include <cmath>
#include <cstring>

using namespace brimvale;

namespace {

// Reads the first eight bytes as the raw bits of a double, so the search reaches negative zero and
// subnormal values as well as everyday ones. Input beyond those bytes has no effect here.
void checkDoubleText(const QByteArray& input)
{
    if (input.size() < 8)
        return;
    double value;
    // Copied rather than read through a cast pointer, since the buffer promises neither a double's
    // alignment nor its type.
    std::memcpy(&value, input.constData(), sizeof value);
    // JSON has no text for infinity or NaN, and NaN would fail the equality below even if read
    // back perfectly.
    if (!std::isfinite(value))
        return;
    const QString text = brimvale::doubleText(value);
    bool ok = false;
    fuzz::expect(text.toDouble(&ok) == value && ok, "a number's text does not read back", text);
    fuzz::expect(text.contains('.') || text.contains('e'), "a number's text has no fraction part", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    // Runs before the parse, so input that is not JSON still tests the number writer.
    checkDoubleText(input);

    QJsonValue value;
    try {
        value = brimvale::parseJson(input);
    } catch (const brimvale::FormatError&) {
        return 0;
    }
    if (value.isDouble()) {
        // parseJson took the input as one number, so with the outer white space trimmed only the
        // literal is left.
        const QString text = brimvale::numberLiteralText(input.trimmed());
        bool ok = false;
        const double back = text.toDouble(&ok);
        // When the parsed value is infinite the two need not be equal, but the text must still
        // convert.
        fuzz::expect(ok && (back == value.toDouble() || std::isinf(value.toDouble())),
                     "a number literal's text is not its value", text);
    }
    if (!value.isObject())
        return 0;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // The key is the decoded name while the search runs over the input's bytes, so a name
        // spelled with escapes must be found too.
        const std::optional<QByteArray> raw = brimvale::rawTopLevelMember(input, it.key());
        fuzz::expect(raw.has_value(), "a member of the object has no raw text", it.key());
        QJsonValue rawValue;
        try {
            rawValue = brimvale::parseJson(*raw);
        } catch (const brimvale::FormatError&) {
            fuzz::finding("a member's raw text is not JSON", QString::fromUtf8(*raw));
        }
        // Qt keeps the last of duplicate members, as the raw reader does.
        fuzz::expect(rawValue == it.value(), "a member's raw text is another value",
                     it.key() + QLatin1String(": ") + QString::fromUtf8(*raw));
    }
    return 0;
}
