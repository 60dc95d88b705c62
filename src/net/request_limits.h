// What each kind of request may cost before it is given up, in one place:
// the size of an answer read into memory, silence, and the whole time.
#pragma once

#include <QtGlobal>

#include <chrono>

namespace brimvale::net {

struct RequestLimits {
    qint64 maxBodyBytes = 0;             // the answer's body, counted after decompression
    std::chrono::milliseconds silence{}; // no data for this long ends the request; zero: none
    std::chrono::milliseconds total{};   // the whole request, redirects included; zero: none
};

// The least a transfer must bring in every window once it has begun, or
// it is given up: a server that trickles a byte now and then escapes the
// silence limit but would keep the player waiting for hours.
struct RateFloor {
    std::chrono::milliseconds window{};
    qint64 minBytes = 0; // zero: no floor
};

namespace limits {

// Sizes far above any real answer, low enough that a hostile or broken
// service cannot fill the memory. The manifest is a few hundred bytes; an
// account answer holds a token, a name and an expiry, at most a few
// kilobytes; a server list entry is about 150 bytes, so 8 MiB would list
// some 50,000 servers.
inline constexpr qint64 manifestBytes = 1024 * 1024;
// A file list entry is about 120 bytes: room for some 30,000 files.
inline constexpr qint64 fileListBytes = 4 * 1024 * 1024;
inline constexpr qint64 accountAnswerBytes = 1024 * 1024;
inline constexpr qint64 serverListBytes = 8 * 1024 * 1024;

// The one transfer time limit: the update requests give up after this long
// without data, each account service request after this long in all.
inline constexpr std::chrono::seconds transferTimeout{30};

// A manifest fits in one packet, so twice the silence in all (room for five
// redirects on a slow link) ends a trickling server without hurting a real one.
inline constexpr std::chrono::seconds manifestSilence = transferTimeout;
inline constexpr std::chrono::seconds manifestTotal = 2 * transferTimeout;
inline constexpr std::chrono::seconds packageSilence = transferTimeout;
// 64 KiB in 30 s is about 17 kbit/s: a real link, even a poor mobile one,
// brings a hundred times that; one byte every 20 s falls far below.
inline constexpr std::chrono::seconds packageFloorWindow = transferTimeout;
inline constexpr qint64 packageFloorBytes = 64 * 1024;
// A package download that breaks or stalls is tried this often in all in
// one start, after pauses of 1 s, 2 s, 4 s: long enough for a Wi-Fi to
// come back, short enough that the player never wonders whether it hangs.
inline constexpr int packageAttempts = 4;

// Account service requests (sign-in, registration, token check, server
// list): one small answer each. A service slower than that is down for the
// player, and the buttons stay enabled for another attempt.
inline constexpr std::chrono::seconds accountTotal = transferTimeout;

} // namespace limits

RequestLimits manifestLimits();
// A release's file list: at most the size its signature names.
RequestLimits fileListLimits(qint64 signedSize);
RequestLimits accountLimits();
RequestLimits serverListLimits();
std::chrono::milliseconds packageSilence();
RateFloor packageFloor();
std::chrono::milliseconds packageRetryPause(int attempt); // before attempt 2, 3, ...

// For tests only: every time limit above is divided by `divisor` (1
// restores them), so that no test waits half a minute for one to pass.
void divideTimeLimitsForTesting(int divisor);

} // namespace brimvale::net
