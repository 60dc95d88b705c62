/*
 * Builds the centred columns that hold a screen's content, and enlarges title fonts. Both column
 * functions give the screen its outer layout, so it must not have one yet, and return the inner
 * layout to fill.
 */
#include "style/widgets.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace brimvale::style {
namespace {

// A widget at most `maxWidth` wide, centred in a row that `outer` gets.
QWidget* addCentred(QWidget* screen, QVBoxLayout* outer, int maxWidth, int stretch)
{
    auto* column = new QWidget(screen);
    column->setMaximumWidth(maxWidth);
    auto* row = new QHBoxLayout;
    // The column's stretch of 1 lets it grow first; at maxWidth the side stretches share the rest,
    // so 952 pixels leave 266 on each side of 420.
    row->addStretch();
    row->addWidget(column, 1);
    row->addStretch();
    outer->addLayout(row, stretch);
    return column;
}

} // namespace

QVBoxLayout* formColumn(QWidget* screen, int maxWidth)
{
    auto* outer = new QVBoxLayout(screen);
    outer->setContentsMargins(formMargins);
    auto* content = new QVBoxLayout(addCentred(screen, outer, maxWidth, 1));
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(formSpacing);
    return content;
}

QVBoxLayout* middleColumn(QWidget* screen)
{
    auto* outer = new QVBoxLayout(screen);
    outer->addStretch();
    auto* content = new QVBoxLayout(addCentred(screen, outer, formColumnWidth, 0));
    outer->addStretch();
    content->setSpacing(middleColumnSpacing);
    return content;
}

void setTitleFont(QWidget* widget)
{
    QFont font = widget->font();
    // Multiplies the present size, so a second call enlarges again: 10 points become 13, then
    // 16.9.
    font.setPointSizeF(font.pointSizeF() * titleFontFactor);
    widget->setFont(font);
}

} // namespace brimvale::style
