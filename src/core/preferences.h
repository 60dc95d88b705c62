// The per-user preference store ("Brimvale" / "BrimvaleLauncher": the
// registry on Windows, an ini file elsewhere), opened in one place.
#pragma once

#include <QString>

#include <optional>

namespace brimvale::preferences {

// The text stored under `key`; nullopt when there is none, when it is not
// text, or when the store cannot be read.
std::optional<QString> readText(const QString& key);

// Stores `value` under `key` and writes the store through; false when the
// store refused it, with why in *reason when one is given.
bool writeText(const QString& key, const QString& value, QString* reason = nullptr);

} // namespace brimvale::preferences
