// The TLS end of the Windows build's scripted test servers, on the host.
// Under Wine, Qt's TLS server side fails (it needs CertFindChainInStore,
// which Wine only stubs), while the client side, the part under test, works.
// A test server connects to the control port and sends its plain port; the
// front answers with a TLS port of its own whose connections it relays there
// byte for byte, closes included, until that control connection ends.
// Usage: brimvale-tls-front <certificate.pem> <key.pem>; prints the control
// port as its first line.
#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

// Each side's bytes go to the other; when one side closes, the other is
// closed once what it was sent has gone out.
void relay(QTcpSocket* tls, quint16 plainPort)
{
    auto* plain = new QTcpSocket(tls);
    QObject::connect(tls, &QTcpSocket::readyRead, plain, [tls, plain] {
        if (plain->state() == QAbstractSocket::ConnectedState)
            plain->write(tls->readAll());
    });
    QObject::connect(plain, &QTcpSocket::readyRead, tls, [tls, plain] { tls->write(plain->readAll()); });
    QObject::connect(plain, &QTcpSocket::connected, plain, [tls, plain] { plain->write(tls->readAll()); });
    QObject::connect(plain, &QTcpSocket::disconnected, tls, [tls, plain] {
        tls->write(plain->readAll());
        tls->disconnectFromHost();
    });
    QObject::connect(plain, &QTcpSocket::errorOccurred, tls, [tls, plain] {
        if (plain->state() == QAbstractSocket::UnconnectedState)
            tls->disconnectFromHost();
    });
    QObject::connect(tls, &QTcpSocket::disconnected, tls, [tls, plain] {
        plain->disconnectFromHost();
        tls->deleteLater();
    });
    plain->connectToHost(QHostAddress::LocalHost, plainPort);
}

// One TLS port per control connection, for as long as it is open.
void open(QTcpSocket* control, const QSslConfiguration& configuration)
{
    QObject::connect(control, &QTcpSocket::readyRead, control, [control, configuration] {
        if (!control->canReadLine() || control->findChild<QSslServer*>())
            return;
        const quint16 plainPort = quint16(control->readLine().trimmed().toUInt());
        auto* server = new QSslServer(control);
        server->setSslConfiguration(configuration);
        QObject::connect(server, &QSslServer::pendingConnectionAvailable, server, [server, plainPort] {
            while (server->hasPendingConnections())
                relay(server->nextPendingConnection(), plainPort);
        });
        if (plainPort == 0 || !server->listen(QHostAddress::LocalHost, 0)) {
            control->disconnectFromHost();
            return;
        }
        control->write(QByteArray::number(server->serverPort()) + '\n');
    });
    QObject::connect(control, &QTcpSocket::disconnected, control, &QObject::deleteLater);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: brimvale-tls-front <certificate.pem> <key.pem>\n");
        return 2;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(readFile(QString::fromLocal8Bit(argv[1]))));
    configuration.setPrivateKey(QSslKey(readFile(QString::fromLocal8Bit(argv[2])), QSsl::Rsa));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);

    QTcpServer control;
    QObject::connect(&control, &QTcpServer::newConnection, &control, [&control, configuration] {
        while (control.hasPendingConnections())
            open(control.nextPendingConnection(), configuration);
    });
    if (!control.listen(QHostAddress::LocalHost, 0))
        qFatal("cannot listen");
    std::printf("%u\n", unsigned(control.serverPort()));
    std::fflush(stdout);
    return app.exec();
}
