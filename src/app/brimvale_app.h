#pragma once

#include "app/navigator.h"

#include <QWidget>

namespace brimvale::app {

class MessageBar;

// The root of the application: the window with its title, the navigator
// starting at "/" and the window-wide message bar.
class BrimvaleApp final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* title = "Brimvale Launcher";
    static constexpr const char* initialRoute = "/";

    explicit BrimvaleApp(Navigator::RouteTable routes, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(BrimvaleApp)

    Navigator* navigator() const { return m_navigator; }
    MessageBar* messageBar() const { return m_messageBar; }

    // Settings that belong to the whole application, not to a window: the
    // locale (English, United States, for numbers and dates) and the
    // toolkit's own texts in Russian. Called once, before any widget exists.
    static void applyApplicationSettings();

    // Shows the window in front, restored from the task bar, with focus.
    void bringToFront();

private:
    Navigator* m_navigator;
    MessageBar* m_messageBar;
};

} // namespace brimvale::app
