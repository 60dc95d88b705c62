#include "update/install_paths.h"

#include "platform/platform.h"

#include <QDir>
#include <QFileInfo>

namespace brimvale::update {

QString executableFilePath()
{
    const std::u8string utf8 = platform::executablePath().u8string();
    return QString::fromUtf8(reinterpret_cast<const char*>(utf8.data()), qsizetype(utf8.size()));
}

QString installationFolder()
{
    return QDir::toNativeSeparators(QFileInfo(executableFilePath()).absolutePath());
}

}  // namespace brimvale::update
