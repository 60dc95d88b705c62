// The swap script texts. The cmd text is checked for the fixed steps and
// for plain ASCII (Wine runs it for real in tests/windows); for the sh text
// the quoting of inserted values is checked by letting sh read them back.
#include "update/swap_script.h"

#include <QtTest>

using namespace brimvale::update;

namespace {

QStringList linesOf(const std::string& script)
{
    return QString::fromStdString(script).split('\n');
}

} // namespace

class SwapScriptTest : public QObject {
    Q_OBJECT

private slots:
    void joinWindowsPath_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<QString>("joined");
        QTest::newRow("folder") << R"(C:\Games\Brimvale)"
                                << "update"
                                << R"(C:\Games\Brimvale\update)";
        QTest::newRow("drive root") << R"(C:\)"
                                    << "update"
                                    << R"(C:\update)";
        QTest::newRow("nested") << R"(D:\a b\update)"
                                << "launcher-update.zip"
                                << R"(D:\a b\update\launcher-update.zip)";
    }
    void joinWindowsPath()
    {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(QString, joined);
        QCOMPARE(QString::fromStdString(
                     brimvale::update::joinWindowsPath(left.toStdString(), right.toStdString())),
                 joined);
    }

    // The Part's steps stay, in their order and with their text; the lines
    // around them only add the safety (see cmdScriptIsPlainAscii and the
    // Wine runs in tests/windows for what they do).
    void cmdScriptKeepsTheStepsInOrder()
    {
        const std::string script = makeSwapScript("brimvale-launcher.exe", "1.4.2",
                                                  R"(C:\Program Files\Brimvale\update\launcher_update_work)",
                                                  R"(C:\Program Files\Brimvale)");
        const QStringList steps{
            "@echo off",
            "setlocal",
            "timeout /T 1 >NUL",
            R"(taskkill /F /IM "brimvale-launcher.exe" >NUL 2>&1)",
            R"(xcopy "C:\Program Files\Brimvale\update\launcher_update_work\*" "C:\Program Files\Brimvale\" /E /I /Y >NUL)",
            ":: Sozdaem fajl s informaciej ob obnovlenii",
            R"(>"C:\Program Files\Brimvale\last_update.txt" echo 1.4.2^|%date%^|%time%)",
            R"(set "BRIMVALE_SWAP_RUN=C:\Program Files\Brimvale\brimvale-launcher.exe")",
            ":: Ochistka vremennyh fajlov",
            R"(rmdir /S /Q "C:\Program Files\Brimvale\update\launcher_update_work" >NUL 2>&1)",
            R"(del /F /Q "C:\Program Files\Brimvale\update\launcher-update.zip" >NUL 2>&1)",
            R"(del "%~f0" >NUL 2>&1)",
            "goto :eof",
            // Without the new launcher's confirmation the kept files go back.
            R"(if defined back xcopy "C:\Program Files\Brimvale\update\launcher_update_previous\*" "C:\Program Files\Brimvale\" /E /I /Y >NUL & if not errorlevel 1 set "restored=1")",
            R"(>"C:\Program Files\Brimvale\last_update.txt" echo 1.4.2^|%date%^|%time%%outcome%)",
            R"(start "" "C:\Program Files\Brimvale\brimvale-launcher.exe")",
            "endlocal",
        };
        const QStringList lines = linesOf(script);
        qsizetype at = 0;
        for (const QString& step : steps) {
            const qsizetype found = lines.indexOf(step, at);
            QVERIFY2(found >= 0, qPrintable("missing or out of order: " + step));
            at = found + 1;
        }
        // A launcher the player starts during the copy holds the installation's
        // libraries: every further attempt ends launchers again first.
        const QStringList retries =
            lines.filter(QRegularExpression(R"(^if not defined (copied|back|restored) \(timeout)"));
        QCOMPARE(retries.size(), 3 * 9);
        for (const QString& retry : retries)
            QVERIFY2(retry.contains(R"(& taskkill /F /IM "brimvale-launcher.exe" >NUL 2>&1 &)"),
                     qPrintable(retry));
        QCOMPARE(lines.first(), "@echo off");
        QCOMPARE(lines.last(), ""); // after the final line feed
        QCOMPARE(lines[lines.size() - 2], "endlocal");
        QVERIFY(script.find('\r') == std::string::npos);
        QCOMPARE(makeSwapScript("brimvale-launcher.exe", "1.4.2",
                                R"(C:\Program Files\Brimvale\update\launcher_update_work)",
                                R"(C:\Program Files\Brimvale)"),
                 script);
    }

    // cmd reads the script in the console's code page, which may lack any
    // letter: the bytes stay ASCII, and other paths come from the script's
    // own place (%~dp0: the update folder), the executable from the environment.
    void cmdScriptIsPlainAscii_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("exe");
        QTest::newRow("latin") << "C:\\Café\\inst"
                               << "brimvale-launcher.exe";
        QTest::newRow("cyrillic") << "C:\\Игры\\Ж"
                                  << "brimvale-launcher.exe";
        QTest::newRow("ukrainian") << "D:\\Ігри"
                                   << "brimvale-launcher.exe";
        QTest::newRow("chinese") << "C:\\游戏"
                                 << "启动器.exe";
    }
    void cmdScriptIsPlainAscii()
    {
        QFETCH(QString, folder);
        QFETCH(QString, exe);
        const std::string inst = folder.toStdString();
        const std::string script =
            makeSwapScript(exe.toStdString(), "2.0.0",
                           brimvale::update::joinWindowsPath(
                               brimvale::update::joinWindowsPath(inst, "update"), "launcher_update_work"),
                           inst);
        for (unsigned char c : script)
            QVERIFY2(c < 0x80, script.c_str());
        const QStringList lines = linesOf(script);
        QVERIFY(lines.contains(R"(xcopy "%~dp0launcher_update_work\*" "%~dp0..\" /E /I /Y >NUL)"));
        QVERIFY(lines.contains(R"(>"%~dp0..\last_update.txt" echo 2.0.0^|%date%^|%time%)"));
        QVERIFY(lines.contains(R"(del /F /Q "%~dp0launcher-update.zip" >NUL 2>&1)"));
        QVERIFY(lines.contains(R"(if defined back >"%~dp0launcher_update_rollback" echo rollback%outcome%)"));
        const QString start =
            exe.toStdString() == "brimvale-launcher.exe" ? "brimvale-launcher.exe" : "%BRIMVALE_SWAP_EXE%";
        QVERIFY(lines.contains(QString::fromUtf8("start \"\" \"%~dp0..\\") + start + "\""));
    }

    // Lines 6, 9 and 11 append their backslash as text; line 15 joins.
    void cmdScriptAtDriveRoot()
    {
        const QStringList lines =
            linesOf(makeSwapScript("l.exe", "2.0.0", R"(C:\update\launcher_update_work)", R"(C:\)"));
        QVERIFY(lines.contains(R"(xcopy "C:\update\launcher_update_work\*" "C:\\" /E /I /Y >NUL)"));
        QVERIFY(lines.contains(R"(>"C:\\last_update.txt" echo 2.0.0^|%date%^|%time%)"));
        QVERIFY(lines.contains(R"(start "" "C:\\l.exe")"));
        QVERIFY(lines.contains(R"(del /F /Q "C:\update\launcher-update.zip" >NUL 2>&1)"));
    }

    // cmd expands %…% inside quotes too; doubled, a "%" in a name survives.
    void cmdScriptDoublesPercent()
    {
        const QStringList lines =
            linesOf(makeSwapScript("a%b.exe", "1.0", R"(C:\100% x\update\w)", R"(C:\100% x)"));
        QVERIFY(lines.contains(R"(taskkill /F /IM "a%%b.exe" >NUL 2>&1)"));
        QVERIFY(lines.contains(R"(xcopy "C:\100%% x\update\w\*" "C:\100%% x\" /E /I /Y >NUL)"));
        QVERIFY(lines.contains(R"(>"C:\100%% x\last_update.txt" echo 1.0^|%date%^|%time%)"));
        QVERIFY(lines.contains(R"(start "" "C:\100%% x\a%%b.exe")"));
        QVERIFY(lines.contains(R"(rmdir /S /Q "C:\100%% x\update\w" >NUL 2>&1)"));
        QVERIFY(lines.contains(R"(del /F /Q "C:\100%% x\update\launcher-update.zip" >NUL 2>&1)"));
    }

    // A rollback removes what the package added and waits the plan's time.
    void cmdScriptUndoesWhatThePackageAdds()
    {
        SwapPlan plan;
        plan.addedFiles = {"plugins/platforms/new.dll", "added.txt"};
        plan.addedFolders = {"plugins/platforms", "plugins"};
        plan.confirmSeconds = 45;
        const QStringList lines =
            linesOf(makeSwapScript("l.exe", "2.0.0", R"(C:\i\update\launcher_update_work)", R"(C:\i)", plan));
        QVERIFY(
            lines.contains(R"(if defined restored del /F /Q "C:\i\plugins\platforms\new.dll" >NUL 2>&1)"));
        QVERIFY(lines.contains(R"(if defined restored del /F /Q "C:\i\added.txt" >NUL 2>&1)"));
        const qsizetype inner =
            lines.indexOf(R"(if defined restored rmdir "C:\i\plugins\platforms" >NUL 2>&1)");
        QVERIFY(inner > 0);
        QCOMPARE(lines.indexOf(R"(if defined restored rmdir "C:\i\plugins" >NUL 2>&1)"), inner + 1);
        QVERIFY(lines.contains("if %waited% GEQ 45 goto failed"));

        // A rollback cut short is finished: nothing is copied from the work folder.
        plan.resumeRollback = swapRolledBack;
        const QStringList resumed =
            linesOf(makeSwapScript("l.exe", "2.0.0", R"(C:\i\update\launcher_update_work)", R"(C:\i)", plan));
        const qsizetype jump = resumed.indexOf("goto restore");
        QVERIFY(jump > 0);
        QVERIFY(jump <
                resumed.indexOf(R"(xcopy "C:\i\update\launcher_update_work\*" "C:\i\" /E /I /Y >NUL)"));
    }

    // The version stands unquoted in the record line: an operator in it must
    // stay text rather than start a second command.
    void cmdRecordLineEscapesOperators()
    {
        const QStringList lines = linesOf(makeSwapScript("l.exe", "1&calc|x>y", R"(C:\w)", R"(C:\i)"));
        QVERIFY(lines.contains(R"(>"C:\i\last_update.txt" echo 1^&calc^|x^>y^|%date%^|%time%)"));
        QVERIFY(lines.contains(R"(>"C:\i\last_update.txt" echo 1^&calc^|x^>y^|%date%^|%time%%outcome%)"));
    }

    // sh reads the values back; Windows has no sh.
#ifdef Q_OS_UNIX
    void shScriptQuotesEveryValue_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("blank") << "/opt/Brimvale Launcher";
        QTest::newRow("single quote") << "/home/o'neil/it's";
        QTest::newRow("expansions") << "/tmp/$HOME/`id`/$(id)/%s/*";
        QTest::newRow("double quote and backslash") << R"(/tmp/"a"\b\)";
        QTest::newRow("line break") << "/tmp/one\ntwo";
    }
    void shScriptQuotesEveryValue()
    {
        QFETCH(QString, value);
        const std::string v = value.toStdString();
        std::string script = makePosixSwapScript(v + "-exe", v + "-ver", v + "-work", v + "-inst");
        // Keep the assignments only, then print what sh made of them.
        script = script.substr(0, script.find("\nsleep"));
        script += "\nprintf '%s\\n' \"$exe\" \"$version\" \"$work\" \"$inst\" \"$pid\"\n";
        QProcess sh;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(swapPidVariable, "4242");
        sh.setProcessEnvironment(environment);
        sh.start("/bin/sh", {"-c", QString::fromStdString(script)});
        QVERIFY(sh.waitForFinished(5000));
        QCOMPARE(sh.exitCode(), 0);
        const QString expected =
            value + "-exe\n" + value + "-ver\n" + value + "-work\n" + value + "-inst\n4242\n";
        QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()), expected);
        QVERIFY(sh.readAllStandardError().isEmpty());
    }
#endif
};

QTEST_GUILESS_MAIN(SwapScriptTest)
#include "tst_swap_script.moc"
