// The launcher's drawing (assets/images/hawk.png): the window icon and the
// start screen's image.
#pragma once

#include <QPixmap>

namespace brimvale::app {

// Decoded once and kept in the pixmap cache. Read as PNG by name: a reader
// left to detect the format loads every image format plugin to ask it first.
QPixmap launcherImage();

} // namespace brimvale::app
