// Shared pieces of the screen tests: a window built from a route table,
// widgets found by their accessible names, temporary user folders and the
// diagnostic lines written to standard output.
#pragma once

#include "app/brimvale_app.h"
#include "app/navigator.h"
#include "app/screen.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace brimvale::test {

// A screen that only marks a route.
inline app::Screen* marker(const QString& title) { return new app::Screen(title); }

// The visible control named `name` on the navigator's top screen, or null.
template <typename T>
T* findOnTop(app::BrimvaleApp& app, const QString& name)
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
class UserFolders final {
public:
    UserFolders()
    {
        qputenv("APPDATA", (m_root.path() + "/appdata").toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_root.path() + "/config").toUtf8());
        qputenv("XDG_DATA_HOME", (m_root.path() + "/data").toUtf8());
    }
    QString sessionFile() const { return m_root.path() + "/appdata/BrimvaleLauncher/session.json"; }
    QString path() const { return m_root.path(); }

private:
    QTemporaryDir m_root;
};

// Standard output goes to a file while this lives, so tests can read the
// diagnostic lines.
class StdoutCapture final {
public:
    StdoutCapture()
    {
        m_file.open();
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        dup2(m_file.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture()
    {
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // The program's own lines; the test framework's messages are dropped.
    QStringList lines()
    {
        std::fflush(stdout);
        QFile file(m_file.fileName());
        file.open(QIODevice::ReadOnly);
        QStringList own;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            static const QRegularExpression framework(QStringLiteral("^(Q[A-Z]+ +: |FAIL!|PASS |SKIP |XFAIL|   Loc: )"));
            if (!line.isEmpty() && !framework.match(line).hasMatch())
                own << line;
        }
        return own;
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

}  // namespace brimvale::test
