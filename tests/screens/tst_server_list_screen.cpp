// The server list against a scripted "/api/servers": the rows it shows and
// what each failure leaves on the screen and in the log.
#include "app/busy_indicator.h"
#include "core/config.h"
#include "hostile_replies.h"
#include "net/request_limits.h"
#include "request_ends.h"
#include "screen_fixture.h"
#include "screens/server_list_model.h"
#include "screens/server_list_screen.h"
#include "tls_test_server.h"

#include <QLabel>
#include <QListView>

using namespace brimvale;
using screens::ServerListModel;

// Opens the server list on its own at "/" and compares what it shows with what the scripted
// service sent. The screen asks for the list as soon as it is opened, so init only starts the
// server, and a test sets its reply before calling open. The helpers then read the state from the
// widgets: loading for the busy indicator, rows for the model's texts and failureShown for a
// visible error. A finished request either shows the list, perhaps empty and with an error, or
// leaves the indicator running, and the tests tell these endings apart.
class TestServerListScreen final : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TlsTestServer> m_server;
    // Null until open is called, so the helpers below work only after that.
    std::unique_ptr<app::BrimvaleApp> m_app;

    void open()
    {
        m_app = std::make_unique<app::BrimvaleApp>(app::Navigator::RouteTable{
            {"/", [] { return new screens::ServerListScreen; }},
        });
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
    }
    QListView* list() const { return m_app->findChild<QListView*>(); }
    // isVisible is also false when a parent is hidden, so this tells what the player sees and not
    // just the indicator's own flag.
    bool loading() const { return m_app->findChild<app::BusyIndicator*>()->isVisible(); }
    // The failure said on the screen, or an empty text when none is shown.
    QString failureShown() const
    {
        // Hidden labels are passed over, since a label may hold its text while it is not shown.
        for (const QLabel* label : m_app->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text().startsWith(QString::fromUtf8("Ошибка")))
                return label->text();
        }
        return {};
    }
    // "title | subtitle | trailing" per row, or the placeholder.
    QStringList rows() const
    {
        // Read from the model's roles rather than the painted rows, so rows scrolled out of view
        // are included.
        QStringList texts;
        const QAbstractItemModel* model = list()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            // The parts are joined with " # " because the subtitle has a " | " of its own: in "A #
            // null | Онлайн: null # s" the middle part is the whole subtitle.
            texts << (index.data(ServerListModel::BuiltRole).toBool()
                          ? QStringList{index.data(ServerListModel::TitleRole).toString(),
                                        index.data(ServerListModel::SubtitleRole).toString(),
                                        index.data(ServerListModel::TrailingRole).toString()}
                                .join(" # ")
                          : QStringLiteral("placeholder"));
        }
        return texts;
    }

private slots:
    void init()
    {
        m_server = std::make_unique<test::TlsTestServer>();
        // The app does not exist yet, so the screen made later in open sends its request to this
        // server.
        config::overrideForTesting({.apiBaseUrl = m_server->baseUrl()});
    }

    void cleanup()
    {
        // The screen may still have a request running, so it goes before the server.
        m_app.reset();
        m_server.reset();
        // Undoes the shortened limits of the Trickle and Silent rows, which would otherwise hold
        // for later tests.
        net::divideTimeLimitsForTesting(1);
    }

    void showsRows_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");
        // An empty list is a success: the list shows without rows and no failure is said.
        QTest::newRow("empty") << QByteArray("[]") << QStringList{};
        // The unknown key "x" must be ignored, and the Cyrillic read as UTF-8.
        QTest::newRow("complete, Cyrillic without charset")
            << QByteArray(
                   R"([{"name":"Бримвейл","ip":"10.0.0.1:7777","players":12,"status":"Онлайн","x":1}])")
            << QStringList{QString::fromUtf8("Бримвейл # 10.0.0.1:7777 | Онлайн: 12 # Онлайн")};
        // A missing value is written as "null", just like an explicit null in the next row.
        QTest::newRow("missing ip and players")
            << QByteArray(R"([{"name":"A","status":"s"}])")
            << QStringList{QString::fromUtf8("A # null | Онлайн: null # s")};
        // 9007199254740993 is 2^53 + 1, which a double cannot hold; it would come out ending in 2,
        // so integers must not pass through one. 2.0 loses its fraction, and arrays and objects
        // appear as compact JSON.
        QTest::newRow("other value kinds")
            << QByteArray(R"([{"name":"B","ip":null,"players":true,"status":"s"},)"
                          R"({"name":"C","ip":-3,"players":9007199254740993,"status":"s"},)"
                          R"({"name":"D","ip":2.0,"players":1.5e300,"status":"s"},)"
                          R"({"name":"E","ip":[1,"a"],"players":{"n":1},"status":"s"}])")
            << QStringList{QString::fromUtf8("B # null | Онлайн: true # s"),
                           QString::fromUtf8("C # -3 | Онлайн: 9007199254740993 # s"),
                           QString::fromUtf8("D # 2 | Онлайн: 1.5e+300 # s"),
                           QString::fromUtf8(R"(E # [1,"a"] | Онлайн: {"n":1} # s)")};
        // What the service sends is drawn without what could break the row:
        // a direction override, line breaks, controls, runaway combining marks.
        QTest::newRow("texts that would break the row")
            << QByteArray(
                   R"([{"name":"\u202Egnp.exe\u202C Сервер","ip":"1.2.3.4\n:7777","players":"\u00071",)"
                   R"("status":"x)" +
                   QByteArray("\\u0301").repeated(300) + R"("}])")
            << QStringList{QString::fromUtf8("gnp.exe Сервер # 1.2.3.4 :7777 | Онлайн: 1 # x\u0301\u0301")};
        // Name and status must both be there, and a name must be text. An entry that fails this
        // keeps its place as a placeholder, so "ok" stays second and the six entries give six
        // rows.
        QTest::newRow("rows that cannot be built")
            << QByteArray(
                   R"([1,{"name":"ok","status":"up"},{"name":5,"status":"s"},{"status":"s"},{"name":"n"},null])")
            << QStringList{"placeholder", QString::fromUtf8("ok # null | Онлайн: null # up"),
                           "placeholder", "placeholder",
                           "placeholder", "placeholder"};
    }

    void showsRows()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        m_server->reply("/api/servers", test::textReply(200, body));
        open();
        // The list is hidden while loading, so its appearance marks the end of the request.
        QTRY_VERIFY(list()->isVisible());
        QVERIFY(!loading());
        QCOMPARE(rows(), expected);
        QCOMPARE(failureShown(), QString());

        const test::RecordedRequest& request = m_server->requests().at(0);
        QCOMPARE(request.method, QByteArray("GET"));
        // The list is asked for without a session, and a GET without a body has no content type to
        // declare.
        QVERIFY(!request.hasHeader("Authorization") && !request.hasHeader("Content-Type"));
    }

    void failures_data()
    {
        QTest::addColumn<int>("status"); // 0: no server listening
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("stillLoading");
        QTest::addColumn<QString>("logLine"); // empty: nothing written
        // A status other than 200 is not reported in these two rows: the indicator keeps running
        // and the log stays empty. The 201 row has a body that would be a good list, so the status
        // alone decides.
        QTest::newRow("503") << 503 << QByteArray("[]") << true << "";
        QTest::newRow("201 with a list") << 201 << QByteArray("[]") << true << "";
        QTest::newRow("object, not a list")
            << 200 << QByteArray(R"({"servers":[]})") << false
            << "Ошибка при получении серверов: the servers answer is not a JSON array";
        // The row gives just the start of the line; the parser's own words follow it.
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << false
                                  << "Ошибка при получении серверов: ";
        QTest::newRow("no connection") << 0 << QByteArray() << false << "Ошибка при получении серверов: ";
    }

    void failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, stillLoading);
        QFETCH(QString, logLine);
        // Replaces the address set in init before the screen is opened. Nothing is expected to
        // listen there, so the connection itself fails.
        if (status == 0)
            config::overrideForTesting({.apiBaseUrl = "https://localhost:1"});
        else
            m_server->reply("/api/servers", test::textReply(status, body));
        // Both watchers exist before open, so nothing the screen does at once is missed.
        test::StdoutCapture log;
        test::RequestEnds ends;
        open();
        if (stillLoading) {
            QTRY_COMPARE(m_server->requests().size(), 1);
            // Until the request has ended, a running indicator would prove nothing, as it also
            // runs during a normal load.
            QTRY_VERIFY(ends.count() >= 1);
            QVERIFY(loading());
            QVERIFY(!list()->isVisible());
            QCOMPARE(log.lines(), QStringList());
            return;
        }
        QTRY_VERIFY(list()->isVisible());
        QVERIFY(!loading());
        QCOMPARE(list()->model()->rowCount(), 0);
        // The text on the screen has no detail; the cause goes to the log line alone.
        QCOMPARE(failureShown(), QString::fromUtf8("Ошибка при получении серверов"));
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines().at(0).startsWith(logLine), qPrintable(log.lines().at(0)));
    }

    // Each would be a list of one server, read whole, without the limits;
    // with them the request fails as one that found no service.
    void hostileAnswerGivesAnEmptyList_data() { test::addHostileRows(); }

    void hostileAnswerGivesAnEmptyList()
    {
        QFETCH(test::Hostile, how);
        // The byte limit is passed along so that the reply can be sized against the one the
        // screen's request is held to.
        m_server->reply("/api/servers", test::hostileReply(how, R"([{"name":"A","status":"s"}])",
                                                           net::limits::serverListBytes));
        // These two are ended by a time limit, so it is cut to a hundredth; the other kinds keep
        // the normal limits.
        if (how == test::Hostile::Trickle || how == test::Hostile::Silent)
            net::divideTimeLimitsForTesting(100);
        QStringList lines;
        bool answered = false;
        {
            test::StdoutCapture log;
            open();
            // Waits up to 20 seconds and returns false on failure instead of leaving the test, so
            // the lines are still copied out before the capture ends.
            answered = QTest::qWaitFor([&] { return !loading(); }, 20000);
            lines = log.lines();
        }
        QVERIFY(answered);
        QCOMPARE(list()->model()->rowCount(), 0);
        QCOMPARE(failureShown(), QString::fromUtf8("Ошибка при получении серверов"));
        QCOMPARE(lines.size(), 1);
        // The message is cut to 200 characters, in case the logged line is very long.
        QVERIFY2(lines.at(0).startsWith("Ошибка при получении серверов: "),
                 qPrintable(lines.at(0).left(200)));
    }

    void clickingARowChangesNothing()
    {
        m_server->reply("/api/servers", test::textReply(200, R"([{"name":"A","status":"s"}])"));
        open();
        QTRY_VERIFY(list()->isVisible());
        // visualRect is in viewport coordinates, which is why the clicks go to the viewport and
        // not to the list.
        const QRect row = list()->visualRect(list()->model()->index(0, 0));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, row.center());
        QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, row.center());
        QVERIFY(!list()->selectionModel()->hasSelection());
        QCOMPARE(m_app->navigator()->routeNames(), QStringList{"/"});
        // Still the request made on opening: neither click reloads the list.
        QCOMPARE(m_server->requests().size(), 1);
    }
};

// Provides main and the application object for the widgets.
QTEST_MAIN(TestServerListScreen)
#include "tst_server_list_screen.moc"
