#include "core/safe_file.h"

#include "core/fs_path.h"

#include <QDir>
#include <QFile>

#include <span>
#include <stdexcept>
#include <system_error>

namespace brimvale {
void saveFile(const QString& path, const QByteArray& content, FileAccess access)
{
    try {
        platform::writeFileSafely(
            fsPath(path),
            std::span(reinterpret_cast<const std::uint8_t*>(content.constData()), size_t(content.size())),
            access);
    } catch (const std::system_error& e) {
        // The path in Qt's own form; the system's words from the layer.
        throw std::runtime_error(QStringLiteral("cannot write %1: %2")
                                     .arg(QDir::toNativeSeparators(path), fsErrorText(e.code()))
                                     .toStdString());
    }
}

std::optional<QString> writeAll(QFileDevice& file, const char* data, qint64 size)
{
    while (size > 0) {
        // A short write sets no error; the next call meets the cause and does.
        const qint64 written = file.write(data, size);
        if (written <= 0)
            return file.errorString();
        data += written;
        size -= written;
    }
    return std::nullopt;
}

} // namespace brimvale
