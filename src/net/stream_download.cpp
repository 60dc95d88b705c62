#include "net/stream_download.h"

#include "net/https_get.h"

#include <qcoro/qcorosignal.h>

#include <memory>

namespace brimvale::net {
namespace {

// Let go later: the coroutine resumes inside a call the object receives,
// and ends (dropping the object) before that call returns.
struct Abandon {
    void operator()(HttpsGet* get) const
    {
        get->cancel();
        get->deleteLater();
    }
};

} // namespace

QCoro::Task<StreamResult> streamGet(QUrl url, std::chrono::milliseconds transferTimeout, HeadHandler onHead,
                                    PieceHandler onPiece)
{
    const std::unique_ptr<HttpsGet, Abandon> get(
        new HttpsGet(transferTimeout, std::move(onHead), std::move(onPiece)));
    // Listening before the start, which may already end the request.
    auto ending = qCoro(get.get(), &HttpsGet::finished);
    get->start(url);
    co_await std::move(ending);
    co_return get->result();
}

} // namespace brimvale::net
