#include "dev_server.h"

#include "account_api.h"
#include "file_streamer.h"
#include "server_catalog.h"
#include "update_files.h"

#include <QFile>
#include <QJsonObject>
#include <QMetaEnum>
#include <QTextStream>

namespace brimvale::devserver {

namespace {

using Method = QHttpServerRequest::Method;
using Status = QHttpServerResponder::StatusCode;

ApiAnswer messageAnswer(int status, const QString& text)
{
    return {status, QJsonDocument(QJsonObject{{"message", text}})};
}

bool tooLarge(const QHttpServerRequest& request)
{
    return request.body().size() > DevServer::kMaxBodyBytes;
}

ApiAnswer tooLargeAnswer()
{
    return messageAnswer(413, QStringLiteral("Тело запроса больше 64 КиБ"));
}

} // namespace

DevServer::DevServer(AccountApi& accounts, const ServerCatalog& servers, const UpdateFiles& updates)
    : m_accounts(accounts), m_servers(servers), m_updates(updates)
{
    addRoutes();
}

quint16 DevServer::listen(quint16 port, const QSslConfiguration& tls)
{
    m_http.sslSetup(tls);
    return m_http.listen(QHostAddress::LocalHost, port);
}

void DevServer::addRoutes()
{
    // Every handler refuses an oversized body first: the limit is the same
    // for all paths, and nothing else about such a request is trusted.
    const auto json = [this](Method method, const QString& path, auto handler) {
        m_http.route(path, method,
                     [handler](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                         send(request, responder, tooLarge(request) ? tooLargeAnswer() : handler(request));
                     });
    };
    json(Method::Post, "/api/auth/register",
         [this](const QHttpServerRequest& request) { return m_accounts.registerAccount(request.body()); });
    json(Method::Post, "/api/auth/login",
         [this](const QHttpServerRequest& request) { return m_accounts.login(request.body()); });
    json(Method::Get, "/api/auth/validate-token", [this](const QHttpServerRequest& request) {
        return m_accounts.validateToken(request.value("Authorization"));
    });
    json(Method::Get, "/api/servers", [this](const QHttpServerRequest&) { return m_servers.list(); });

    // Route patterns are regular expressions: the dot is escaped so that only
    // the real file name matches.
    m_http.route("/launcher/version\\.json", Method::Get,
                 [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                     serveManifest(request, responder);
                 });
    m_http.route("/launcher/packages/<arg>", Method::Get,
                 [this](const QString& name, const QHttpServerRequest& request,
                        QHttpServerResponder&& responder) { servePackage(name, request, responder); });
    m_http.setMissingHandler([](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        send(request, responder,
             tooLarge(request) ? tooLargeAnswer() : messageAnswer(404, QStringLiteral("Не найдено")));
    });
}

void DevServer::serveManifest(const QHttpServerRequest& request, QHttpServerResponder& responder)
{
    if (tooLarge(request))
        return send(request, responder, tooLargeAnswer());
    QFile file(m_updates.manifestFile());
    if (!file.open(QIODevice::ReadOnly))
        return send(request, responder, messageAnswer(404, QStringLiteral("Обновление не опубликовано")));
    // Served byte for byte, so a hand-edited manifest reaches the launcher
    // exactly as written.
    const QByteArray body = file.readAll();
    responder.write(body, {{"Content-Type", "application/json"}});
    log(request, 200);
}

void DevServer::servePackage(const QString& name, const QHttpServerRequest& request,
                             QHttpServerResponder& responder)
{
    if (tooLarge(request))
        return send(request, responder, tooLargeAnswer());
    const auto path = m_updates.packageFile(name);
    auto file = std::make_unique<QFile>(path.value_or(QString()));
    if (!path || !file->open(QIODevice::ReadOnly))
        return send(request, responder, messageAnswer(404, QStringLiteral("Пакет не найден")));
    responder.writeStatusLine(Status::Ok);
    responder.writeHeader("Content-Type", "application/zip");
    responder.writeHeader("Content-Length", QByteArray::number(file->size()));
    responder.writeBody(QByteArray()); // ends the head
    log(request, 200);
    FileStreamer::start(std::move(file), responder.socket());
}

void DevServer::send(const QHttpServerRequest& request, QHttpServerResponder& responder,
                     const ApiAnswer& answer)
{
    responder.write(answer.body.toJson(QJsonDocument::Compact), {{"Content-Type", "application/json"}},
                    static_cast<Status>(answer.status));
    log(request, answer.status);
}

void DevServer::log(const QHttpServerRequest& request, int status)
{
    // Path only: query strings and headers stay out, so no secret can leak here.
    static const QMetaEnum methods = QMetaEnum::fromType<Method>();
    const char* method = methods.valueToKey(static_cast<int>(request.method()));
    QTextStream(stderr) << QByteArray(method ? method : "?").toUpper() << ' ' << request.url().path() << ' '
                        << status << Qt::endl;
}

} // namespace brimvale::devserver
