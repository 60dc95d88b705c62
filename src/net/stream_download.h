// A GET whose body is handed on piece by piece as it arrives, so a large
// download never sits in memory whole.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace brimvale::net {

struct StreamHead {
    int status = 0;
    qint64 declaredLength = -1; // Content-Length, -1 when the response declares none
};

enum class StreamEnd {
    Completed, // the whole body was handed on
    Stopped,   // a handler asked to stop; its reason is the caller's to know
    Failed,    // the transport failed; see StreamResult::error
};

struct StreamResult {
    StreamEnd end = StreamEnd::Failed;
    QString error; // the transport's words, for Failed only
};

// Called once, before any piece; false stops the request without reading
// the body.
using HeadHandler = std::function<bool(const StreamHead&)>;
// Called for each piece of the body in arrival order; false stops the request.
using PieceHandler = std::function<bool(const QByteArray&)>;

// GET with the shared transport rules (trust, proxy, at most five redirects,
// never to http) over a TLS socket of its own, read on the calling thread
// (https_get.h); only the package download uses it. A transfer timeout (no
// data for that long) ends it as Failed.
QCoro::Task<StreamResult> streamGet(QUrl url, std::chrono::milliseconds transferTimeout, HeadHandler onHead,
                                    PieceHandler onPiece);

} // namespace brimvale::net
