/*
 * Starts the server program, learns its address from the first line it prints, and ends it again.
 * start() must succeed before url() gives a usable address, because the port is known only from
 * that line. Standard output is kept for the listening line and whatever follows it, while
 * standard error gathers in m_stderr for log().
 */
#include "devserver_process.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

namespace brimvale::test {

DevServerProcess::~DevServerProcess()
{
    stop();
}

void DevServerProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    // After kill() this waits for the process to be gone. If it has already finished, the call
    // returns at once.
    m_process.waitForFinished(5000);
}

bool DevServerProcess::start(const QString& dataDir, const QStringList& extraArguments)
{
    // Port 0 lets the system choose a free port, so several servers can run side by side.
    m_process.setProgram(BRIMVALE_DEVSERVER_EXE);
    m_process.setArguments(QStringList{"--port", "0", "--data", dataDir, "--cert", BRIMVALE_TEST_CERT,
                                       "--key", BRIMVALE_TEST_KEY} +
                           extraArguments);
    m_process.start();
    if (!m_process.waitForStarted(10000))
        return false;

    // The first line on stdout must be the listening line, exactly.
    static const QRegularExpression line("^devserver listening on (https://127\\.0\\.0\\.1:\\d+)$");
    const QDeadlineTimer deadline(30000);
    while (!m_process.canReadLine()) {
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        // Short waits let the loop notice an early exit or the 30 s deadline.
        m_process.waitForReadyRead(200);
    }
    const QString first = QString::fromUtf8(m_process.readLine()).chopped(1);
    const auto match = line.match(first);
    if (!match.hasMatch()) {
        // Put into the log so that the caller, who sees only false, can report the cause.
        m_stderr += "unexpected first line: " + first.toUtf8() + '\n';
        return false;
    }
    m_origin = match.captured(1);
    return true;
}

bool DevServerProcess::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

QUrl DevServerProcess::url(const QString& path) const
{
    // TolerantMode keeps percent-escapes as written, so tests can send
    // encoded slashes and dots to the server unchanged.
    return QUrl(m_origin + path, QUrl::TolerantMode);
}

QByteArray DevServerProcess::laterStdout()
{
    return m_process.readAllStandardOutput();
}

QString DevServerProcess::log()
{
    // Reading empties the process's buffer, so the text is added to what earlier calls collected.
    m_stderr += m_process.readAllStandardError();
    return QString::fromUtf8(m_stderr);
}

} // namespace brimvale::test
