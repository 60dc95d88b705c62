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

namespace limits {

// Sizes far above any real answer, low enough that a hostile or broken
// service cannot fill the memory. The manifest is a few hundred bytes; an
// account answer holds a token, a name and an expiry, at most a few
// kilobytes; a server list entry is about 150 bytes, so 8 MiB would list
// some 50,000 servers.
inline constexpr qint64 manifestBytes = 1024 * 1024;
inline constexpr qint64 accountAnswerBytes = 1024 * 1024;
inline constexpr qint64 serverListBytes = 8 * 1024 * 1024;

// The update requests give up after 30 s without data. A manifest fits in
// one packet, so a minute in all (twice the silence, room for five
// redirects on a slow link) ends a trickling server without hurting a real one.
inline constexpr std::chrono::seconds manifestSilence{30};
inline constexpr std::chrono::seconds manifestTotal{60};
inline constexpr std::chrono::seconds packageSilence{30};

// Account service requests (sign-in, registration, token check, server
// list): one small answer each; 30 s in all, as long as the update
// requests wait for silence. A service slower than that is down for the
// player, and the buttons stay enabled for another attempt.
inline constexpr std::chrono::seconds accountTotal{30};

} // namespace limits

RequestLimits manifestLimits();
RequestLimits accountLimits();
RequestLimits serverListLimits();
std::chrono::milliseconds packageSilence();

// For tests only: every time limit above is divided by `divisor` (1
// restores them), so that no test waits half a minute for one to pass.
void divideTimeLimitsForTesting(int divisor);

} // namespace brimvale::net
