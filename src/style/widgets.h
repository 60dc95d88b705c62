// Helpers that shape widgets the same way wherever they are made.
#pragma once

#include "style/look.h"

class QVBoxLayout;
class QWidget;

namespace brimvale::style {

// A column at most `maxWidth` wide, centred across `screen`, which gets the
// layout; it starts at the top and takes the height. The answer's layout is
// the column's: content added to it runs top to bottom.
QVBoxLayout* formColumn(QWidget* screen, int maxWidth = formColumnWidth);

// The start screen's column: as wide as a form's, in the middle of `screen`.
QVBoxLayout* middleColumn(QWidget* screen);

// Gives `widget` the title font: its own, `titleFontFactor` times the size.
void setTitleFont(QWidget* widget);

} // namespace brimvale::style
