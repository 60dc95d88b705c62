// Names of the locks that keep launchers of one user apart.
#pragma once

#include <QString>

namespace brimvale::update {

// The user's own folder for lock files (created owner-only when missing):
// outside every installation, since the swap copies over the installation
// and the update folder holds only what the swap uses.
QString userLockFolder();

// The lock an update run holds: one per user, whatever the installation,
// because a swap ends every process with the launcher's name.
QString updateRunLockPath();

// The base name of an installation's guard lock and its local server: one
// per user and installation folder (links resolved), hashed.
QString instanceName(const QString& installFolder);

} // namespace brimvale::update
