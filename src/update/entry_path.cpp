#include "update/entry_path.h"

#include <QDir>
#include <QStringDecoder>

namespace brimvale::update {
namespace {

constexpr quint8 unixCreator = 3;
constexpr quint32 typeMask = 0170000;
constexpr quint32 regularFile = 0100000;
constexpr quint32 symbolicLink = 0120000;

// "/x", "\\server\x" (already turned into "//server/x") and "C:..." name a
// place of their own, on the platform the package is meant for.
bool isAbsolute(const QString& path)
{
    if (path.startsWith(u'/') || path.startsWith(u'\\'))
        return true;
    return path.size() >= 2 && path[1] == u':' && path[0].isLetter();
}

// Collapses "." and ".." against a path relative to the work folder;
// nullopt when the result is the folder itself or above it.
std::optional<QString> normaliseInside(const QString& relative)
{
    const QString clean = QDir::cleanPath(relative);
    if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String("..") ||
        clean.startsWith(QLatin1String("../")))
        return std::nullopt;
    return clean;
}

} // namespace

QString decodeEntryName(const QByteArray& raw)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = utf8.decode(raw);
    if (utf8.hasError())
        name = QString::fromLatin1(raw);
    name.replace(u'\\', u'/');
    return name;
}

EntryKind entryKind(quint8 creatorSystem, quint32 externalAttributes, const QString& name)
{
    // A name ending in "/" cannot be a file whatever the attributes say.
    if (name.endsWith(u'/'))
        return EntryKind::NotWritten;
    if (creatorSystem != unixCreator)
        return EntryKind::File;
    const quint32 type = (externalAttributes >> 16) & typeMask;
    if (type == 0 || type == regularFile)
        return EntryKind::File;
    if (type == symbolicLink)
        return EntryKind::Link;
    return EntryKind::NotWritten;
}

std::optional<QString> relativeEntryPath(const QString& name)
{
    if (isAbsolute(name))
        return std::nullopt;
    return normaliseInside(name);
}

std::optional<QString> relativeLinkTarget(const QString& entryPath, const QString& target)
{
    if (target.isEmpty() || isAbsolute(target))
        return std::nullopt;
    const qsizetype slash = entryPath.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : entryPath.left(slash + 1);
    // Checked from the work folder, created relative to the link's folder.
    if (!normaliseInside(folder + target))
        return std::nullopt;
    return QDir::cleanPath(target);
}

} // namespace brimvale::update
