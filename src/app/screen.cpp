/*
 * Finds a screen's navigator by walking up its parents; a screen is mounted while that navigator
 * still lists it.
 */
#include "app/screen.h"

#include "app/navigator.h"

namespace brimvale::app {

Screen::Screen(QString title, QWidget* parent) : QWidget(parent), m_title(std::move(title)) {}

Navigator* Screen::navigator() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        // A disposed screen keeps its parent until its deferred deletion, so finding a navigator
        // is not enough.
        if (auto* navigator = qobject_cast<Navigator*>(w))
            return navigator->contains(this) ? navigator : nullptr;
    }
    return nullptr;
}

bool Screen::isMounted() const
{
    return navigator() != nullptr;
}

} // namespace brimvale::app
