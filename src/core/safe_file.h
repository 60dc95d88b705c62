// Every file the launcher writes whole goes through here: the new content
// replaces the old one completely or not at all, and a failure is never
// reported as success (a full disk must not leave a 0-byte file behind).
#pragma once

#include "platform/platform.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

namespace brimvale {

using platform::FileAccess;

// Makes `content` the whole content of `path`, flushed to the device. On
// failure the file that was there stays as it was and the error says why,
// e.g. "cannot write <path>: No space left on device". A symbolic link at
// `path` is refused. Throws std::runtime_error.
void saveFile(const QString& path, const QByteArray& content, FileAccess access = FileAccess::Usual);

// Writes all of `data` to an open file, retrying short writes so that the
// reason of a failure (a full disk, say) is the system's and not "Unknown
// error". Answers that reason, or nullopt when everything was written: it
// runs inside a stream's piece handler and the unpacking worker, where a
// throw would cross the event loop or the thread.
std::optional<QString> writeAll(QFileDevice& file, const char* data, qint64 size);

} // namespace brimvale
