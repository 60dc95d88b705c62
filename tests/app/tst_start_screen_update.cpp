// The start screen over a real installation: the bar, percentage and byte
// counts while a package streams in, counted toward the signed size whether
// or not the server declares a length, and the applying state once the
// script runs.
#include "app/format.h"
#include "app/initial_screen.h"
#include "app/navigator.h"
#include "install_fixture.h"
#include "private_lock_folder.h"
#include "zip_fixture.h"

#include <QtTest>

using namespace brimvale;

// Both rows run the same installation and expect the same texts, so an undeclared length may not
// change what the player sees.
class TestUpdateScreen final : public QObject {
    Q_OBJECT
    test::PrivateLockFolder m_locks;

private slots:
    void drawsTheDownload_data();
    void drawsTheDownload();
};

void TestUpdateScreen::drawsTheDownload_data()
{
    QTest::addColumn<bool>("declaresLength");
    QTest::newRow("known length: bar, percentage, bytes") << true;
    QTest::newRow("no length: the bar counts toward the signed size") << false;
}

void TestUpdateScreen::drawsTheDownload()
{
    QFETCH(bool, declaresLength);
    test::Installation run;
    // The cuts below at bytes 100000 and 200000 give three non-empty pieces only while the built
    // archive is longer than 200000 bytes.
    const QByteArray package =
        test::makeZip({test::fileEntry("brimvale-launcher", QByteArray(300000, 'x'), 0)});
    const update::Manifest manifest = run.publish(package, package);
    test::ScriptedReply reply;
    reply.pieces = {package.left(100000), package.mid(100000, 100000), package.mid(200000)};
    reply.pauseMs = 200;
    reply.noLength = !declaresLength;
    run.server.reply("/p.zip", reply);

    // The progress lambda reads this pointer by reference, and it is set only once push has
    // returned. A progress report made inside push would find it null.
    QPointer<app::InitialScreen> screen;
    QStringList shown;
    int dialogs = 0;
    app::StartupServices services;
    services.checkAndUpdate = [&](update::StatusCallback onStatus, update::ProgressCallback onProgress) {
        return update::installUpdate(run.target(), manifest, onStatus,
                                     [&shown, &screen, onProgress](const update::UpdateProgress& p) {
                                         // The screen gets the report first, so the text recorded
                                         // next belongs to p and not to the report before it.
                                         onProgress(p);
                                         shown << screen->progressText();
                                     });
    };
    services.finishAfterUpdate = [&dialogs](QWidget*) { ++dialogs; };
    app::Navigator::RouteTable routes;
    routes[QStringLiteral("/")] = [&services] { return new app::InitialScreen(services); };
    app::Navigator navigator(routes);
    screen = qobject_cast<app::InitialScreen*>(navigator.push(QStringLiteral("/")));

    // Waiting runs the event loop, which lets the download advance. The count becomes 1 when the
    // flow reaches finishAfterUpdate.
    QTRY_COMPARE_WITH_TIMEOUT(dialogs, 1, 20000);
    QVERIFY(shown.size() >= 2);
    const QString total = " / " + app::formatBytes(package.size());
    // Accepts a shape such as 40%, a line break, then 1.5 MB / 3.0 MB when the total is 3.0 MB.
    // escape() makes a dot in the total match only a dot.
    const QRegularExpression barText("^\\d+%\n\\d+\\.\\d [KM]?B" + QRegularExpression::escape(total) + "$");
    for (const QString& text : shown)
        QVERIFY2(barText.match(text).hasMatch(), qPrintable(text));
    QCOMPARE(shown.last(), "100%\n" + app::formatBytes(package.size()) + total);
    // This text is not in shown, because only progress reports add to that list.
    QCOMPARE(screen->progressText(), QStringLiteral("Применяем обновление..."));
    QCOMPARE(run.started, QStringList{run.layout.scriptFile});
}

QTEST_MAIN(TestUpdateScreen)
#include "tst_start_screen_update.moc"
