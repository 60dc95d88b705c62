// The package download's answer reader fed a whole answer in reads of a
// chosen size, as the socket may hand it over; shared by its unit test and
// its fuzz target.
#pragma once

#include "net/http_response_parser.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace brimvale::test {

struct Reading {
    net::HttpResponseParser::Head head;
    bool headDone = false;
    QByteArray body;
    bool done = false;
    QString fault;
};

// Called after each read: whether the answer had already ended (done or
// faulty) before it, how many of its bytes were body, and its size.
using ReadCheck = std::function<void(bool endedBefore, qsizetype body, qsizetype read,
                                     const net::HttpResponseParser& parser)>;

// Feeds `answer` in reads of `step` bytes (0: all at once), every byte even
// after the end, then the close when `close` is set and there is no fault.
inline Reading readInSteps(const QByteArray& answer, qsizetype step, bool close, const ReadCheck& check = {})
{
    net::HttpResponseParser parser;
    Reading reading;
    const qsizetype size = step > 0 ? step : qMax<qsizetype>(1, answer.size());
    for (qsizetype at = 0; at < answer.size(); at += size) {
        const bool ended = parser.done() || !parser.fault().isEmpty();
        QByteArray piece = answer.mid(at, size);
        const qsizetype body = parser.take(piece.data(), piece.size());
        if (check)
            check(ended, body, piece.size(), parser);
        reading.body += piece.left(body);
    }
    if (close && parser.fault().isEmpty())
        parser.takeClose();
    reading.done = parser.done();
    reading.headDone = parser.headDone();
    reading.head = parser.head();
    reading.fault = parser.fault();
    return reading;
}

} // namespace brimvale::test
