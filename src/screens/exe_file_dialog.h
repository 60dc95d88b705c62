// The system's file-open dialog for the game client's executable.
#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace brimvale::screens {

// One existing "*.exe" file, or nullopt when cancelled. The dialog has no
// owner and is not modal, so the launcher's window stays usable while it is
// open. The answer uses the system's separators.
QCoro::Task<std::optional<QString>> pickExeFile();

} // namespace brimvale::screens
