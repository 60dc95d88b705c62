// Shared pieces of the screen tests: a window built from a route table,
// widgets found by their accessible names, temporary user folders and the
// diagnostic lines written to standard output.
#pragma once

#include "app/brimvale_app.h"
#include "app/navigator.h"
#include "app/screen.h"
#include "stdout_capture.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <memory>

namespace brimvale::test {

// A screen that only marks a route.
inline app::Screen* marker(const QString& title)
{
    return new app::Screen(title);
}

// The visible control named `name` on the navigator's top screen, or null.
template <typename T> T* findOnTop(app::BrimvaleApp& app, const QString& name)
{
    app::Screen* top = app.navigator()->top();
    if (!top)
        return nullptr;
    for (T* widget : top->findChildren<T*>()) {
        if (widget->accessibleName() == name && widget->isVisibleTo(top))
            return widget;
    }
    return nullptr;
}

// APPDATA, XDG_CONFIG_HOME and XDG_DATA_HOME inside one temporary folder.
// Windows keeps the preferences in the registry, which no variable moves:
// there they start and end empty.
class UserFolders final {
public:
    UserFolders()
    {
        qputenv("APPDATA", (m_root.path() + "/appdata").toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_root.path() + "/config").toUtf8());
        qputenv("XDG_DATA_HOME", (m_root.path() + "/data").toUtf8());
        clearRegistryPreferences();
    }
    ~UserFolders() { clearRegistryPreferences(); }
    UserFolders(const UserFolders&) = delete;
    UserFolders& operator=(const UserFolders&) = delete;
    QString sessionFile() const { return m_root.path() + "/appdata/BrimvaleLauncher/session.json"; }
    QString path() const { return m_root.path(); }

private:
    static void clearRegistryPreferences()
    {
#ifdef Q_OS_WIN
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "Brimvale", "BrimvaleLauncher").clear();
#endif
    }

    QTemporaryDir m_root;
};

} // namespace brimvale::test
