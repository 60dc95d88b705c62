// brimvale-publish: key generation, the signed manifest and its refusals,
// checked against libsodium and an independently built statement.
#include "devserver_process.h"
#include "https_client.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <sodium.h>

using brimvale::test::DevServerProcess;
using brimvale::test::HttpAnswer;
using brimvale::test::HttpsClient;

namespace {

struct Run final {
    int exitCode = -1;
    QByteArray output;
};

Run publishTool(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(BRIMVALE_PUBLISH_EXE, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, process.readAll()};
    return {process.exitCode(), process.readAll()};
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return bytes;
}

} // namespace

class TestPublish final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void keygenWritesOwnerOnlyKeyOnce();
    void manifestSignatureVerifies_data();
    void manifestSignatureVerifies();
    void malformedVersionRefused_data();
    void malformedVersionRefused();
    void publishedUpdateIsServed();

private:
    QString writePackage(const QByteArray& bytes);

    QTemporaryDir m_work;
    QString m_keys;
};

void TestPublish::initTestCase()
{
    QVERIFY(sodium_init() >= 0);
    QVERIFY(m_work.isValid());
    m_keys = m_work.filePath("keys");
    const Run keygen = publishTool({"keygen", "--out", m_keys});
    QVERIFY2(keygen.exitCode == 0, keygen.output.constData());
}

QString TestPublish::writePackage(const QByteArray& bytes)
{
    const QString path = m_work.filePath("package.zip");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

void TestPublish::keygenWritesOwnerOnlyKeyOnce()
{
    const QString secret = m_keys + "/update_ed25519.key";
    const QFileDevice::Permissions everyone =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
        QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther |
        QFileDevice::ExeOther;
    QCOMPARE(QFileInfo(secret).permissions() & everyone, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const auto publicKey = QByteArray::fromBase64Encoding(
        readFile(m_keys + "/update_ed25519.pub.b64").trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    QVERIFY(publicKey);
    QCOMPARE(publicKey.decoded.size(), qsizetype(crypto_sign_PUBLICKEYBYTES));

    // The key that launchers trust is never replaced by a second keygen.
    const QByteArray before = readFile(secret);
    const Run again = publishTool({"keygen", "--out", m_keys});
    QVERIFY(again.exitCode != 0);
    QCOMPARE(readFile(secret), before);
}

void TestPublish::manifestSignatureVerifies_data()
{
    QTest::addColumn<QString>("keyFile");
    QTest::addColumn<QString>("publicKeyFile");
    QTest::newRow("key from keygen") << m_keys + "/update_ed25519.key" << m_keys + "/update_ed25519.pub.b64";
    QTest::newRow("openssl PEM key") << BRIMVALE_TEST_SECRETS_DIR "/update_ed25519.pem"
                                     << BRIMVALE_TEST_SECRETS_DIR "/update_ed25519.pub.b64";
}

void TestPublish::manifestSignatureVerifies()
{
    QFETCH(QString, keyFile);
    QFETCH(QString, publicKeyFile);
    const QByteArray package = randomBytes(100 * 1024 + 3);
    QTemporaryDir data;
    const Run run = publishTool({"publish", "--key", keyFile, "--package", writePackage(package), "--version",
                                 "2.10.0", "--data", data.path(), "--base-url", "https://127.0.0.1:8443/"});
    QVERIFY2(run.exitCode == 0, run.output.constData());

    const QJsonObject manifest =
        QJsonDocument::fromJson(readFile(data.filePath("updates/version.json"))).object();
    QCOMPARE(manifest.keys(), QStringList({"sha256", "signature", "size", "url", "version"}));
    QCOMPARE(manifest["version"].toString(), QString("2.10.0"));
    QCOMPARE(manifest["url"].toString(),
             QString("https://127.0.0.1:8443/launcher/packages/launcher-2.10.0.zip"));
    QCOMPARE(readFile(data.filePath("updates/packages/launcher-2.10.0.zip")), package);
    const QByteArray sha256 = QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex();
    QCOMPARE(manifest["sha256"].toString().toLatin1(), sha256);
    QVERIFY(manifest["size"].isDouble());
    QCOMPARE(manifest["size"].toInteger(), package.size());

    const auto signature = QByteArray::fromBase64Encoding(manifest["signature"].toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
    const auto publicKey = QByteArray::fromBase64Encoding(readFile(publicKeyFile).trimmed(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
    QVERIFY(signature && publicKey);
    QCOMPARE(signature.decoded.size(), qsizetype(crypto_sign_BYTES));
    const QByteArray statement =
        "brimvale-update\n2.10.0\n" + sha256 + "\n" + QByteArray::number(package.size()) + "\n";
    QCOMPARE(
        crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.decoded.constData()),
                                    reinterpret_cast<const unsigned char*>(statement.constData()),
                                    static_cast<unsigned long long>(statement.size()),
                                    reinterpret_cast<const unsigned char*>(publicKey.decoded.constData())),
        0);
}

void TestPublish::malformedVersionRefused_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("empty") << "";
    QTest::newRow("letters") << "abc";
    QTest::newRow("only full stops") << "...";
    QTest::newRow("suffix") << "1.0-beta";
    QTest::newRow("comma") << "1,2";
    QTest::newRow("leading blank") << " 1.2";
    QTest::newRow("line break") << "1.2\n";
    QTest::newRow("path") << "1/../../x";
}

void TestPublish::malformedVersionRefused()
{
    QFETCH(QString, version);
    QTemporaryDir data;
    const Run run = publishTool({"publish", "--key", m_keys + "/update_ed25519.key", "--package",
                                 writePackage("PK"), "--version", version, "--data", data.path()});
    QVERIFY2(run.exitCode > 0, run.output.constData());
    QVERIFY(!QFile::exists(data.filePath("updates/version.json")));
    QVERIFY(QDir(data.filePath("updates/packages")).isEmpty());
}

void TestPublish::publishedUpdateIsServed()
{
    QTemporaryDir data;
    DevServerProcess server;
    QVERIFY2(server.start(data.path()), qPrintable(server.log()));
    const QByteArray package = randomBytes(300 * 1024);
    const Run run =
        publishTool({"publish", "--key", m_keys + "/update_ed25519.key", "--package", writePackage(package),
                     "--version", "3.1", "--data", data.path(), "--base-url", server.origin()});
    QVERIFY2(run.exitCode == 0, run.output.constData());

    const HttpAnswer manifest = HttpsClient::get(server.url("/launcher/version.json"));
    QCOMPARE(manifest.status, 200);
    QCOMPARE(manifest.contentType, QByteArray("application/json"));
    QCOMPARE(manifest.body, readFile(data.filePath("updates/version.json")));

    const HttpAnswer download = HttpsClient::get(QUrl(manifest.json()["url"].toString()));
    QCOMPARE(download.status, 200);
    QCOMPARE(download.contentType, QByteArray("application/zip"));
    QCOMPARE(download.contentLength, package.size());
    QVERIFY(download.body == package);
}

QTEST_GUILESS_MAIN(TestPublish)
#include "tst_publish.moc"
