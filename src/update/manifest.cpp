#include "update/manifest.h"

#include "core/json_text.h"

#include <QJsonObject>

namespace brimvale::update {

QString manifestMemberText(const QByteArray& json, const QString& key)
{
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

bool isAcceptableVersion(const QString& version)
{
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
    manifest.version = manifestMemberText(json, QStringLiteral("version"));
    manifest.url = manifestMemberText(json, QStringLiteral("url"));
    if (!isAcceptableVersion(manifest.version))
        return std::nullopt;

    const QJsonObject object = document.toObject();
    manifest.sha256 = object.value(QStringLiteral("sha256")).toString();
    const QJsonValue size = object.value(QStringLiteral("size"));
    if (size.isDouble() && size.toVariant().typeId() == QMetaType::LongLong)
        manifest.size = size.toInteger();
    manifest.signature = object.value(QStringLiteral("signature")).toString();
    return manifest;
}

} // namespace brimvale::update
