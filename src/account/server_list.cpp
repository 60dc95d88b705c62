/*
 * Fetches the server list with one GET and turns the body into a JSON array, without looking at
 * the array's elements.
 */
#include "account/server_list.h"

#include "core/config.h"
#include "core/json_text.h"
#include "net/http_client.h"
#include "net/request_limits.h"
#include "net/text_decoding.h"

#include <QUrl>

#include <stdexcept>

namespace brimvale::account {
namespace {

QUrl serversUrl()
{
    return QUrl(config::apiBaseUrl() + QString::fromUtf8("/api/servers"));
}

QJsonArray serversFromBody(const net::Response& response)
{
    // The content type takes part in decoding the body; the text is then encoded again as UTF-8
    // for the parser.
    const QJsonValue value = parseJson(net::decodeBody(response.contentType, response.body).toUtf8());
    if (!value.isArray())
        throw std::runtime_error("the servers answer is not a JSON array");
    return value.toArray();
}

} // namespace

QCoro::Task<std::optional<QJsonArray>> fetchServerList()
{
    auto request = net::get(serversUrl(), {}, net::serverListLimits());
    const net::Response response = co_await std::move(request);
    // The status is checked before the body is parsed, so an error page that is not JSON gives
    // nullopt, not an exception.
    if (response.status != 200)
        co_return std::nullopt;
    co_return serversFromBody(response);
}

} // namespace brimvale::account
