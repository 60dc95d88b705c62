/*
 * Converts paths and error texts between Qt and the standard library.
 */
#include "core/fs_path.h"

#include "platform/platform.h"

#include <QFile>

namespace brimvale {

std::filesystem::path fsPath(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    const QByteArray bytes = QFile::encodeName(path);
    // The size is passed along, so the length does not depend on a terminating zero.
    return std::filesystem::path(std::string(bytes.constData(), size_t(bytes.size())));
#endif
}

QString fsErrorText(const std::error_code& error)
{
    return QString::fromUtf8(platform::errorText(error));
}

} // namespace brimvale
