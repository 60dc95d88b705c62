// The start screen with the update folder on a small disk of its own that
// fills up during the download, or during the unpacking: the failure is
// reported, the partial files go, the installation stays as it was and the
// start goes on to sign-in.
#include "app/initial_screen.h"
#include "app/navigator.h"
#include "full_disk.h"
#include "install_fixture.h"
#include "private_lock_folder.h"
#include "zip_fixture.h"

#include <QApplication>
#include <QtTest>

using namespace brimvale;

namespace {

QByteArray noise(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// Every file of the installation outside the update folder, with its bytes.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(folder).relativeFilePath(path);
        QFile file(path);
        if (!name.startsWith("update/") && file.open(QIODevice::ReadOnly))
            files[name] = file.readAll();
    }
    return files;
}

} // namespace

class TestFullDiskStart final : public QObject {
    Q_OBJECT
private slots:
    void fullUpdateFolderGoesOnToSignIn_data();
    void fullUpdateFolderGoesOnToSignIn();
};

void TestFullDiskStart::fullUpdateFolderGoesOnToSignIn_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<QStringList>("lastStatuses"); // their beginnings; %1: the system's reason
    QTest::addColumn<QStringList>("leftInUpdateFolder");
    const QString refusal = QStringLiteral("❌ Ошибка при обновлении: ");
    const auto launcher = test::fileEntry("brimvale-launcher", "new launcher");
    QTest::newRow("the package fills it")
        << test::makeZip({launcher, test::fileEntry("big.bin", noise(512 * 1024), 0)})
        << QStringList{"❌ Ошибка скачивания: %1", "❌ Ошибка при скачивании."} << QStringList{};
    // A small package that unpacks to far more than the room left.
    QTest::newRow("the unpacked files fill it")
        << test::makeZip({launcher, test::fileEntry("big.bin", QByteArray(1024 * 1024, '\0'))})
        << QStringList{"📦 Распаковка ZIP...", refusal + "«big.bin»: %1"}
        << QStringList{"launcher-update.zip"};
}

void TestFullDiskStart::fullUpdateFolderGoesOnToSignIn()
{
    QFETCH(QByteArray, package);
    QFETCH(QStringList, lastStatuses);
    QFETCH(QStringList, leftInUpdateFolder);
#ifdef Q_OS_WIN
    // The update folder reaches the small disk through a symbolic link,
    // which Windows lets no ordinary user make; tst_update_install fills a
    // small disk there with the installation's own folders.
    QSKIP("needs a symbolic link to the small disk");
#endif
    test::FullDisk disk;
    qInfo("the disk: %s", qPrintable(disk.how()));
    test::Installation run;
    const QString inst = run.layout.installFolder;
    QVERIFY(QDir().mkpath(inst + "/data"));
    QVERIFY(test::writeBytes(inst + "/brimvale-launcher", "old launcher"));
    QVERIFY(test::writeBytes(inst + "/data/readme.txt", "old data"));
    QVERIFY(QFile::link(disk.path(), run.layout.updateFolder));
    const QMap<QString, QByteArray> before = snapshot(inst);
    const update::Manifest manifest = run.publish(package, package);
    disk.fill(256 * 1024);

    int dialogs = 0;
    app::StartupServices services;
    services.checkAndUpdate = [&](update::StatusCallback onStatus, update::ProgressCallback onProgress) {
        return update::installUpdate(
            run.target(), manifest,
            [&run, onStatus](const QString& text) {
                run.statuses << text;
                onStatus(text);
            },
            onProgress);
    };
    services.preferenceToken = [] { return std::optional<QString>(); };
    services.storedSessionToken = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    services.finishAfterUpdate = [&dialogs](QWidget*) { ++dialogs; };
    app::Navigator::RouteTable routes;
    routes["/"] = [&services] { return new app::InitialScreen(services); };
    routes["/login"] = [] { return new app::Screen(QStringLiteral("Вход")); };
    app::Navigator navigator(routes);
    navigator.push("/");

    QTRY_COMPARE_WITH_TIMEOUT(navigator.routeNames(), QStringList{"/login"}, 20000);
    disk.release();
    QCOMPARE(dialogs, 0);
    QVERIFY(run.started.isEmpty());
    const QStringList tail = run.statuses.mid(run.statuses.size() - lastStatuses.size());
    for (qsizetype i = 0; i < lastStatuses.size(); ++i)
        QVERIFY2(tail.value(i).startsWith(lastStatuses[i].contains("%1") ? lastStatuses[i].arg(disk.reason())
                                                                         : lastStatuses[i]),
                 qPrintable(run.statuses.join('\n')));
    QStringList left = QDir(disk.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    left.removeAll(".filler");
    QCOMPARE(left, leftInUpdateFolder);
    QCOMPARE(snapshot(inst), before);
}

int main(int argc, char* argv[])
{
    test::FullDisk::enterPrivateMounts();
    QApplication app(argc, argv);
    const test::PrivateLockFolder locks;
    TestFullDiskStart test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_start_screen_full_disk.moc"
