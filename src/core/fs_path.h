// The one conversion from a Qt path to a standard-library path: wide on
// Windows (any letter survives), the file system's own bytes elsewhere.
#pragma once

#include <QString>

#include <filesystem>
#include <system_error>

namespace brimvale {

std::filesystem::path fsPath(const QString& path);

// The words of a file-system error for a message, from the platform (on
// Windows the system's own text in the player's language, not message()'s
// ANSI bytes).
QString fsErrorText(const std::error_code& error);

} // namespace brimvale
