// Command-line settings of the stand-in server.
#pragma once

#include <QString>
#include <optional>

namespace brimvale::devserver {

struct ServerOptions final {
    quint16 port = 8443;
    QString dataDir;
    QString certFile;
    QString keyFile;
    // True when the certificate paths are the defaults under the data folder,
    // the only ones we may create ourselves.
    bool defaultTlsFiles = true;
    qint64 tokenTtlSeconds = 86400;

    // --help and syntax errors end the process; an unusable value is printed
    // and gives nothing.
    static std::optional<ServerOptions> parse(const QStringList& arguments);
};

} // namespace brimvale::devserver
