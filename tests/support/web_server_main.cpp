// A real web server or proxy of the system's packages (see web_server.h) for
// the shell journeys of the Windows program: started with its configuration
// on a loopback port, its access log copied to a file as it grows, stopped
// when this program gets SIGTERM or SIGINT.
// Usage: brimvale-web-server <nginx|apache|squid|tinyproxy> <served folder or -> <port> <log file>;
// prints the port once it listens.
#include "web_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

int signalPipe[2];

void onSignal(int)
{
    const char byte = 1;
    (void)!::write(signalPipe[1], &byte, 1);
}

void copyLog(const brimvale::test::WebServer& server, const QString& path)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(server.log().toUtf8());
        file.commit();
    }
}

} // namespace

int main(int argc, char* argv[])
{
    using Kind = brimvale::test::WebServer::Kind;
    QCoreApplication app(argc, argv);
    const QMap<QString, Kind> kinds{{"nginx", Kind::Nginx},
                                    {"apache", Kind::Apache},
                                    {"squid", Kind::Squid},
                                    {"tinyproxy", Kind::Tinyproxy}};
    const QStringList args = app.arguments();
    if (args.size() != 5 || !kinds.contains(args[1])) {
        std::fprintf(
            stderr, "usage: brimvale-web-server <nginx|apache|squid|tinyproxy> <folder or -> <port> <log>\n");
        return 2;
    }
    if (::pipe(signalPipe) != 0)
        return 1;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    QSocketNotifier stop(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    brimvale::test::WebServer server;
    const QString root = args[2] == "-" ? QString() : args[2];
    if (!server.start(kinds[args[1]], root, quint16(args[3].toUInt()))) {
        std::fprintf(stderr, "%s did not start: %s\n", qPrintable(args[1]), qPrintable(server.error()));
        return 1;
    }
    std::printf("%u\n", unsigned(server.port()));
    std::fflush(stdout);
    const QString logPath = args[4];
    QTimer copy;
    QObject::connect(&copy, &QTimer::timeout, &app, [&] { copyLog(server, logPath); });
    copy.start(200);
    const int code = app.exec();
    server.stop();
    copyLog(server, logPath);
    return code;
}
