#include "app/navigator.h"

#include "app/screen.h"
#include "app/title_bar.h"
#include "core/log.h"

#include <QKeySequence>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace brimvale::app {

Navigator::Navigator(RouteTable routes, QWidget* parent)
    : QWidget(parent), m_routes(std::move(routes)), m_titleBar(new TitleBar(this)),
      m_pages(new QStackedWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar);
    layout->addWidget(m_pages, 1);
    m_titleBar->show(QString(), false);
    connect(m_titleBar, &TitleBar::backRequested, this, &Navigator::pop);
    // Esc and the platform's back keys (Alt+Left) do what the back arrow
    // does; with one screen there is nothing to go back to and they do nothing.
    for (const QKeySequence& keys :
         QKeySequence::keyBindings(QKeySequence::Back) + QList{QKeySequence(Qt::Key_Escape)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &Navigator::pop);
}

bool Navigator::knows(const QString& route) const
{
    // Checked in every build, not only with assertions on: a wrong name
    // must leave the screens as they are rather than read past the table.
    if (m_routes.contains(route))
        return true;
    logLine(QString::fromUtf8("🔴 Неизвестный экран: ") + route);
    return false;
}

Screen* Navigator::build(const QString& route)
{
    Screen* screen = m_routes.value(route)();
    m_pages->addWidget(screen);
    return screen;
}

void Navigator::dispose(Screen* screen)
{
    if (!screen)
        return;
    m_pages->removeWidget(screen);
    screen->hide();
    // Later: the screen may be the one whose handler asked for this change.
    screen->deleteLater();
}

Screen* Navigator::push(const QString& route)
{
    if (!knows(route))
        return nullptr;
    Screen* screen = build(route);
    m_stack.append({route, screen});
    m_pages->setCurrentWidget(screen);
    refreshTitleBar();
    focusScreen(screen);
    return screen;
}

Screen* Navigator::replace(const QString& route)
{
    if (!knows(route))
        return nullptr;
    if (m_stack.isEmpty())
        return push(route);
    const Entry old = m_stack.takeLast();
    Screen* screen = push(route);
    dispose(old.screen);
    return screen;
}

Screen* Navigator::pushAndRemoveAll(const QString& route)
{
    if (!knows(route))
        return nullptr;
    const QList<Entry> old = std::exchange(m_stack, {});
    Screen* screen = push(route);
    for (const Entry& entry : old)
        dispose(entry.screen);
    return screen;
}

bool Navigator::pop()
{
    if (m_stack.size() < 2)
        return false;
    const Entry old = m_stack.takeLast();
    m_pages->setCurrentWidget(m_stack.last().screen);
    dispose(old.screen);
    refreshTitleBar();
    focusScreen(m_stack.last().screen);
    return true;
}

void Navigator::focusScreen(Screen* screen)
{
    if (!screen)
        return;
    // Where its user left it, else its first control in tab order; a hidden
    // window remembers the choice and applies it when it becomes active.
    QWidget* target = screen->focusWidget();
    for (QWidget* w = screen->nextInFocusChain(); !target && w != screen; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(screen) &&
            screen->isAncestorOf(w))
            target = w;
    }
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

bool Navigator::contains(const Screen* screen) const
{
    return std::any_of(m_stack.begin(), m_stack.end(),
                       [screen](const Entry& e) { return e.screen == screen; });
}

Screen* Navigator::top() const
{
    return m_stack.isEmpty() ? nullptr : m_stack.last().screen.data();
}

QStringList Navigator::routeNames() const
{
    QStringList names;
    for (const Entry& entry : m_stack)
        names << entry.name;
    return names;
}

void Navigator::refreshTitleBar()
{
    const Screen* screen = top();
    m_titleBar->show(screen ? screen->title() : QString(), m_stack.size() > 1);
}

} // namespace brimvale::app
