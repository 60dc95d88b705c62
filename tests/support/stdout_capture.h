// Standard output captured for a test that checks the diagnostic lines.
#pragma once

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

namespace brimvale::test {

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
            static const QRegularExpression framework(
                QStringLiteral("^(Q[A-Z]+ +: |FAIL!|PASS |SKIP |XFAIL|   Loc: )"));
            if (!line.isEmpty() && !framework.match(line).hasMatch())
                own << line;
        }
        return own;
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace brimvale::test
