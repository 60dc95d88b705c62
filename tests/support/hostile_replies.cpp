/*
 * Turns an ordinary status 200 reply into one that breaks a client's size or time limit, by
 * changing its body, framing, headers or timing. The test rows carry the kind that a data-driven
 * test hands to hostileReply().
 */
#include "hostile_replies.h"

#include <QTest>

namespace brimvale::test {

ScriptedReply hostileReply(Hostile how, const QByteArray& json, qint64 limit)
{
    ScriptedReply reply = textReply(200, json);
    // Blanks bring the body to 64 KiB past the limit: at limit 0, a 2-byte json gets 65534 of
    // them. A json already longer than that gets none.
    const QByteArray padded = json + QByteArray(qMax<qint64>(limit + 64 * 1024 - json.size(), 0), ' ');
    switch (how) {
    case Hostile::AnnouncedLength:
        reply.pieces = {padded};
        break;
    case Hostile::Chunked:
        reply.chunked = true;
        reply.pieces.clear();
        for (qsizetype at = 0; at < padded.size(); at += 64 * 1024)
            reply.pieces.append(padded.mid(at, 64 * 1024));
        break;
    case Hostile::CompressedBomb:
        // qCompress gives a zlib stream behind a four-byte length: "deflate".
        reply.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("deflate")));
        reply.pieces = {qCompress(padded, 9).mid(4)};
        break;
    case Hostile::Trickle:
        // Sends the unpadded json, so time alone is what runs out: 101 bytes have 100 pauses of 50
        // ms, about 5 seconds.
        reply.pieces.clear();
        for (const char byte : json)
            reply.pieces.append(QByteArray(1, byte));
        reply.pauseMs = tricklePauseMs;
        break;
    case Hostile::Silent:
        reply.neverAnswer = true;
        break;
    }
    return reply;
}

void addHostileRows()
{
    QTest::addColumn<Hostile>("how");
    QTest::newRow("larger than the limit, announced") << Hostile::AnnouncedLength;
    QTest::newRow("larger than the limit, chunked") << Hostile::Chunked;
    QTest::newRow("larger than the limit once inflated") << Hostile::CompressedBomb;
    QTest::newRow("one byte at a time past the deadline") << Hostile::Trickle;
    QTest::newRow("never answers") << Hostile::Silent;
}

} // namespace brimvale::test
