/*
 * Prepares the TLS configuration for the server. ensureSelfSigned has the external openssl tool
 * write a certificate and key, and load reads such a pair from disk and builds the configuration.
 * The two share nothing but the paths, so load treats generated and supplied files alike. Reasons
 * for failure go to stderr where they arise, and the caller learns only that the step failed.
 */
#include "tls_material.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTextStream>

namespace brimvale::devserver {

namespace {

void say(const QString& text)
{
    QTextStream(stderr) << "brimvale-devserver: " << text << Qt::endl;
}

std::optional<QByteArray> readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        say(QString("cannot read %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    return file.readAll();
}

} // namespace

bool TlsMaterial::ensureSelfSigned(const QString& certFile, const QString& keyFile)
{
    // When just one file is left, both are made again, since a new key would not match an old
    // certificate.
    if (QFileInfo::exists(certFile) && QFileInfo::exists(keyFile))
        return true;
    for (const QString& path : {certFile, keyFile}) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(folder)) {
            say("cannot create " + folder);
            return false;
        }
        // The folder is closed to other users before openssl runs, because the key file gets its
        // own narrow permissions only after the tool has written it.
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QProcess openssl;
    // Its key-generation chatter is noise; it is shown only when it failed.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // -nodes leaves the key unencrypted, which load needs because it passes no passphrase. The
    // subjectAltName entries matter because current clients match the host against them and not
    // against the CN.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "825", "-subj",
                              "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
                              "-keyout", keyFile, "-out", certFile});
    // waitForFinished gives false after 60 seconds and also when the tool could not be started,
    // for example because it is not installed. The other two tests catch a crash and a non-zero
    // exit.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        say("could not make a certificate with the openssl tool: " + openssl.errorString() + '\n' +
            QString::fromLocal8Bit(openssl.readAll()));
        return false;
    }
    QFile::setPermissions(keyFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    say(QString("made a self-signed certificate for localhost and 127.0.0.1: %1 (key %2); "
                "clients must trust this file")
            .arg(certFile, keyFile));
    return true;
}

std::optional<QSslConfiguration> TlsMaterial::load(const QString& certFile, const QString& keyFile)
{
    // Both files are read before either result is tested, so two unreadable files are both
    // reported in one run.
    const auto certPem = readAll(certFile);
    const auto keyPem = readAll(keyFile);
    if (!certPem || !keyPem)
        return std::nullopt;
    // The file may hold a chain: the first certificate is ours, the rest is
    // sent along so that clients trusting only the issuer can verify us.
    const QList<QSslCertificate> chain = QSslCertificate::fromData(*certPem, QSsl::Pem);
    if (chain.isEmpty()) {
        say("no PEM certificate in " + certFile);
        return std::nullopt;
    }
    // QSslKey has to be told the algorithm and is null when the PEM does not fit it, so RSA is
    // tried first and then EC.
    QSslKey key(*keyPem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(*keyPem, QSsl::Ec, QSsl::Pem);
    if (key.isNull()) {
        say("no RSA or EC private key in " + keyFile);
        return std::nullopt;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(key);
    // The server asks clients for no certificate of their own.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    return config;
}

} // namespace brimvale::devserver
