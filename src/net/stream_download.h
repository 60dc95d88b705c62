// A GET whose body is handed on piece by piece as it arrives, so a large
// download never sits in memory whole. Same client, rules and words as every
// other request (http_client.h); it may run on any thread with an event loop.
#pragma once

#include "net/request_limits.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace brimvale::net {

// "bytes first-last/complete" of a 206 answer; -1 where absent or unreadable.
struct ContentRange {
    qint64 first = -1;
    qint64 last = -1;
    qint64 complete = -1;
    bool operator==(const ContentRange&) const = default;
};
ContentRange parseContentRange(const QByteArray& value);

struct StreamHead {
    int status = 0;
    qint64 declaredLength = -1; // Content-Length, -1 when the response declares none
    ContentRange range;         // of a 206 answer
    // A strong ETag, else Last-Modified: what tells the same file apart from
    // a changed one when the rest of it is asked for later. Empty when none.
    QByteArray validator;
};

struct StreamRequest {
    std::chrono::milliseconds silence{}; // no data for this long ends it; zero: none
    RateFloor floor;
    qint64 from = 0;    // > 0: ask for the rest from this byte on (Range)
    QByteArray ifRange; // with `from`: only when the file is still this one
};

enum class StreamEnd {
    Completed, // the whole body was handed on
    Stopped,   // a handler asked to stop; its reason is the caller's to know
    Failed,    // the transport failed; see StreamResult::error
};

struct StreamResult {
    StreamEnd end = StreamEnd::Failed;
    QString error{};        // the transport's words, for Failed only
    bool retryable = false; // for Failed: the link broke or stalled, so trying again may help
};

// Called once, before any piece; false stops the request without reading
// the body.
using HeadHandler = std::function<bool(const StreamHead&)>;
// Called for each piece of the body in arrival order; false stops the request.
using PieceHandler = std::function<bool(const QByteArray&)>;

// GET with the shared transport rules (trust, proxy, at most five redirects,
// never to http). The body arrives as sent: no compression is asked for.
QCoro::Task<StreamResult> streamGet(QUrl url, StreamRequest request, HeadHandler onHead,
                                    PieceHandler onPiece);

} // namespace brimvale::net
