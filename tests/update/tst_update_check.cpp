/*
 * Drives the update check end to end against a local TLS server, and checks on their own the
 * helpers it rests on: version packing and comparison, manifest parsing and the update record. A
 * slot ending in _data fills a table, and the slot of the same name fetches its columns by the
 * same names and types. The end-to-end tests script a reply for /launcher/version.json, run the
 * check until it ends and compare the status texts it reported. The record file, the update folder
 * and the time limits outlive a single test, so a test that changes them puts them back.
 */
#include "core/config.h"
#include "coro_test.h"
#include "hostile_replies.h"
#include "net/request_limits.h"
#include "private_lock_folder.h"
#include "tls_test_server.h"
#include "update/manifest.h"
#include "update/previous_release.h"
#include "update/update_record.h"
#include "update/update_run_lock.h"
#include "update/update_service.h"
#include "update/version.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace brimvale;
using update::UpdateService;

namespace {
// The update check against `server`, which answers the manifest as each
// test set it up; `seen` collects the statuses it reports.
test::Outcome<bool> checkAgainst(const test::TlsTestServer& server, QStringList& seen)
{
    // Must come before the check starts, which needs the server's address. Nothing here undoes it,
    // so a test that runs a check sets its own first.
    config::overrideForTesting({.updateBaseUrl = server.baseUrl()});
    // The callback holds a reference to the caller's list, so that list has to live until the
    // coroutine has ended. Progress is dropped, since the tests judge a check by its statuses and
    // its answer.
    return test::run(UpdateService::checkAndUpdate([&seen](const QString& text) { seen << text; },
                                                   [](const update::UpdateProgress&) {}));
}
} // namespace

// QtTest runs the slots in the order declared here. m_locks lives as long as the test object, so
// whatever it sets up holds for all of them, also for the test that takes the update lock itself.
class TestUpdateCheck final : public QObject {
    Q_OBJECT
    test::PrivateLockFolder m_locks;

private slots:
    void comparesVersions_data();
    void comparesVersions();
    void packsPieces_data();
    void packsPieces();
    void readsManifest_data();
    void readsManifest();
    void settlesUpdateRecord_data();
    void settlesUpdateRecord();
    void reportsEachOutcome_data();
    void reportsEachOutcome();
    void hostileManifestIsNoManifest_data();
    void hostileManifestIsNoManifest();
    void refusesWhileUpdating();
    void pausesReinstallOfJustInstalledVersion_data();
    void pausesReinstallOfJustInstalledVersion();
    void skipsTheVersionARollbackRefused_data();
    void skipsTheVersionARollbackRefused();
    void leavesTheUpdateToTheLockHolder();
    void stripsBuildSuffix();
};

// The rows follow from one weight per version: first piece x 65536, second x 256, third x 1, with
// no carry limit on a piece.
void TestUpdateCheck::comparesVersions_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("local");
    QTest::addColumn<bool>("newer");
    // Pieces compare as numbers: 66058 against 66057. Compared as text, "1.2.10" would sort before
    // "1.2.9" and the update would be missed.
    QTest::newRow("patch") << "1.2.10"
                           << "1.2.9" << true;
    QTest::newRow("major only") << "2"
                                << "1.9.9" << true;
    QTest::newRow("equal") << "1.2.3"
                           << "1.2.3" << false;
    QTest::newRow("fourth piece ignored") << "1.2.3.4"
                                          << "1.2.3" << false;
    QTest::newRow("missing piece is zero") << "1.2"
                                           << "1.2.0" << false;
    // An empty piece keeps its place: 1..2 weighs 65536 + 0 + 2, the same as 1.0.2, rather than
    // closing up to 1.2.
    QTest::newRow("empty piece is zero") << "1..2"
                                         << "1.0.2" << false;
    // Both sides weigh 65792: 65536 + 256 here, and 65536 + 1 x 256 for 1.1.0. Equal weights are
    // not an update.
    QTest::newRow("256 runs into the piece before") << "1.0.256"
                                                    << "1.1.0" << false;
    // 65536 + 300 x 256 is 142336, which is more than the 131072 of 2.0.0, so a large middle piece
    // outweighs a higher first one.
    QTest::newRow("300 x 256 passes a major step") << "1.300.0"
                                                   << "2.0.0" << true;
    QTest::newRow("anything beats empty") << "0.0.1"
                                          << "" << true;
    // 66051 against 66304: a server that offers less than what is installed must not cause a
    // downgrade.
    QTest::newRow("older") << "1.2.3"
                           << "1.3.0" << false;
}

void TestUpdateCheck::comparesVersions()
{
    QFETCH(QString, server);
    QFETCH(QString, local);
    QFETCH(bool, newer);
    // The order of arguments matters: the server's version comes first, and the answer is true
    // just when it is strictly greater.
    QCOMPARE(UpdateService::_isNewer(server, local), newer);
}

// These rows pin how a single piece is read: blanks around it, one sign and a hexadecimal prefix
// are accepted, and a piece that does not parse as a whole counts as zero without spoiling the
// others.
void TestUpdateCheck::packsPieces_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<qint64>("packed");
    QTest::newRow("blanks around pieces") << " 1 . 2 .3 " << qint64(65536 + 512 + 3);
    // A negative piece is subtracted from the total: 65536 - 256 leaves 65280.
    QTest::newRow("plus and minus signs") << "+1.-1.0" << qint64(65536 - 256);
    // The prefix and the digits may be in either case. The sum is 1048576 + 65280 + 1 = 1113857.
    QTest::newRow("hexadecimal") << "0x10.0XfF.0x1" << qint64(16 * 65536 + 255 * 256 + 1);
    // The readable start "0x1" is not used: the whole first piece drops to zero, which leaves 256
    // + 1.
    QTest::newRow("bad hex digit is zero") << "0x1g.1.1" << qint64(257);
    QTest::newRow("inner blank is not a number") << "1 2.0.0" << qint64(0);
    QTest::newRow("double sign is not a number") << "--1.0.0" << qint64(0);
    // The third piece is "3-beta" and counts as zero, so the text weighs as much as 1.2.0 and less
    // than 1.2.3.
    QTest::newRow("letters are zero") << "1.2.3-beta" << qint64(65536 + 512);
    // One above the largest signed 64-bit value. The piece becomes zero and is not clamped to the
    // limit, so 256 + 1 remains.
    QTest::newRow("out of 64-bit range is zero") << "9223372036854775808.1.1" << qint64(257);
    QTest::newRow("lowest 64-bit value fits")
        << "0.0.-9223372036854775808" << std::numeric_limits<qint64>::min();
    // The expected value is multiplied as unsigned because signed overflow is undefined in C++.
    // Modulo 2^64 the product is -65536 once it is cast back.
    QTest::newRow("wraps around") << "9223372036854775807.0.0"
                                  << qint64(quint64(9223372036854775807LL) * 65536u);
}

void TestUpdateCheck::packsPieces()
{
    QFETCH(QString, version);
    QFETCH(qint64, packed);
    QCOMPARE(update::packVersion(version), packed);
}

// Refused rows leave version and url empty, as these columns are compared only for accepted ones.
// A version may be a string or a non-negative number, while an unusable url does not refuse the
// manifest: it just comes out empty.
void TestUpdateCheck::readsManifest_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("url");
    QTest::newRow("strings") << QByteArray(R"({"version":"1.4.0","url":"https://x/p.zip","extra":1})") << true
                             << "1.4.0"
                             << "https://x/p.zip";
    QTest::newRow("integer version") << QByteArray(R"({"version":2})") << true << "2"
                                     << "";
    // The number keeps its fraction as text: "1.0", not "1". An integer such as 2 in the row
    // before gets none.
    QTest::newRow("fraction kept") << QByteArray(R"({"version":1.0,"url":null})") << true << "1.0"
                                   << "";
    QTest::newRow("exponent") << QByteArray(R"({"version":1e2,"url":true})") << true << "100.0"
                              << "true";
    QTest::newRow("number url") << QByteArray(R"({"version":"3","url":12})") << true << "3"
                                << "12";
    QTest::newRow("array url is empty") << QByteArray(R"({"version":"3","url":["https://x"]})") << true << "3"
                                        << "";
    // Parsing is stricter than packing: packVersion would give this text 66048, but a manifest
    // that carries it is refused.
    QTest::newRow("pre-release suffix") << QByteArray(R"({"version":"1.2.3-beta"})") << false << ""
                                        << "";
    // packVersion ignores blanks around a piece, so this refusal shows that the parser does not
    // trim the text before it judges it.
    QTest::newRow("blank kept, so refused") << QByteArray(R"({"version":" 1.2"})") << false << ""
                                            << "";
    QTest::newRow("only dots") << QByteArray(R"({"version":"..."})") << false << ""
                               << "";
    QTest::newRow("empty version") << QByteArray(R"({"version":""})") << false << ""
                                   << "";
    QTest::newRow("absent version") << QByteArray(R"({"url":"https://x"})") << false << ""
                                    << "";
    QTest::newRow("array version") << QByteArray(R"({"version":[1,2]})") << false << ""
                                   << "";
    QTest::newRow("negative number") << QByteArray(R"({"version":-1})") << false << ""
                                     << "";
    QTest::newRow("top-level array") << QByteArray(R"([{"version":"1"}])") << false << ""
                                     << "";
    QTest::newRow("not JSON") << QByteArray("version=1") << false << ""
                              << "";
}

void TestUpdateCheck::readsManifest()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, accepted);
    QFETCH(QString, version);
    QFETCH(QString, url);
    const auto manifest = update::parseManifest(json);
    // A failed comparison returns from the slot, so the optional is not dereferenced below when an
    // expected manifest is missing.
    QCOMPARE(manifest.has_value(), accepted);
    if (accepted) {
        QCOMPARE(manifest->version, version);
        QCOMPARE(manifest->url, url);
    }
}

// One bar marks the launcher's own form, and such a record is deleted whatever the second field
// holds. Two bars mark the form the script writes, which stays, as does content that is no
// readable record.
void TestUpdateCheck::settlesUpdateRecord_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("launcher form") << QByteArray("1.4.0|1765791234567") << true;
    QTest::newRow("second field not a number") << QByteArray("1.4.0|soon") << true;
    QTest::newRow("empty second field") << QByteArray("1.4.0|") << true;
    QTest::newRow("lone bar") << QByteArray("|") << true;
    QTest::newRow("script form") << QByteArray("1.4.0|15.12.2026|10:00:00.12\r\n") << false;
    QTest::newRow("empty file") << QByteArray() << false;
    QTest::newRow("not UTF-8") << QByteArray("1.4.0|\xff") << false;
    // Only a short head is read: a huge file is not a record of ours.
    QTest::newRow("launcher form, but huge") << QByteArray("1.4.0|") + QByteArray(8000, '1') << false;
}

void TestUpdateCheck::settlesUpdateRecord()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, deleted);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("last_update.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closing flushes the bytes before they are loaded. On Windows an open handle could also keep
    // the file from being deleted.
    file.close();

    update::loadUpdateInfo(path);
    QCOMPARE(!QFile::exists(path), deleted);
    if (!deleted) {
        // A record that stays must also stay unchanged, byte for byte.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }
    update::loadUpdateInfo(dir.filePath(QStringLiteral("absent.txt"))); // no record: nothing
}

// Each row gives a reply and the complete list of statuses in order, so an extra or a missing line
// fails as well.
void TestUpdateCheck::reportsEachOutcome_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("reports");

    // Cuts the build suffix at the first plus sign, as the reported text does: 1.4.0+17 becomes
    // 1.4.0.
    const QString local = QStringLiteral(BRIMVALE_VERSION_TEXT).section('+', 0, 0);
    const QString check = QStringLiteral("Проверка обновлений...");
    const QString noManifest = QStringLiteral("❌ Не удалось получить манифест обновления.");
    const QString upToDate = QStringLiteral("✅ Обновление не требуется.");
    const auto versionLine = [&](const QString& server) {
        return QStringLiteral("Локальная версия: %1, серверная: %2").arg(local, server);
    };
    QTest::newRow("same version") << 200 << QByteArray("application/json")
                                  << QByteArray(R"({"version":")" + local.toUtf8() + R"("})")
                                  << QStringList{check, versionLine(local), upToDate};
    // A url is present, so the comparison alone decides that nothing is installed. This row and
    // the last one need a built version of at least 0.0.1 and 0.1.
    QTest::newRow("older on the server")
        << 200 << QByteArray("application/json") << QByteArray(R"({"version":"0.0.1","url":"https://x"})")
        << QStringList{check, versionLine("0.0.1"), upToDate};
    // The body is a valid manifest of a higher version, so it must be the status code that makes
    // it count as none.
    QTest::newRow("404") << 404 << QByteArray("application/json") << QByteArray(R"({"version":"9"})")
                         << QStringList{check, noManifest};
    QTest::newRow("500") << 500 << QByteArray("text/plain") << QByteArray("oops")
                         << QStringList{check, noManifest};
    QTest::newRow("array body") << 200 << QByteArray("application/json") << QByteArray(R"([{"version":"9"}])")
                                << QStringList{check, noManifest};
    // The byte 0xFF never occurs in UTF-8, so the body is refused although its braces and quotes
    // are in order.
    QTest::newRow("body not UTF-8") << 200 << QByteArray("application/json")
                                    << QByteArray("{\"version\":\"\xff\"}") << QStringList{check, noManifest};
    QTest::newRow("Latin-1 text is still JSON")
        << 200 << QByteArray("text/plain") << QByteArray(R"({"version":"0.1"})")
        << QStringList{check, versionLine("0.1"), upToDate};
}

void TestUpdateCheck::reportsEachOutcome()
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, reports);

    test::TlsTestServer server;
    server.reply("/launcher/version.json", test::textReply(status, body, contentType));
    QStringList seen;
    const auto answer = checkAgainst(server, seen);
    // Checked first, because the outcome holds a value to dereference only when the run did not
    // fail.
    QVERIFY2(!answer.failed(), qPrintable(answer.error));
    QCOMPARE(*answer.value, false);
    QCOMPARE(seen, reports);
    QVERIFY(!UpdateService::isUpdating());
    // value(0) yields a default request when none was recorded, so the comparison of the method
    // fails instead of reading past the list.
    const test::RecordedRequest request = server.requests().value(0);
    QCOMPARE(request.method, QByteArray("GET"));
    QVERIFY(!request.hasHeader("Authorization"));
}

void TestUpdateCheck::hostileManifestIsNoManifest_data()
{
    test::addHostileRows();
}

// Each would be a valid manifest, read whole, without the limits.
void TestUpdateCheck::hostileManifestIsNoManifest()
{
    QFETCH(test::Hostile, how);
    test::TlsTestServer server;
    // The version is below the built one. Were the reply accepted, the check would report the
    // version line and "not required", which the expected list does not contain.
    server.reply("/launcher/version.json",
                 test::hostileReply(how, R"({"version":"0.0.1","url":"https://x/p.zip"})",
                                    net::limits::manifestBytes));
    // These two replies end only when a time limit runs out, so the limits are cut to a hundredth
    // to keep the test short. The other kinds run with the full limits.
    if (how == test::Hostile::Trickle || how == test::Hostile::Silent)
        net::divideTimeLimitsForTesting(100);
    QStringList seen;
    const auto answer = checkAgainst(server, seen);
    // Restored before the first check below: a failing check returns at once and would leave the
    // short limits to the tests that follow.
    net::divideTimeLimitsForTesting(1);
    QVERIFY2(!answer.failed(), qPrintable(answer.error));
    QCOMPARE(*answer.value, false);
    QCOMPARE(seen, (QStringList{QStringLiteral("Проверка обновлений..."),
                                QStringLiteral("❌ Не удалось получить манифест обновления.")}));
    QVERIFY(!UpdateService::isUpdating());
}

void TestUpdateCheck::refusesWhileUpdating()
{
    test::TlsTestServer server;
    config::overrideForTesting({.updateBaseUrl = server.baseUrl()});
    QStringList seen;
    // The lambda bounds the life of the guard. The flag is set for the whole run and cleared when
    // the lambda returns, before isUpdating is asked.
    const auto answer = [&] {
        const UpdateService::UpdatingForTesting updating;
        return test::run(UpdateService::checkAndUpdate([&](const QString& text) { seen << text; },
                                                       [](const update::UpdateProgress&) {}));
    }();
    QVERIFY(!UpdateService::isUpdating());
    QCOMPARE(*answer.value, false);
    // The usual first line about checking is absent, and the server saw no request: the refusal
    // comes before any work.
    QCOMPARE(seen,
             QStringList{QStringLiteral("⚠️ Обновление уже выполняется...")});
    QVERIFY(server.requests().isEmpty());
}

// A pause needs all of these: a record in the script's form, the same version as offered, and a
// file time that lies in the past by no more than the limit, which falls between 9 and 11 minutes.
void TestUpdateCheck::pausesReinstallOfJustInstalledVersion_data()
{
    QTest::addColumn<QByteArray>("record"); // empty: none
    QTest::addColumn<int>("minutesAgo");
    QTest::addColumn<bool>("paused");
    // The date inside the text is the same in each row and decides nothing. The age comes from the
    // file's modification time, set from minutesAgo.
    const QByteArray installed = "99.0.0|15.12.2026|10:00:00.12\r\n";
    QTest::newRow("installed just now") << installed << 0 << true;
    QTest::newRow("installed 9 minutes ago") << installed << 9 << true;
    QTest::newRow("installed 11 minutes ago") << installed << 11 << false;
    QTest::newRow("another version installed") << QByteArray("98.0.0|15.12.2026|10:00:00.12") << 0 << false;
    QTest::newRow("launcher's own form, before the script")
        << QByteArray("99.0.0|1765791234567") << 0 << false;
    QTest::newRow("no record") << QByteArray() << 0 << false;
    // A date to come says nothing of when the update came.
    QTest::newRow("dated two hours ahead") << installed << -120 << false;
}

// A package whose launcher reports a lower version than its manifest must
// not be installed again by the launcher it just brought.
void TestUpdateCheck::pausesReinstallOfJustInstalledVersion()
{
    QFETCH(QByteArray, record);
    QFETCH(int, minutesAgo);
    QFETCH(bool, paused);
    const QString path = update::updateRecordPath();
    // The path is shared by all rows, and a failing check leaves the slot early. Without the guard
    // a record left behind would pause the next row.
    const auto removeRecord = qScopeGuard([&] { QFile::remove(path); });
    if (!record.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(record);
        QVERIFY(file.flush()); // the time set below must be the last change
        // 9 minutes become -540 seconds. The row with -120 gives +7200 seconds, a time in the
        // future.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60 * minutesAgo),
                                 QFileDevice::FileModificationTime));
    }
    test::TlsTestServer server;
    // Unsigned: an installation that is attempted fails before any download.
    server.reply(
        "/launcher/version.json",
        test::textReply(200, R"({"version":"99.0.0","url":"https://localhost/p.zip"})", "application/json"));
    QStringList seen;
    const auto answer = checkAgainst(server, seen);
    QVERIFY2(!answer.failed(), qPrintable(answer.error));
    QCOMPARE(*answer.value, false);
    QVERIFY(!UpdateService::isUpdating());
    const QString local = QStringLiteral(BRIMVALE_VERSION_TEXT).section('+', 0, 0);
    const QString skipped =
        QStringLiteral(
            "⚠️ Версия 99.0.0 только что установлена, но лаунчер "
            "сообщает "
            "версию %1. Повторная установка пропущена.")
            .arg(local);
    // Expects the opening line, the version line and at least one outcome, and makes last() below
    // valid.
    QVERIFY2(seen.size() >= 3, qPrintable(seen.join('\n')));
    // Compares two truths, so one line covers both sides: the text must appear in paused rows and
    // must not in the others.
    QCOMPARE(seen.last() == skipped, paused);
    if (!paused)
        QVERIFY2(seen.last().startsWith(QStringLiteral("❌ Ошибка при обновлении: ")),
                 qPrintable(seen.join('\n')));
}

void TestUpdateCheck::skipsTheVersionARollbackRefused_data()
{
    QTest::addColumn<QString>("offered");
    QTest::addColumn<bool>("skipped");
    QTest::newRow("the refused version") << "99.0.0" << true;
    QTest::newRow("another version") << "99.0.1" << false;
}

void TestUpdateCheck::skipsTheVersionARollbackRefused()
{
    QFETCH(QString, offered);
    QFETCH(bool, skipped);
    // The layout belongs to the running test program, so the refusal is stored in a real folder
    // beside it. It has to be gone afterwards: leavesTheUpdateToTheLockHolder expects no update
    // folder there.
    const update::InstallLayout layout = update::InstallLayout::forExecutable(update::executableFilePath());
    QVERIFY(QDir().mkpath(layout.updateFolder));
    const auto clean = qScopeGuard([&] { QDir(layout.updateFolder).removeRecursively(); });
    update::refuseVersion(layout, "99.0.0");
    test::TlsTestServer server;
    // Unsigned: an installation that is attempted fails before any download.
    server.reply(
        "/launcher/version.json",
        test::textReply(
            200, QStringLiteral(R"({"version":"%1","url":"https://localhost/p.zip"})").arg(offered).toUtf8(),
            "application/json"));
    QStringList seen;
    const auto answer = checkAgainst(server, seen);
    QVERIFY2(!answer.failed(), qPrintable(answer.error));
    QCOMPARE(*answer.value, false);
    const QString refused = QStringLiteral(
        "⚠️ Версия 99.0.0 не запустилась на этом компьютере и была отменена: обновление пропущено.");
    // Only the exact version is skipped: 99.0.1 goes on to the installation and fails there for
    // want of a signature.
    QCOMPARE(seen.last() == refused, skipped);
    // Another version goes through, and the refusal is forgotten with it.
    QCOMPARE(update::refusedVersion(layout).has_value(), skipped);
}

void TestUpdateCheck::leavesTheUpdateToTheLockHolder()
{
    // Another launcher of this user, maybe of another installation, is
    // between its download and its swap.
    update::UpdateRunLock otherRun;
    // Taken before the check and held until the slot returns, so the check meets a taken lock
    // throughout.
    QVERIFY(otherRun.tryTake());
    test::TlsTestServer server;
    // The package address points at this same server, so that a download, if one were tried, would
    // show up in its request count.
    const QByteArray manifest = R"({"version":"99.0.0","url":")" + server.baseUrl().toUtf8() + R"(/p.zip"})";
    server.reply("/launcher/version.json", test::textReply(200, manifest));
    QStringList seen;
    const auto answer = checkAgainst(server, seen);

    QCOMPARE(*answer.value, false);
    const QString local = QStringLiteral(BRIMVALE_VERSION_TEXT).section('+', 0, 0);
    // The lock matters once a newer version is found: the first two lines still appear, and the
    // third takes the place of the installation.
    QCOMPARE(seen, (QStringList{QStringLiteral("Проверка обновлений..."),
                                QStringLiteral("Локальная версия: %1, серверная: 99.0.0").arg(local),
                                update::UpdateRunLock::heldElsewhereText()}));
    QVERIFY(!UpdateService::isUpdating());
    QCOMPARE(server.requestCount("/p.zip"), 0);
    QVERIFY(!QFileInfo::exists(QCoreApplication::applicationDirPath() + "/update"));
}

// The text is cut at the first plus sign. With nothing before the sign, an empty string is left
// rather than the whole text.
void TestUpdateCheck::stripsBuildSuffix()
{
    QCOMPARE(update::stripBuildSuffix("1.4.0+17"), QStringLiteral("1.4.0"));
    QCOMPARE(update::stripBuildSuffix("1.4.0"), QStringLiteral("1.4.0"));
    QCOMPARE(update::stripBuildSuffix("+17"), QString());
}

// Q_OBJECT stands in a .cpp file here, so the moc output is included after the class it refers to.
QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "tst_update_check.moc"
