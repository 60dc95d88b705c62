/*
 * Turns the command line into filled options, or prints one reason and gives nothing. The checks
 * run in a fixed order, and the first unusable value ends the parse. The data folder is settled
 * before the TLS paths, because their defaults are built from it. Nothing is created on disk here.
 */
#include "server_options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QStandardPaths>
#include <QTextStream>

namespace brimvale::devserver {

namespace {

std::optional<ServerOptions> refuse(const QString& message)
{
    QTextStream(stderr) << "brimvale-devserver: " << message << Qt::endl;
    return std::nullopt;
}

} // namespace

std::optional<ServerOptions> ServerOptions::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Local stand-in for the account service and the update distribution point.");
    parser.addHelpOption();
    // The default texts here and for --token-ttl repeat the member defaults of ServerOptions.
    // parse overwrites those members in any case, so a changed default has to be changed in both
    // places.
    const QCommandLineOption port("port", "TCP port on 127.0.0.1 (0 picks a free one).", "N", "8443");
    const QCommandLineOption data("data", "Folder for the database, servers.json and updates.", "DIR");
    const QCommandLineOption cert("cert", "TLS certificate (PEM).", "FILE");
    const QCommandLineOption key("key", "TLS private key (PEM).", "FILE");
    const QCommandLineOption ttl("token-ttl", "Lifetime of issued tokens in seconds.", "SECONDS", "86400");
    parser.addOptions({port, data, cert, key, ttl});
    // Prints help or a syntax error and ends the process itself.
    parser.process(arguments);
    if (!parser.positionalArguments().isEmpty())
        return refuse("unexpected argument " + parser.positionalArguments().first());

    ServerOptions options;
    bool ok = false;
    const uint portValue = parser.value(port).toUInt(&ok);
    // A failed conversion gives 0, which is a valid port here, so ok has to be tested as well.
    // 65536 converts without error but would wrap to 0 in the cast below.
    if (!ok || portValue > 65535)
        return refuse("--port needs a number from 0 to 65535");
    options.port = static_cast<quint16>(portValue);

    options.tokenTtlSeconds = parser.value(ttl).toLongLong(&ok);
    if (!ok || options.tokenTtlSeconds <= 0)
        return refuse("--token-ttl needs a positive number of seconds");

    // GenericDataLocation follows XDG_DATA_HOME, so a developer's data stays
    // beside their other per-user data and tests can redirect it.
    options.dataDir =
        parser.isSet(data)
            ? parser.value(data)
            : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/brimvale-devserver";
    // A relative --data is resolved against the current directory once, which makes the default
    // TLS paths absolute too; --cert and --key stay as typed.
    options.dataDir = QDir(options.dataDir).absolutePath();

    // The two differ when exactly one option was given; a lone certificate would otherwise be
    // paired with a default key.
    if (parser.isSet(cert) != parser.isSet(key))
        return refuse("--cert and --key go together");
    options.defaultTlsFiles = !parser.isSet(cert);
    options.certFile = options.defaultTlsFiles ? options.dataDir + "/tls/server.pem" : parser.value(cert);
    options.keyFile = options.defaultTlsFiles ? options.dataDir + "/tls/server.key" : parser.value(key);
    return options;
}

} // namespace brimvale::devserver
