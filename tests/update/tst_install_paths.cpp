// Where an installation puts its files, worked out from the executable's
// path: the platform's separators, drive roots and the script of the system.
#include "update/install_paths.h"

#include <QRegularExpression>
#include <QtTest>

using brimvale::update::InstallLayout;

// layout() checks the paths as pure text, for executables that need not exist; runningExecutable()
// feeds the real path of this test program through the same function.
class TestInstallPaths final : public QObject {
    Q_OBJECT

private slots:
    void layout_data()
    {
        QTest::addColumn<QString>("executable");
        // Without a trailing separator, except for a root, where the separator is part of the
        // folder's name.
        QTest::addColumn<QString>("install"); // every other path follows from it
        QTest::addColumn<QString>("exeName");
#ifdef Q_OS_WIN
        QTest::newRow("folder with blanks and Cyrillic letters")
            << R"(C:\Games\Брим Вейл\brimvale-launcher.exe)"
            << R"(C:\Games\Брим Вейл)"
            << "brimvale-launcher.exe";
        // The expected folder has backslashes only, since layout() compares text and a mixed path
        // would not be equal.
        QTest::newRow("forward slashes come back as backslashes") << "D:/Games/Brimvale/brimvale-launcher.exe"
                                                                  << R"(D:\Games\Brimvale)"
                                                                  << "brimvale-launcher.exe";
        // The root keeps its backslash: "E:" alone would mean the current folder of that drive.
        QTest::newRow("drive root") << R"(E:\brimvale-launcher.exe)"
                                    << R"(E:\)"
                                    << "brimvale-launcher.exe";
#else
        QTest::newRow("folder with blanks and Cyrillic letters") << "/opt/Брим Вейл/brimvale-launcher"
                                                                 << "/opt/Брим Вейл"
                                                                 << "brimvale-launcher";
        QTest::newRow("file-system root") << "/brimvale-launcher"
                                          << "/"
                                          << "brimvale-launcher";
#endif
    }

    void layout()
    {
        QFETCH(QString, executable);
        QFETCH(QString, install);
        QFETCH(QString, exeName);
#ifdef Q_OS_WIN
        const QString sep = "\\", script = "swap_update.cmd";
#else
        const QString sep = "/", script = "swap_update.sh";
#endif
        // Adds a separator only where the folder lacks one. "/opt/Брим Вейл" gives "/opt/Брим
        // Вейл/update", while the root "/" gives "/update" and not "//update".
        const QString base = install.endsWith(sep) ? install : install + sep;
        const InstallLayout layout = InstallLayout::forExecutable(executable);
        QCOMPARE(layout.installFolder, install);
        QCOMPARE(layout.exeFileName, exeName);
        QCOMPARE(layout.updateFolder, base + "update");
        QCOMPARE(layout.packageFile, base + "update" + sep + "launcher-update.zip");
        QCOMPARE(layout.workFolder, base + "update" + sep + "launcher_update_work");
        QCOMPARE(layout.scriptFile, base + "update" + sep + script);
        // The record lies beside the executable, outside the update folder that holds the package,
        // the work folder and the script.
        QCOMPARE(layout.recordFile, base + "last_update.txt");
    }

    // The running program's own path as the system gives it.
    void runningExecutable()
    {
        const QString exe = brimvale::update::executableFilePath();
        // Both sides are made canonical, so a symbolic link or another spelling of the same file
        // does not fail the comparison.
        QCOMPARE(QFileInfo(exe).canonicalFilePath(),
                 QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
        const QString folder = brimvale::update::InstallLayout::forExecutable(exe).installFolder;
#ifdef Q_OS_WIN
        // A drive letter, a colon and a backslash, then no forward slash anywhere: Qt's own form
        // of a path, "C:/...", would not match.
        QVERIFY2(QRegularExpression(R"(^[A-Za-z]:\\[^/]*$)").match(exe).hasMatch(), qPrintable(exe));
        QVERIFY2(QRegularExpression(R"(^[A-Za-z]:\\[^/]*$)").match(folder).hasMatch(), qPrintable(folder));
        QVERIFY(exe.endsWith(".exe", Qt::CaseInsensitive));
#else
        QVERIFY2(exe.startsWith('/'), qPrintable(exe));
#endif
        // Folder and name must join to the very same text, so nothing is lost or normalized in the
        // split. This holds because the test program does not lie in a root folder, where the
        // separator would be doubled.
        QCOMPARE(folder + QDir::separator() + QFileInfo(exe).fileName(), exe);
    }
};

QTEST_GUILESS_MAIN(TestInstallPaths)
#include "tst_install_paths.moc"
