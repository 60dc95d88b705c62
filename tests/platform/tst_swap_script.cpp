// The swap script texts. The cmd text is compared line by line with the
// fixed form (Wine runs it for real in tests/windows); for the sh text the
// quoting of inserted values is checked by letting sh read them back.
#include "update/swap_script.h"

#include <QtTest>

using namespace brimvale::update;

namespace {

QStringList linesOf(const std::string& script) { return QString::fromStdString(script).split('\n'); }

}  // namespace

class SwapScriptTest : public QObject {
    Q_OBJECT

private slots:
    void joinWindowsPath_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<QString>("joined");
        QTest::newRow("folder") << R"(C:\Games\Brimvale)" << "update" << R"(C:\Games\Brimvale\update)";
        QTest::newRow("drive root") << R"(C:\)" << "update" << R"(C:\update)";
        QTest::newRow("nested") << R"(D:\a b\update)" << "launcher-update.zip" << R"(D:\a b\update\launcher-update.zip)";
    }
    void joinWindowsPath()
    {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(QString, joined);
        QCOMPARE(QString::fromStdString(brimvale::update::joinWindowsPath(left.toStdString(), right.toStdString())),
                 joined);
    }

    void cmdScriptHasTheSeventeenLines()
    {
        const std::string script = makeSwapScript("brimvale-launcher.exe", "1.4.2",
                                                  R"(C:\Program Files\Brimvale\update\launcher_update_work)",
                                                  R"(C:\Program Files\Brimvale)");
        const QStringList expected{
            "@echo off",
            "setlocal",
            "timeout /T 1 >NUL",
            R"(taskkill /F /IM "brimvale-launcher.exe" >NUL 2>&1)",
            "",
            R"(xcopy "C:\Program Files\Brimvale\update\launcher_update_work\*" "C:\Program Files\Brimvale\" /E /I /Y >NUL)",
            "",
            ":: Создаем файл с информацией об обновлении",
            R"(>"C:\Program Files\Brimvale\last_update.txt" echo 1.4.2^|%date%^|%time%)",
            "",
            R"(start "" "C:\Program Files\Brimvale\brimvale-launcher.exe")",
            "",
            ":: Очистка временных файлов",
            R"(rmdir /S /Q "C:\Program Files\Brimvale\update\launcher_update_work" >NUL 2>&1)",
            R"(del /F /Q "C:\Program Files\Brimvale\update\launcher-update.zip" >NUL 2>&1)",
            R"(del "%~f0" >NUL 2>&1)",
            "endlocal",
            "",  // after the final line feed
        };
        QCOMPARE(linesOf(script), expected);
        QVERIFY(script.find('\r') == std::string::npos);
        QCOMPARE(makeSwapScript("brimvale-launcher.exe", "1.4.2",
                                R"(C:\Program Files\Brimvale\update\launcher_update_work)",
                                R"(C:\Program Files\Brimvale)"),
                 script);
    }

    // Lines 6, 9 and 11 append their backslash as text; line 15 joins.
    void cmdScriptAtDriveRoot()
    {
        const QStringList lines = linesOf(makeSwapScript("l.exe", "2.0.0", R"(C:\update\launcher_update_work)", R"(C:\)"));
        QCOMPARE(lines[5], R"(xcopy "C:\update\launcher_update_work\*" "C:\\" /E /I /Y >NUL)");
        QCOMPARE(lines[8], R"(>"C:\\last_update.txt" echo 2.0.0^|%date%^|%time%)");
        QCOMPARE(lines[10], R"(start "" "C:\\l.exe")");
        QCOMPARE(lines[14], R"(del /F /Q "C:\update\launcher-update.zip" >NUL 2>&1)");
    }

    // cmd expands %…% inside quotes too; doubled, a "%" in a name survives.
    void cmdScriptDoublesPercent()
    {
        const QStringList lines = linesOf(makeSwapScript("a%b.exe", "1.0", R"(C:\100% x\update\w)", R"(C:\100% x)"));
        QCOMPARE(lines[3], R"(taskkill /F /IM "a%%b.exe" >NUL 2>&1)");
        QCOMPARE(lines[5], R"(xcopy "C:\100%% x\update\w\*" "C:\100%% x\" /E /I /Y >NUL)");
        QCOMPARE(lines[8], R"(>"C:\100%% x\last_update.txt" echo 1.0^|%date%^|%time%)");
        QCOMPARE(lines[10], R"(start "" "C:\100%% x\a%%b.exe")");
        QCOMPARE(lines[13], R"(rmdir /S /Q "C:\100%% x\update\w" >NUL 2>&1)");
        QCOMPARE(lines[14], R"(del /F /Q "C:\100%% x\update\launcher-update.zip" >NUL 2>&1)");
        QCOMPARE(lines.size(), 18);
    }

    // The version stands unquoted in the record line: an operator in it must
    // stay text rather than start a second command.
    void cmdRecordLineEscapesOperators()
    {
        const QStringList lines = linesOf(makeSwapScript("l.exe", "1&calc|x>y", R"(C:\w)", R"(C:\i)"));
        QCOMPARE(lines[8], R"(>"C:\i\last_update.txt" echo 1^&calc^|x^>y^|%date%^|%time%)");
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
        std::string script = makePosixSwapScript(v + "-exe", v + "-ver", v + "-work", v + "-inst", 4242);
        // Keep the assignments only, then print what sh made of them.
        script = script.substr(0, script.find("\nsleep"));
        script += "\nprintf '%s\\n' \"$exe\" \"$version\" \"$work\" \"$inst\" \"$pid\"\n";
        QProcess sh;
        sh.start("/bin/sh", {"-c", QString::fromStdString(script)});
        QVERIFY(sh.waitForFinished(5000));
        QCOMPARE(sh.exitCode(), 0);
        const QString expected = value + "-exe\n" + value + "-ver\n" + value + "-work\n" + value + "-inst\n4242\n";
        QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()), expected);
        QVERIFY(sh.readAllStandardError().isEmpty());
    }
#endif
};

QTEST_GUILESS_MAIN(SwapScriptTest)
#include "tst_swap_script.moc"
