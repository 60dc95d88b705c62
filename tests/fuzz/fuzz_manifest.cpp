// The manifest reader: an accepted manifest always carries an acceptable
// version, and a member that is a JSON string gives exactly that string.
#include "core/json_text.h"
#include "fuzz_check.h"
#include "update/manifest.h"

#include <QJsonObject>

using namespace brimvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The raw bytes are kept because manifestMemberText reads members from them, not from a parsed
    // object.
    const QByteArray json = fuzz::bytes(data, size);
    const std::optional<update::Manifest> manifest = update::parseManifest(json);
    if (!manifest)
        return 0;
    fuzz::expect(update::isAcceptableVersion(manifest->version), "a manifest with a bad version is accepted",
                 manifest->version);
    // Deliberately outside any try block: an accepted manifest has to be valid JSON, and a
    // FormatError here would end the run as a crash.
    const QJsonObject object = brimvale::parseJson(json).toObject();
    for (const char* name : {"version", "url"}) {
        const QJsonValue member = object.value(QLatin1String(name));
        const QString text = update::manifestMemberText(json, QLatin1String(name));
        // Numbers and booleans meet neither this condition nor the next, so their text is left
        // unchecked.
        if (member.isString())
            fuzz::expect(text == member.toString(), "a string member reads as other text",
                         fuzz::shown(member.toString()) + QLatin1String(" -> ") + fuzz::shown(text));
        // Undefined means the member is absent, which must read the same as null, an array or an
        // object: as empty text.
        if (member.isUndefined() || member.isNull() || member.isArray() || member.isObject())
            fuzz::expect(text.isEmpty(), "a member without a text form gives text", text);
    }
    return 0;
}
