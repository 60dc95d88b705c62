// The version resource reader behind productVersion(), open to tests so they
// can point it at executables of their own.
#pragma once

#include <filesystem>
#include <string>

namespace brimvale::platform::win {

// The ProductVersion string (UTF-8) of the file's version resource, looked
// up under the first translation's language and code page, then the user's
// default language, then code page 1252; empty when none of the four holds
// a non-empty value. Throws std::runtime_error when the file has no readable
// version resource or no translation list.
std::string productVersionOf(const std::filesystem::path& file);

} // namespace brimvale::platform::win
