// Values baked in at build time; defined by the generated config object that
// each executable links.
#pragma once

namespace brimvale::config::builtin {
const char* apiBaseUrl();
const char* updateBaseUrl();
const char* updatePublicKeyBase64();
const char* extraCaCertificatesPem();
} // namespace brimvale::config::builtin
