// The launcher's fixed settings. There is no configuration file: everything
// comes from the build. Tests may override values in-process; nothing outside
// the process (environment, files) can.
#pragma once

#include <QByteArray>
#include <QString>

namespace brimvale::config {

QString apiBaseUrl();
QString updateBaseUrl();
// Raw 32-byte Ed25519 key; empty when the build has none (updates refused).
QByteArray updatePublicKey();
// PEM text of certificates trusted besides the system store.
QByteArray extraCaCertificatesPem();

struct Overrides {
    // Initialised, so that tests may name only the members they set.
    QString apiBaseUrl{};
    QString updateBaseUrl{};
    QByteArray updatePublicKey{}; // raw bytes
};
// For tests only: empty members keep the built-in value.
void overrideForTesting(const Overrides& values);

} // namespace brimvale::config
