// A save of the session killed before each of its system calls, in a child
// process: afterwards the file is the previous session or the new one,
// whole, never a damaged or empty one, and the next save and load work.
#include "account/expiry_parser.h"
#include "account/session_manager.h"
#include "syscall_kill.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <unistd.h>

using brimvale::account::ExpiryParser;
using brimvale::account::SessionManager;

namespace {

// main looks for this flag to tell the traced child from the normal test run, since both are the
// same executable.
const char* const childFlag = "--save-session";
// Far in the future, because loadSession deletes an expired session and the checks after a kill
// need one that still loads.
const QString expires = QStringLiteral("2035-01-01T00:00:00Z");

// The child: one save between two markers that begin and end the phase
// whose every call is a kill point.
int saveInChild(const char* token, const char* username)
{
    // The text goes out through write itself, unbuffered, because phaseOf compares the whole text
    // of a marker and a buffer could delay or merge it.
    const auto marker = [](const char* text) { return ::write(1, text, std::strlen(text)) > 0; };
    marker("begin\n");
    try {
        SessionManager::saveSession(QString::fromUtf8(token), QString::fromUtf8(username),
                                    *ExpiryParser::parse(expires));
    } catch (const std::exception& error) {
        ::write(2, error.what(), std::strlen(error.what()));
        // Leaves without the end marker; the exit code then fails the check on the unkilled run.
        return 1;
    }
    marker("end\n");
    return 0;
}

// Phase 1 lies between the two markers; the same 1 is used for phaseCalls[1] and KillPoint{1,
// call} below, so these must change together.
int phaseOf(const QByteArray& written)
{
    return written == "begin\n" ? 1 : written == "end\n" ? 2 : -1;
}

// A missing file reads as a text of its own, so that it can't be mistaken for an empty file, which
// the kill test must reject.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

} // namespace

class TestSessionKill final : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    QString file() const { return m_home.path() + "/appdata/BrimvaleLauncher/session.json"; }

    // Starts this executable again with three arguments, which main sees as argc 4. Without a kill
    // point the save runs to its end.
    brimvale::test::TracedRun save(std::optional<brimvale::test::KillPoint> killAt = std::nullopt)
    {
        return brimvale::test::runTraced(
            {QCoreApplication::applicationFilePath(), childFlag, "new-token", "new"}, 2, phaseOf, killAt);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("APPDATA", (m_home.path() + "/appdata").toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8());
    }

    void killedSaveLeavesOldOrNew_data()
    {
        QTest::addColumn<bool>("previous");
        QTest::newRow("replacing a session") << true;
        QTest::newRow("first session: no folder, no key yet") << false;
    }

    void killedSaveLeavesOldOrNew()
    {
        QFETCH(bool, previous);
        // The data folder stays when a session is being replaced: it holds the key that seals the
        // old token, and the restored bytes could not be opened without it.
        const auto reset = [&] {
            QDir(m_home.path() + "/appdata").removeRecursively();
            if (!previous)
                QDir(m_home.path() + "/data").removeRecursively();
        };
        reset();
        // Same text as readAll gives for a missing file, so one comparison recognises the old
        // state in both rows.
        QByteArray before = "<no file>";
        if (previous) {
            SessionManager::saveSession("old-token", "old", *ExpiryParser::parse(expires));
            before = readAll(file());
        }
        // An unkilled run first counts the calls of phase 1; with 40 calls, for instance, the loop
        // kills before calls 0 to 39.
        const brimvale::test::TracedRun whole = save();
        QCOMPARE(whole.exitCode, 0);
        const qint64 calls = whole.phaseCalls[1];
        qInfo("the save makes %lld system calls; killing before each", calls);
        QVERIFY(calls > 5);

        int old = 0;
        int fresh = 0;
        for (qint64 call = 0; call < calls; ++call) {
            reset();
            if (previous) {
                QVERIFY(QDir().mkpath(QFileInfo(file()).path()));
                QFile restored(file());
                QVERIFY(restored.open(QIODevice::WriteOnly));
                restored.write(before);
                restored.close();
                // loadSession refuses a file that its group or others can write, so the restored
                // copy must not depend on the umask.
                QVERIFY(restored.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            }
            const brimvale::test::TracedRun run = save(brimvale::test::KillPoint{1, call});
            // A child that was not killed made fewer calls than the counted run, so this kill
            // point tested nothing.
            QVERIFY2(run.killed, qPrintable(QStringLiteral("call %1 was not reached").arg(call)));
            const QString where =
                QStringLiteral("killed before call %1 (system call %2)").arg(call).arg(run.killedBefore);

            const QByteArray after = readAll(file());
            if (after == before) {
                ++old;
            } else {
                // Not the previous bytes: then the whole new session.
                const QJsonObject written = QJsonDocument::fromJson(after).object();
                // Empty or cut-off JSON parses to an empty object, which has no username and fails
                // here.
                QVERIFY2(written.value("username") == "new", qPrintable(where + ": " + after));
                ++fresh;
            }
            // The next start reads what is there, and the next save works.
            const auto loaded = SessionManager::loadSession();
            // Without a previous session an early kill leaves no file, so loading nothing is right
            // in that row alone.
            QVERIFY2(loaded || !previous, qPrintable(where));
            if (loaded)
                QCOMPARE(loaded->value("token").toString(), after == before ? "old-token" : "new-token");
            // Whatever the killed save left behind must not get in the way of a complete one.
            SessionManager::saveSession("next-token", "next", *ExpiryParser::parse(expires));
            QCOMPARE(SessionManager::loadSession()->value("token").toString(), "next-token");
        }
        qInfo("after the kills: %d times the previous file, %d times the new one", old, fresh);
        // Both outcomes must occur, or the kill points did not reach both sides of the moment when
        // the new file takes the old one's place.
        QVERIFY(old > 0 && fresh > 0);
    }
};

int main(int argc, char* argv[])
{
    // Checked before QTest::qExec, which would take the flag for an unknown test option.
    if (argc == 4 && std::strcmp(argv[1], childFlag) == 0) {
        QCoreApplication app(argc, argv);
        return saveInChild(argv[2], argv[3]);
    }
    QCoreApplication app(argc, argv);
    TestSessionKill test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_session_kill.moc"
