// The lock one update run of a user holds from the start of its installation
// until its swap script runs: two swaps at once would end each other's
// launchers, and two runs of one installation would share its update folder.
#pragma once

#include "platform/exclusive_file_lock.h"

#include <QString>

namespace brimvale::update {

class UpdateRunLock final {
public:
    UpdateRunLock() = default;
    Q_DISABLE_COPY_MOVE(UpdateRunLock)

    // False only while a live process of this machine holds it: the file a
    // killed launcher, or one on another machine, left is taken over. A
    // folder where no lock file can be made does not stop the run: that
    // would stop updates for good.
    bool tryTake();

    // The status text of a run that leaves the update to the lock's holder.
    static QString heldElsewhereText();

private:
    platform::ExclusiveFileLock m_lock;
};

} // namespace brimvale::update
