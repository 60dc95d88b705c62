// Runs a program under ptrace and ends it with SIGKILL right before one of
// its system calls, chosen by its place in a phase of the run. Every system
// call is a point at which a real kill could land; counting them makes each
// point reproducible. Phases begin where the program writes a marker to its
// standard output (one write each), so a point stays in the same step of
// the work even when the start-up before it makes more or fewer calls.
// Linux only; threads are followed, forked processes are not.
#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

namespace brimvale::test {

struct KillPoint {
    int phase = 0;
    qint64 call = 0; // 0: right before the first system call of the phase;
                     // past its last: right before the next phase's first
};

struct TracedRun {
    QList<qint64> phaseCalls; // system calls made in each phase
    bool killed = false;
    long killedBefore = -1; // number of the system call that never ran
    int exitCode = -1;      // when it ended by itself
    QByteArray output;      // its standard output
};

// `phaseOf` sees each piece the program writes to its standard output and
// answers the phase that begins after it, or -1. Phase 0 is the start-up.
// The calling thread keeps running its event loop meanwhile (a test server
// there goes on answering).
TracedRun runTraced(const QStringList& program, int phases,
                    const std::function<int(const QByteArray&)>& phaseOf,
                    std::optional<KillPoint> killAt = std::nullopt);

} // namespace brimvale::test
