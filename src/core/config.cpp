/*
 * Answers each setting from the test overrides if one is set there, else from the built-in values;
 * the extra certificates have no override.
 */
#include "core/config.h"

#include "core/config_builtin.h"

namespace brimvale::config {
namespace {
Overrides& overrides()
{
    // Created on first use, so no other static's initialisation can come too early for it.
    static Overrides values;
    return values;
}

QString pick(const QString& overridden, const char* builtIn)
{
    return overridden.isEmpty() ? QString::fromUtf8(builtIn) : overridden;
}
} // namespace

QString apiBaseUrl()
{
    return pick(overrides().apiBaseUrl, builtin::apiBaseUrl());
}

QString updateBaseUrl()
{
    return pick(overrides().updateBaseUrl, builtin::updateBaseUrl());
}

QByteArray updatePublicKey()
{
    // An override is raw bytes, while the built-in key is Base64 and needs decoding.
    if (!overrides().updatePublicKey.isEmpty())
        return overrides().updatePublicKey;
    return QByteArray::fromBase64(QByteArray(builtin::updatePublicKeyBase64()));
}

QByteArray extraCaCertificatesPem()
{
    return QByteArray(builtin::extraCaCertificatesPem());
}

void overrideForTesting(const Overrides& values)
{
    // Replaces the whole set: members left empty drop any earlier override.
    overrides() = values;
}

} // namespace brimvale::config
