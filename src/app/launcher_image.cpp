/*
 * Loads the launcher's image through the global pixmap cache, keyed by its resource path, and
 * makes scaled copies from that original on each call.
 */
#include "app/launcher_image.h"

#include <QImageReader>
#include <QPixmapCache>

namespace brimvale::app {

QPixmap launcherImage()
{
    const QString path = QStringLiteral(":/images/hawk.png");
    QPixmap pixmap;
    if (QPixmapCache::find(path, &pixmap))
        return pixmap;
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    pixmap = QPixmap::fromImage(reader.read());
    QPixmapCache::insert(path, pixmap);
    return pixmap;
}

QPixmap launcherImage(QSize logical, qreal devicePixelRatio)
{
    // A 100x100 box at ratio 1.5 asks for at most 150x150 device pixels.
    QPixmap pixmap =
        launcherImage().scaled(logical * devicePixelRatio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace brimvale::app
