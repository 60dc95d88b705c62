/*
 * Reads the update manifest from JSON bytes into a Manifest, by two routes. Version and url are
 * taken from the raw text of their members, so that a number keeps its spelling, while the other
 * fields come from the parsed document. A bad document or version rejects the whole manifest;
 * other fields of the wrong type fall back to empty text, -1 or no entry.
 */
#include "update/manifest.h"

#include "core/json_text.h"

#include <QJsonArray>
#include <QJsonObject>

namespace brimvale::update {

QString manifestMemberText(const QByteArray& json, const QString& key)
{
    // The raw literal is used because a parsed double cannot tell 1.10 from 1.1, which are
    // different versions.
    const std::optional<QByteArray> raw = rawTopLevelMember(json, key);
    if (!raw)
        return {};
    const QByteArray& literal = *raw;
    if (literal.startsWith('"'))
        return parseJson(literal).toString();
    if (literal == "true" || literal == "false")
        return QString::fromLatin1(literal);
    if (literal == "null" || literal.startsWith('[') || literal.startsWith('{'))
        return {};
    return numberLiteralText(literal);
}

namespace {

qint64 sizeMember(const QJsonObject& object)
{
    const QJsonValue size = object.value(QStringLiteral("size"));
    // Qt reports a JSON number as LongLong only when it holds it as an integer, so 12.5, a quoted
    // "12" and an absent member all give -1.
    if (size.isDouble() && size.toVariant().typeId() == QMetaType::LongLong)
        return size.toInteger();
    return -1;
}

SignedFile signedFile(const QJsonObject& object)
{
    return SignedFile{object.value(QStringLiteral("url")).toString(),
                      object.value(QStringLiteral("sha256")).toString(), sizeMember(object),
                      object.value(QStringLiteral("signature")).toString()};
}

} // namespace

bool isAcceptableVersion(const QString& version)
{
    // Needed for texts such as "" or "..", which contain no forbidden character but no digit
    // either. Comparing with '0' to '9' also keeps out the digits of other scripts.
    bool digit = false;
    for (const QChar c : version) {
        if (c >= u'0' && c <= u'9')
            digit = true;
        else if (c != u'.')
            return false;
    }
    return digit;
}

std::optional<Manifest> parseManifest(const QByteArray& json)
{
    QJsonValue document;
    try {
        document = parseJson(json);
    } catch (const FormatError&) {
        return std::nullopt;
    }
    if (!document.isObject())
        return std::nullopt;

    Manifest manifest;
    // Must follow the parse above: its exceptions are not caught here, so the bytes have to be
    // known as valid JSON first.
    manifest.version = manifestMemberText(json, QStringLiteral("version"));
    manifest.url = manifestMemberText(json, QStringLiteral("url"));
    if (!isAcceptableVersion(manifest.version))
        return std::nullopt;

    const QJsonObject object = document.toObject();
    manifest.sha256 = object.value(QStringLiteral("sha256")).toString();
    manifest.size = sizeMember(object);
    manifest.signature = object.value(QStringLiteral("signature")).toString();
    // What is malformed here is left out: the whole package stays the road.
    if (const QJsonValue files = object.value(QStringLiteral("files")); files.isObject())
        manifest.files = signedFile(files.toObject());
    // A missing or non-array member gives an empty array and so no deltas. Accepted entries keep
    // their order, duplicates included, and their file fields are not checked here.
    for (const QJsonValue& entry : object.value(QStringLiteral("deltas")).toArray()) {
        const QString from = entry.toObject().value(QStringLiteral("from")).toString();
        if (entry.isObject() && isAcceptableVersion(from))
            manifest.deltas.append(DeltaOffer{from, signedFile(entry.toObject())});
    }
    return manifest;
}

} // namespace brimvale::update
