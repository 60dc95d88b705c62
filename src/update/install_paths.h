// Paths derived from the running executable's own path.
#pragma once

#include <QString>

namespace brimvale::update {

// Full path of the running executable as the OS reports it (native separators).
QString executableFilePath();

// The folder holding the running executable.
QString installationFolder();

}  // namespace brimvale::update
