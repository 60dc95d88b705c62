// brimvale-devserver: the account service and update distribution point that
// developers and end-to-end tests run on their own machine.
#include "account_api.h"
#include "account_store.h"
#include "dev_server.h"
#include "secrets.h"
#include "server_catalog.h"
#include "server_options.h"
#include "tls_material.h"
#include "update_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>
#include <cstdio>

using namespace brimvale::devserver;

namespace {

int fail(const QString& text)
{
    QTextStream(stderr) << "brimvale-devserver: " << text << Qt::endl;
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("brimvale-devserver");
    const auto options = ServerOptions::parse(QCoreApplication::arguments());
    // Status 2 marks refused options, as opposed to 1 for a failed start; parse has already
    // printed the reason.
    if (!options)
        return 2;
    if (!Secrets::initialize())
        return fail("libsodium could not be initialised");
    // mkpath also succeeds when the folder exists. It has to run before the store opens, because
    // the database file lies in this folder.
    if (!QDir().mkpath(options->dataDir))
        return fail("cannot create " + options->dataDir);

    // Files named with --cert and --key are only loaded, so a mistyped path ends in an error from
    // load and not in a new certificate at that place.
    if (options->defaultTlsFiles && !TlsMaterial::ensureSelfSigned(options->certFile, options->keyFile))
        return 1;
    const auto tls = TlsMaterial::load(options->certFile, options->keyFile);
    if (!tls)
        return 1;

    AccountStore store(options->tokenTtlSeconds);
    if (!store.open(options->dataDir + "/accounts.sqlite"))
        return 1;
    const ServerCatalog servers(options->dataDir + "/servers.json");
    const UpdateFiles updates(options->dataDir);
    if (!servers.ensureSample() || !updates.ensureFolders())
        return 1;

    AccountApi accounts(store);
    // The server keeps references to these three objects. Locals are destroyed in reverse order,
    // so declaring them first makes them outlive it.
    DevServer server(accounts, servers, updates);
    const quint16 port = server.listen(options->port, *tls);
    if (port == 0)
        return fail(QString("cannot listen on 127.0.0.1:%1").arg(options->port));

    // The one line on stdout: scripts and tests wait for it and read the port.
    std::printf("devserver listening on https://127.0.0.1:%u\n", static_cast<unsigned>(port));
    // A piped stdout is normally buffered in blocks, so without the flush a waiting script would
    // not see the line while exec() runs.
    std::fflush(stdout);
    QTextStream(stderr) << "brimvale-devserver: data in " << options->dataDir << Qt::endl;
    return QCoreApplication::exec();
}
