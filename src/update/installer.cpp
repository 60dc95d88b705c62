#include "update/installer.h"

namespace brimvale::update {

// Installation is not available in this build yet: a newer version is
// recognised and the launcher carries on unchanged.
QCoro::Task<bool> installUpdate(Manifest, StatusCallback, ProgressCallback) { co_return false; }

}  // namespace brimvale::update
