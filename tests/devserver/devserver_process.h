// Runs brimvale-devserver as a child process on a free port with the dev
// certificate, the way scripts do: start it and wait for its one line.
#pragma once

#include <QProcess>
#include <QStringList>
#include <QUrl>

namespace brimvale::test {

class DevServerProcess final {
public:
    DevServerProcess() = default;
    ~DevServerProcess();
    DevServerProcess(const DevServerProcess&) = delete;
    DevServerProcess& operator=(const DevServerProcess&) = delete;

    // Starts on --port 0 with the given data folder and extra options and
    // waits for the listening line. False (with log() telling why) otherwise.
    bool start(const QString& dataDir, const QStringList& extraArguments = {});
    bool isRunning() const;
    // Ends the server (its log stays readable).
    void stop();
    // The origin from the listening line, with the path appended.
    QUrl url(const QString& path) const;
    QString origin() const { return m_origin; }
    // Everything the server wrote to stderr so far: its request log.
    QString log();
    // Anything on stdout after the listening line (there should be nothing).
    QByteArray laterStdout();

private:
    QProcess m_process;
    QString m_origin;
    QByteArray m_stderr;
};

} // namespace brimvale::test
