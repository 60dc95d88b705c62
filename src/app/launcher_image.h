// The launcher's drawing (assets/images/hawk.png): the window icon and the
// start screen's image.
#pragma once

#include <QPixmap>

namespace brimvale::app {

// Decoded once and kept in the pixmap cache. Read as PNG by name: a reader
// left to detect the format loads every image format plugin to ask it first.
QPixmap launcherImage();

// The image fitted into `logical` (aspect kept) at `devicePixelRatio`: as
// many device pixels as the display has there, marked with that ratio so
// it is drawn at its logical size, sharp at every scale.
QPixmap launcherImage(QSize logical, qreal devicePixelRatio);

} // namespace brimvale::app
