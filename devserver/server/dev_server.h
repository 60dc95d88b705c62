// The HTTPS front: routes requests to the account, server-list and update
// handlers, enforces the body limit and logs one line per request.
#pragma once

#include "api_answer.h"

#include <QHttpServer>
#include <QSslConfiguration>

namespace brimvale::devserver {

class AccountApi;
class ServerCatalog;
class UpdateFiles;

class DevServer final {
public:
    DevServer(AccountApi& accounts, const ServerCatalog& servers, const UpdateFiles& updates);
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // Listens on 127.0.0.1 only; gives the bound port, 0 on failure.
    quint16 listen(quint16 port, const QSslConfiguration& tls);

    static constexpr qsizetype kMaxBodyBytes = 64 * 1024;

private:
    void addRoutes();
    void serveManifest(const QHttpServerRequest& request, QHttpServerResponder& responder);
    void servePackage(const QString& name, const QHttpServerRequest& request,
                      QHttpServerResponder& responder);
    static void send(const QHttpServerRequest& request, QHttpServerResponder& responder,
                     const ApiAnswer& answer);
    static void log(const QHttpServerRequest& request, int status);

    AccountApi& m_accounts;
    const ServerCatalog& m_servers;
    const UpdateFiles& m_updates;
    QHttpServer m_http;
};

} // namespace brimvale::devserver
