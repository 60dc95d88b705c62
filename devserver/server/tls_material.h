// The server's certificate and key: loaded from PEM files, and for a fresh
// data folder made once with the openssl command-line tool.
#pragma once

#include <QSslConfiguration>
#include <QString>
#include <optional>

namespace brimvale::devserver {

class TlsMaterial final {
public:
    TlsMaterial() = delete;

    // Creates a self-signed localhost/127.0.0.1 certificate and its key at the
    // given paths unless both files exist. Prints what it did or why it failed.
    static bool ensureSelfSigned(const QString& certFile, const QString& keyFile);

    // A server-side configuration; prints the reason and gives nothing when a
    // file is missing or not PEM.
    static std::optional<QSslConfiguration> load(const QString& certFile, const QString& keyFile);
};

} // namespace brimvale::devserver
