// The lock one update run of a user holds from the start of its installation
// until its swap script runs: two swaps at once would end each other's
// launchers, and two runs of one installation would share its update folder.
#pragma once

#include <QLockFile>
#include <QString>

namespace brimvale::update {

class UpdateRunLock final {
public:
    UpdateRunLock();
    Q_DISABLE_COPY_MOVE(UpdateRunLock)

    // False only while another live process holds it (a killed holder's lock
    // is taken over). A folder where no lock file can be made does not stop
    // the run: that would stop updates for good.
    bool tryTake();

    // The status text of a run that leaves the update to the lock's holder.
    static QString heldElsewhereText();

private:
    QLockFile m_lock;
};

} // namespace brimvale::update
