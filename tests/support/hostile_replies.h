// Answers of a hostile or broken service, for the tests of the launcher's
// limits: too large, too slow, or none at all.
#pragma once

#include "tls_test_server.h"

#include <QMetaType>

namespace brimvale::test {

enum class Hostile {
    AnnouncedLength, // larger than the limit, with Content-Length
    Chunked,         // larger than the limit, chunked, no length up front
    CompressedBomb,  // small on the wire, larger than the limit once inflated
    Trickle,         // a small answer, one byte at a time
    Silent,          // the connection is accepted and never answered
};

// `json` as a status 200 answer spoiled as `how` says. The oversized kinds
// pad it with blanks to more than `limit` bytes, so it stays valid JSON that
// a client without a size limit would read whole and accept.
// A "how" column of Qt Test data with a row for each kind above.
void addHostileRows();

ScriptedReply hostileReply(Hostile how, const QByteArray& json, qint64 limit = 0);

// The pause between two bytes of a trickle.
inline constexpr int tricklePauseMs = 50;

} // namespace brimvale::test

Q_DECLARE_METATYPE(brimvale::test::Hostile)
