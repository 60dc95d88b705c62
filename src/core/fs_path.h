// The one conversion from a Qt path to a standard-library path: wide on
// Windows (any letter survives), the file system's own bytes elsewhere.
#pragma once

#include <QString>

#include <filesystem>

namespace brimvale {

std::filesystem::path fsPath(const QString& path);

} // namespace brimvale
