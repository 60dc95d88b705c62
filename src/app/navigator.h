// The navigation stack: named routes, each building a new screen.
#pragma once

#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>

class QStackedWidget;

namespace brimvale::app {

class Screen;
class TitleBar;

class Navigator final : public QWidget {
    Q_OBJECT
public:
    using Factory = std::function<Screen*()>;
    using RouteTable = QMap<QString, Factory>;

    explicit Navigator(RouteTable routes, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(Navigator)

    // Each answers the new screen; an unknown route (a programming error)
    // is logged, changes nothing and answers nullptr.
    Screen* push(const QString& route);
    // The new route takes the place of the topmost one, which is disposed.
    Screen* replace(const QString& route);
    // The new route becomes the only one; every other is disposed.
    Screen* pushAndRemoveAll(const QString& route);
    // Back navigation: disposes the topmost route when one lies below.
    bool pop();

    bool contains(const Screen* screen) const;
    Screen* top() const;
    QStringList routeNames() const; // bottom first

private:
    bool knows(const QString& route) const;
    Screen* build(const QString& route);
    void dispose(Screen* screen);
    void refreshTitleBar();
    void focusScreen(Screen* screen);

    RouteTable m_routes;
    struct Entry {
        QString name;
        QPointer<Screen> screen;
    };
    QList<Entry> m_stack;
    TitleBar* m_titleBar;
    QStackedWidget* m_pages;
};

} // namespace brimvale::app
