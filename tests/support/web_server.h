// Real web servers and proxies from the system's packages (nginx, Apache
// httpd, squid, tinyproxy), each started by a test with a configuration of
// its own on a loopback port, and stopped when the object goes. Their access
// logs use the stand-in services' form, "GET /path 200", so the same checks
// read all of them; a proxy logs the tunnels it opened.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace brimvale::test {

class WebServer final {
public:
    enum class Kind {
        Nginx,          // keep-alive, sendfile, gzip on JSON, ranges
        NginxClosing,   // the same, but every answer ends with the server's close
        Apache,         // keep-alive, gzip on JSON, ranges
        Squid,          // a proxy
        Tinyproxy,      // a proxy
        TinyproxyLogin, // a proxy that asks for a login (407)
    };

    WebServer() = default;
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Servers serve the folder `root` that the publishing tool wrote (its
    // updates/ as /launcher/) over TLS with the dev certificate on `port`
    // (0: a free one); a request for /launcher/packages/X is redirected to
    // /cdn/X, which serves the same file, and /api/... answers 401. Proxies
    // listen on `port` and let tunnels through to any port. False, with
    // error() telling why, when it does not come up.
    bool start(Kind kind, const QString& root = {}, quint16 port = 0);
    void stop();
    quint16 port() const { return m_port; }
    QString error() const { return m_error; }
    // The access log so far, one request (or tunnel) a line.
    QString log() const;

private:
    bool writeConfig(Kind kind, const QString& root);
    bool waitUntilListening();

    Kind m_kind = Kind::Nginx;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

// How many lines of `log` are exactly `line`.
int countLines(const QString& log, const QString& line);

} // namespace brimvale::test
