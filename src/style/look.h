// The launcher's look as named values. The style sheet (launcher.qss) takes
// its colours from here by name, so each colour is written once.
#pragma once

#include <QMargins>
#include <QRgb>

namespace brimvale::style {

// Buttons and links.
inline constexpr QRgb accent = qRgb(0x1a, 0x73, 0xe8);
inline constexpr QRgb accentHover = qRgb(0x2b, 0x7d, 0xe9);
inline constexpr QRgb accentPressed = qRgb(0x15, 0x59, 0xb3);
inline constexpr QRgb accentFocus = qRgb(0x0b, 0x3d, 0x91);
// The accent over the window behind a text button: 8 % and 18 %.
inline constexpr QRgb accentHoverTint = qRgba(0x1a, 0x73, 0xe8, 20);
inline constexpr QRgb accentPressedTint = qRgba(0x1a, 0x73, 0xe8, 45);
// Text on the accent and on the message bar.
inline constexpr QRgb onDark = qRgb(0xff, 0xff, 0xff);
inline constexpr QRgb errorText = qRgb(0xd3, 0x2f, 0x2f);
inline constexpr QRgb messageBarBackground = qRgb(0x32, 0x32, 0x32);

// Titles are this many times the size of the text around them.
inline constexpr double titleFontFactor = 1.3;

// The centred column of the forms and the start screen, and the client
// selection's wider one.
inline constexpr int formColumnWidth = 420;
inline constexpr int wideColumnWidth = 520;
inline constexpr QMargins formMargins{24, 32, 24, 24};
inline constexpr int formSpacing = 8;
// The start screen's column stands in the middle, its parts further apart.
inline constexpr int middleColumnSpacing = 16;

} // namespace brimvale::style
