// One installation into a temporary folder against a scripted server, with
// a key pair made for the run that the installation trusts.
#pragma once

#include "core/config.h"
#include "coro_test.h"
#include "tls_test_server.h"
#include "update/install_paths.h"
#include "update/installer.h"
#include "update/package_verification.h"

#include <QCryptographicHash>
#include <QStringList>
#include <QTemporaryDir>
#include <sodium.h>

#include <functional>
#include <stdexcept>

namespace brimvale::test {

// An Ed25519 key pair made for the run; the installation trusts its public half.
struct Signer {
    QByteArray publicKey{crypto_sign_PUBLICKEYBYTES, '\0'};
    QByteArray secretKey{crypto_sign_SECRETKEYBYTES, '\0'};
    Signer()
    {
        if (sodium_init() < 0)
            qFatal("libsodium");
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                            reinterpret_cast<unsigned char*>(secretKey.data()));
    }
    // Base64 of the signature over `statement`.
    QString signature(const QByteArray& statement) const
    {
        QByteArray bytes(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(bytes.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(statement.constData()),
                             quint64(statement.size()),
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return QString::fromLatin1(bytes.toBase64());
    }
    void sign(update::Manifest& manifest) const
    {
        manifest.signature = signature(update::signedStatement(manifest));
    }
};

// One installation into a temporary folder, served by a scripted server;
// the swap script is recorded instead of run.
struct Installation {
    Signer signer;
    TlsTestServer server;
    QTemporaryDir tmp;
    update::InstallLayout layout =
        update::InstallLayout::forExecutable(tmp.filePath(QStringLiteral("Brim vale/brimvale-launcher")));
    QStringList statuses;
    QStringList progress;
    QStringList started;
    bool startFails = false;
    QString runningVersion; // the installed launcher's; empty: it cannot tell
    // Sees each status as it is reported, before the next step runs.
    std::function<void(const QString&)> onStatus;

    // The installation folder goes under `root`, or under the system's
    // temporary folder.
    explicit Installation(const QString& root = QString())
        : tmp(root.isEmpty() ? QTemporaryDir() : QTemporaryDir(root + QStringLiteral("/install-XXXXXX")))
    {
        config::overrideForTesting({.updatePublicKey = signer.publicKey});
    }
    ~Installation() { config::overrideForTesting({}); }

    // A signed manifest for `package`, served at /p.zip as `served`.
    update::Manifest publish(const QByteArray& package, const QByteArray& served,
                             const QString& version = "2.0.0")
    {
        update::Manifest manifest;
        manifest.version = version;
        manifest.url = server.baseUrl() + "/p.zip";
        manifest.sha256 =
            QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
        manifest.size = package.size();
        signer.sign(manifest);
        ScriptedReply reply;
        reply.pieces = {served.left(served.size() / 2), served.mid(served.size() / 2)};
        server.reply("/p.zip", reply);
        return manifest;
    }

    update::InstallTarget target()
    {
        update::InstallTarget target;
        target.executablePath = layout.installFolder + "/" + layout.exeFileName;
        target.version = runningVersion;
        target.startScript = [this](const QString& script) {
            if (startFails)
                throw std::runtime_error("no shell today");
            started << script;
        };
        return target;
    }

    bool install(const update::Manifest& manifest)
    {
        const auto result = run(update::installUpdate(
            target(), manifest,
            [this](const QString& text) {
                statuses << text;
                if (onStatus)
                    onStatus(text);
            },
            [this](const update::UpdateProgress& p) {
                progress << QStringLiteral("%1/%2").arg(p.received).arg(p.total);
            }));
        if (result.failed())
            qFatal("installUpdate threw: %s", qPrintable(result.error));
        return *result.value;
    }
};

} // namespace brimvale::test
