/*
 * Runs a real web server or proxy as a child process, with a configuration written for it, and
 * reads back its access log. start() chooses the port, writes the configuration with that port in
 * it, opens the folders to other users, launches the program and returns once the port accepts
 * connections. Each configuration keeps its files in the folder m_dir, where log() and the error
 * report look for them. When a step of start() fails it returns false and leaves the reason in
 * m_error.
 */
#include "web_server.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <unistd.h>

namespace brimvale::test {
namespace {

// The system picks the port, and the probe lets go of it on return so that the server can bind it.
// 0 means that none was found.
quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Succeeds only when every byte was accepted; the sizes compared are those of the UTF-8 form, not
// of the QString.
bool writeText(const QString& path, const QString& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

// Servers running as root hand their work to an unprivileged user, who must
// be able to read what is served and write the logs.
void openUp(const QString& path)
{
    // The new bits are added to those already set, so no permission is taken away.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther | QFileDevice::ExeOther |
                                    QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    if (QFileInfo(path).isDir()) {
        for (const QFileInfo& entry :
             QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            openUp(entry.filePath());
    }
}

// Only the right to pass through is added, not the right to list. cdUp() runs before each step, so
// for /tmp/a/b the folders changed are /tmp/a, /tmp and /, but not b itself.
void openUpTowards(const QString& path)
{
    // Every folder above it must let others through.
    for (QDir dir(QFileInfo(path).absoluteFilePath()); !dir.isRoot() && dir.cdUp();)
        QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFileDevice::ExeOther);
}

// Only root can change to another user, so the configurations name one just in this case and
// otherwise leave that line empty.
const bool asRoot = ::geteuid() == 0;

QString nginxConfig(const QString& dir, const QString& root, quint16 port, bool closing)
{
    // "daemon off" keeps nginx the child that m_process watches. The longer prefix wins among the
    // locations, so /launcher/packages/a.zip is redirected to /cdn/a.zip, which is read from
    // updates/packages/a.zip, while other /launcher/ paths come straight from updates. A
    // keepalive_timeout of 0 closes the connection after each answer. All values go into one arg()
    // call, so a percent sign in a path is not taken for a placeholder.
    return QStringLiteral(R"(daemon off;
master_process on;
worker_processes 1;
pid %1/nginx.pid;
error_log %1/error.log;
%5
events { worker_connections 64; }
http {
    log_format brimvale '$request_method $uri $status';
    access_log %1/access.log brimvale;
    client_body_temp_path %1/body;
    proxy_temp_path %1/proxy;
    fastcgi_temp_path %1/fastcgi;
    uwsgi_temp_path %1/uwsgi;
    scgi_temp_path %1/scgi;
    types { application/json json; application/zip zip; }
    default_type application/octet-stream;
    sendfile on;
    keepalive_timeout %6;
    gzip on;
    gzip_types application/json;
    gzip_min_length 0;
    server {
        listen 127.0.0.1:%2 ssl;
        ssl_certificate %3;
        ssl_certificate_key %4;
        location /launcher/packages/ { rewrite ^/launcher/packages/(.*)$ /cdn/$1 redirect; }
        location /launcher/ { alias %7/updates/; }
        location /cdn/ { alias %7/updates/packages/; }
        location /api/ { return 401; }
    }
}
)")
        .arg(dir, QString::number(port), BRIMVALE_TEST_CERT, BRIMVALE_TEST_KEY,
             asRoot ? QStringLiteral("user nobody nogroup;") : QString(), closing ? "0" : "65", root);
}

QString apacheConfig(const QString& dir, const QString& root, quint16 port)
{
    // The LoadModule lines must come first, since the directives below exist only once their
    // modules are loaded.
    QString modules;
    for (const char* module :
         {"mpm_event", "authz_core", "mime", "alias", "ssl", "socache_shmcb", "filter", "deflate", "rewrite"})
        modules += QStringLiteral("LoadModule %1_module /usr/lib/apache2/modules/mod_%1.so\n").arg(module);
    // Serves the same paths as the nginx configuration. The rewrite rules act before the aliases,
    // so /launcher/packages/ is redirected although the alias for /launcher/ covers it too.
    return modules + QStringLiteral(R"(ServerName localhost
Listen 127.0.0.1:%2
PidFile %1/apache.pid
ErrorLog %1/error.log
Mutex file:%1 default
DefaultRuntimeDir %1
LogFormat "%m %U %>s" brimvale
CustomLog %1/access.log brimvale
TypesConfig /etc/mime.types
%5
KeepAlive On
DocumentRoot %6/updates
<Directory %6>
    Require all granted
</Directory>
SSLEngine on
SSLCertificateFile %3
SSLCertificateKeyFile %4
SSLSessionCache shmcb:%1/ssl_cache(512000)
AddOutputFilterByType DEFLATE application/json
RewriteEngine on
RewriteRule ^/launcher/packages/(.*)$ /cdn/$1 [R=302,L]
RewriteRule ^/api/ - [R=401]
Alias /cdn/ %6/updates/packages/
Alias /launcher/ %6/updates/
)")
                         .arg(dir, QString::number(port), BRIMVALE_TEST_CERT, BRIMVALE_TEST_KEY,
                              asRoot ? QStringLiteral("User nobody\nGroup nogroup") : QString(), root);
}

QString squidConfig(const QString& dir, quint16 port)
{
    // Nothing is cached, so a repeated request reaches the server behind the proxy again. Without
    // the shutdown_lifetime of 0, squid would wait for open connections for longer than stop()
    // allows before it kills.
    return QStringLiteral(R"(http_port 127.0.0.1:%2
acl CONNECT method CONNECT
http_access allow all
cache deny all
logformat brimvale %rm %ru %>Hs
access_log stdio:%1/access.log brimvale
cache_log %1/cache.log
pid_filename %1/squid.pid
coredump_dir %1
shutdown_lifetime 0 seconds
hosts_file /etc/hosts
%3
)")
        .arg(dir, QString::number(port), asRoot ? QStringLiteral("cache_effective_user nobody") : QString());
}

QString tinyproxyConfig(const QString& dir, quint16 port, bool login)
{
    // The Connect log level writes the request lines that log() picks out. The BasicAuth line is
    // there only when a login is asked for.
    return QStringLiteral(R"(Port %2
Listen 127.0.0.1
Timeout 60
LogFile "%1/access.log"
LogLevel Connect
PidFile "%1/tinyproxy.pid"
MaxClients 20
Allow 127.0.0.1
%3
%4
)")
        .arg(dir, QString::number(port), asRoot ? QStringLiteral("User nobody\nGroup nogroup") : QString(),
             login ? QStringLiteral("BasicAuth player secret") : QString());
}

} // namespace

// Counts whole lines, not parts of them: in "GET /a 200", "GET /a 404", "GET /a 200" the line "GET
// /a 200" is found twice and "GET /a" not at all.
int countLines(const QString& log, const QString& line)
{
    return int(log.split('\n').count(line));
}

WebServer::~WebServer()
{
    stop();
}

bool WebServer::start(Kind kind, const QString& root, quint16 port)
{
    m_kind = kind;
    m_port = port ? port : freePort();
    // m_port must be set by now, because writeConfig() puts it into the file.
    if (!m_dir.isValid() || !writeConfig(kind, root)) {
        m_error = QStringLiteral("cannot write the configuration in %1").arg(m_dir.path());
        return false;
    }
    const QString dir = m_dir.path();
    // Others need write access too, since a server that gave up root creates its logs and
    // temporary files here.
    QFile::setPermissions(dir, QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser |
                                   QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    openUpTowards(dir);
    // The proxies serve no files, and their configurations do not use the root.
    if (!root.isEmpty()) {
        openUp(root);
        openUpTowards(root);
    }
    // Both output channels end up in the one text that waitUntilListening() reports on failure.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Each program is told to stay in the foreground, by its arguments or its configuration. If it
    // went to the background, m_process would see an early end and stop() would have nothing to
    // end.
    switch (kind) {
    case Kind::Nginx:
    case Kind::NginxClosing:
        m_process.start(QStringLiteral("nginx"), {"-e", dir + "/error.log", "-c", dir + "/server.conf"});
        break;
    case Kind::Apache:
        m_process.start(QStringLiteral("apache2"), {"-f", dir + "/server.conf", "-DFOREGROUND"});
        break;
    case Kind::Squid:
        m_process.start(QStringLiteral("squid"), {"-N", "-f", dir + "/server.conf"});
        break;
    case Kind::Tinyproxy:
    case Kind::TinyproxyLogin:
        m_process.start(QStringLiteral("tinyproxy"), {"-d", "-c", dir + "/server.conf"});
        break;
    }
    // This catches a program that is not installed; one that starts and then rejects its
    // configuration is noticed in waitUntilListening().
    if (!m_process.waitForStarted(10000)) {
        m_error = m_process.errorString();
        return false;
    }
    return waitUntilListening();
}

bool WebServer::writeConfig(Kind kind, const QString& root)
{
    const QString dir = m_dir.path();
    const QString path = dir + "/server.conf";
    switch (kind) {
    case Kind::Nginx:
    case Kind::NginxClosing:
        return writeText(path, nginxConfig(dir, root, m_port, kind == Kind::NginxClosing));
    case Kind::Apache:
        return writeText(path, apacheConfig(dir, root, m_port));
    case Kind::Squid:
        return writeText(path, squidConfig(dir, m_port));
    case Kind::Tinyproxy:
    case Kind::TinyproxyLogin:
        return writeText(path, tinyproxyConfig(dir, m_port, kind == Kind::TinyproxyLogin));
    }
    return false;
}

bool WebServer::waitUntilListening()
{
    const bool up = QTest::qWaitFor(
        [this] {
            // A process that has ended will never listen, so the wait stops at once instead of
            // lasting the full twenty seconds. The state is checked again below to tell this case
            // from success.
            if (m_process.state() == QProcess::NotRunning)
                return true;
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            return probe.waitForConnected(200);
        },
        20000);
    if (up && m_process.state() == QProcess::Running)
        return true;
    // Tinyproxy is given no error.log, so for it the file does not open and the message is the
    // process output alone.
    QFile errors(m_dir.filePath(m_kind == Kind::Squid ? "cache.log" : "error.log"));
    m_error = QString::fromUtf8(m_process.readAll()) +
              (errors.open(QIODevice::ReadOnly) ? QString::fromUtf8(errors.readAll()) : QString());
    return false;
}

// Asks the server to end and kills it only after ten seconds. With no process running it does
// nothing, so the destructor may follow an earlier stop().
void WebServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// A log that cannot be opened reads as empty, just like one without requests.
QString WebServer::log() const
{
    QFile file(m_dir.filePath("access.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    if (m_kind == Kind::Tinyproxy || m_kind == Kind::TinyproxyLogin) {
        // "CONNECT   Dec 17 21:00:00.000 [123]: Connect (file descriptor 7): ..." lines and
        // "CONNECT ... Request (file descriptor 7): CONNECT host:port HTTP/1.1": the
        // request lines are what counts.
        QStringList requests;
        for (const QString& line : text.split('\n')) {
            // A request line ending in "): CONNECT localhost:443 HTTP/1.1" becomes "CONNECT
            // localhost:443": three characters are skipped and two words kept. Unlike the other
            // servers' lines, it carries no status.
            const int at = line.indexOf(QStringLiteral("): CONNECT "));
            if (at >= 0 && line.contains(QStringLiteral("Request (")))
                requests << line.mid(at + 3).section(' ', 0, 1);
        }
        return requests.join('\n');
    }
    return text;
}

} // namespace brimvale::test
