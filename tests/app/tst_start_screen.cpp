/*
 * Runs the real start screen inside a navigator and checks which route it ends on, what it shows
 * during an update and when it starts its check. Each navigator test fills in a Fixture, pushes
 * "/" and lets the event loop turn until the outcome appears. The scripted services read the
 * Fixture's fields when they are called, so a field must be set before the loop runs. The update
 * check answers first; only when it says false are the tokens looked at and a route chosen. The
 * last test needs no navigator and works on the update dialog alone.
 */
#include "app/initial_screen.h"
#include "app/navigator.h"
#include "app/update_dialog.h"

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>

#include <QtTest>
#include <qcoro/qcorotimer.h>

using namespace brimvale;
using app::InitialScreen;
using app::StartupServices;

namespace {

// A start screen whose services answer as the test scripts them, inside a
// navigator whose other routes are empty screens.
struct Fixture {
    // True means an update was installed: the start then ends at finishAfterUpdate and checks no
    // token.
    bool updateAnswer = false;
    bool tokenValid = false;
    // No value means absent. An empty string counts as present and is sent to validation.
    std::optional<QString> preferenceToken;
    std::optional<QString> sessionToken;
    QStringList validated;
    int dialogs = 0;
    int updateAnswers = 0; // update checks that have answered the screen
    // Called inside the update check before it first suspends, so the callbacks it receives reach
    // a screen that still waits for the answer. May be left empty.
    std::function<void(update::StatusCallback, update::ProgressCallback)> duringUpdate;

    // The table and the services made from it keep a pointer to this Fixture, so it must outlive
    // the navigator; the tests declare it first for that reason.
    app::Navigator::RouteTable routes()
    {
        app::Navigator::RouteTable table;
        table[QStringLiteral("/")] = [this] { return new InitialScreen(services()); };
        for (const char* name : {"/login", "/home"})
            table[QString::fromLatin1(name)] = [name] { return new app::Screen(QString::fromLatin1(name)); };
        return table;
    }

    StartupServices services()
    {
        StartupServices s;
        s.checkAndUpdate = [this](update::StatusCallback onStatus,
                                  update::ProgressCallback onProgress) -> QCoro::Task<bool> {
            // The screen, and with it this lambda, may be gone after the
            // sleep: only what is copied into the frame is touched then.
            const bool answer = updateAnswer;
            // The captured this is stored in the lambda object, not in the coroutine frame, so
            // after the sleep the counter is reached through this local copy.
            Fixture* fixture = this;
            if (duringUpdate)
                duringUpdate(onStatus, onProgress);
            // Suspending makes the answer come from the event loop, which leaves a test time to
            // read the first status or to remove the screen.
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            ++fixture->updateAnswers;
            co_return answer;
        };
        // Fixture fields are read before the sleep only; afterwards the coroutine needs nothing
        // but its own copy of the answer.
        s.validateToken = [this](QString token) -> QCoro::Task<bool> {
            validated << token;
            const bool answer = tokenValid;
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            co_return answer;
        };
        s.preferenceToken = [this] { return preferenceToken; };
        s.storedSessionToken = [this]() -> QCoro::Task<std::optional<QString>> { co_return sessionToken; };
        s.finishAfterUpdate = [this](QWidget*) { ++dialogs; };
        return s;
    }
};

// Names and tips in the window that are not a label's own shown text, such
// as those of the indicators, the bar and the back button, which only a
// screen reader or a tip tells: all Russian, but for the product's name.
QStringList englishNames(const QWidget* window)
{
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    QStringList found;
    // Covers all descendants at any depth, but not the window's own name and tip.
    for (const QWidget* widget : window->findChildren<QWidget*>()) {
        const auto* label = qobject_cast<const QLabel*>(widget);
        for (const QString& name : {widget->accessibleName(), widget->toolTip()}) {
            if (!name.contains(latin) || name == QStringLiteral("Brimvale") ||
                (label && label->text() == name))
                continue;
            found << QString::fromLatin1(widget->metaObject()->className()) + QStringLiteral(": ") + name;
        }
    }
    return found;
}

} // namespace

class TestStartScreen final : public QObject {
    Q_OBJECT
private slots:
    void routesByToken_data();
    void routesByToken();
    void showsDownloadProgress();
    void shownScreenChecksAfterItsFirstFrame();
    void installedUpdateShowsApplyingAndDialog();
    void answerAfterRemovalNavigatesNowhere();
    void updateDialogOnlyClosesByEndingTheProcess();
};

void TestStartScreen::routesByToken_data()
{
    QTest::addColumn<std::optional<QString>>("preference");
    QTest::addColumn<std::optional<QString>>("session");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QStringList>("validated");
    const std::optional<QString> none;
    // The service would accept any token here, so ending on /login shows that the missing token
    // alone decides.
    QTest::newRow("no token: sign-in without a request") << none << none << true << "/login" << QStringList{};
    QTest::newRow("refused preference token")
        << std::optional<QString>("p") << none << false << "/login" << QStringList{"p"};
    QTest::newRow("valid preference token")
        << std::optional<QString>("p") << none << true << "/home" << QStringList{"p"};
    QTest::newRow("empty preference token is still checked")
        << std::optional<QString>("") << none << false << "/login" << QStringList{""};
    QTest::newRow("stored session when no preference")
        << none << std::optional<QString>("s") << true << "/home" << QStringList{"s"};
    QTest::newRow("preference wins over session")
        << std::optional<QString>("p") << std::optional<QString>("s") << true << "/home" << QStringList{"p"};
}

void TestStartScreen::routesByToken()
{
    QFETCH(std::optional<QString>, preference);
    QFETCH(std::optional<QString>, session);
    QFETCH(bool, valid);
    QFETCH(QString, route);
    QFETCH(QStringList, validated);
    Fixture fixture;
    fixture.preferenceToken = preference;
    fixture.sessionToken = session;
    fixture.tokenValid = valid;
    app::Navigator navigator(fixture.routes());
    navigator.push(QStringLiteral("/"));
    auto* screen = qobject_cast<InitialScreen*>(navigator.top());
    // The loop has not run since the push, so this is the text shown before any answer.
    QCOMPARE(screen->statusText(), QStringLiteral("Проверяем обновления…"));

    // The list holds one name: the start screen was replaced, not covered, so screen must not be
    // used from here on.
    QTRY_COMPARE(navigator.routeNames(), QStringList{route});
    QCOMPARE(fixture.validated, validated);
    QCOMPARE(fixture.dialogs, 0);
}

void TestStartScreen::showsDownloadProgress()
{
    Fixture fixture;
    // Values are collected in the callback and compared at the end, because a failed QCOMPARE
    // inside the lambda would leave only the lambda.
    QList<QString> shown;
    // Set only once push returns, yet used by the callback: this relies on the check starting
    // later, from the event loop.
    QPointer<InitialScreen> screen;
    QList<bool> busy;
    QStringList english;
    // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator instead of a
    // share.
    const auto isBusy = [&screen] {
        const auto* bar = screen->findChild<QProgressBar*>();
        return bar->minimum() == 0 && bar->maximum() == 0;
    };
    fixture.duringUpdate = [&](update::StatusCallback onStatus, update::ProgressCallback onProgress) {
        onStatus(QStringLiteral("⬇️ Скачиваем ZIP в: x"));
        onProgress({0, 8192});
        shown << screen->progressText();
        onProgress({1024, 8192});
        shown << screen->progressText();
        // The busy page, the bar page and the title bar are all made now.
        english = englishNames(screen->window());
        onProgress({1, 0}); // no declared length: the circular indicator only
        shown << screen->progressText();
        onProgress({2, 3});
        shown << screen->progressText();
        busy << isBusy();
        // The last byte: the figures stay, the bar turns busy while the
        // package is checked and unpacked.
        onProgress({3, 3});
        shown << screen->progressText();
        busy << isBusy();
        // Still the first text: the line passed to onStatus above does not replace it.
        shown << screen->statusText();
    };
    app::Navigator navigator(fixture.routes());
    screen = qobject_cast<InitialScreen*>(navigator.push(QStringLiteral("/")));
    QTRY_COMPARE(navigator.routeNames(), QStringList{"/login"});
    // Percentages are rounded: 1024 of 8192 is 12.5 and shows as 13%, 2 of 3 is 66.7 and shows as
    // 67%. A total of 0 gives an empty text.
    const QStringList expected{QStringLiteral("0%\n0 B / 8.0 KB"),
                               QStringLiteral("13%\n1.0 KB / 8.0 KB"),
                               QString(),
                               QStringLiteral("67%\n2.0 B / 3.0 B"),
                               QStringLiteral("100%\n3.0 B / 3.0 B"),
                               QStringLiteral("Проверяем обновления…")};
    QCOMPARE(shown, expected);
    QCOMPARE(busy, (QList<bool>{false, true}));
    QCOMPARE(english, QStringList{});
}

// Paints of the start screen, counted from outside.
class PaintCounter final : public QObject {
public:
    int paints = 0;

protected:
    // Installed on the application, it sees the events of every widget, hence the type check.
    // Returning false lets each event go on to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && qobject_cast<InitialScreen*>(watched))
            ++paints;
        return false;
    }
};

void TestStartScreen::shownScreenChecksAfterItsFirstFrame()
{
    Fixture fixture;
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    // Stays -1 if the check never ran, which differs from 0, a check that ran before any paint.
    int paintsBeforeCheck = -1;
    fixture.duringUpdate = [&](update::StatusCallback, update::ProgressCallback) {
        paintsBeforeCheck = counter.paints;
    };
    app::Navigator navigator(fixture.routes());
    navigator.push(QStringLiteral("/"));
    navigator.show();
    QTRY_COMPARE(navigator.routeNames(), QStringList{"/login"});
    QVERIFY2(paintsBeforeCheck >= 1, qPrintable(QString::number(paintsBeforeCheck)));
}

void TestStartScreen::installedUpdateShowsApplyingAndDialog()
{
    Fixture fixture;
    fixture.updateAnswer = true;
    // A token is present, so the empty validated list below is due to the installed update.
    fixture.preferenceToken = QStringLiteral("p");
    app::Navigator navigator(fixture.routes());
    auto* screen = qobject_cast<InitialScreen*>(navigator.push(QStringLiteral("/")));
    QTRY_COMPARE(fixture.dialogs, 1);
    QCOMPARE(screen->progressText(), QStringLiteral("Применяем обновление..."));
    QCOMPARE(screen->statusText(), QStringLiteral("Проверяем обновления…"));
    // The dialog is the sequence's last step: what follows sees its end.
    QCOMPARE(navigator.routeNames(), QStringList{"/"});
    QVERIFY(fixture.validated.isEmpty());
}

void TestStartScreen::answerAfterRemovalNavigatesNowhere()
{
    Fixture fixture;
    // With a valid token, a sequence that went on after the removal would show up as a validation
    // or as /home.
    fixture.preferenceToken = QStringLiteral("p");
    fixture.tokenValid = true;
    app::Navigator navigator(fixture.routes());
    navigator.push(QStringLiteral("/"));
    navigator.replace(QStringLiteral("/login")); // the start screen leaves before its answers
    // Waits for the late answer; without this the checks below would pass before anything could go
    // wrong.
    QTRY_COMPARE(fixture.updateAnswers, 1);
    QCOMPARE(navigator.routeNames(), QStringList{"/login"});
    QVERIFY(fixture.validated.isEmpty());
}

void TestStartScreen::updateDialogOnlyClosesByEndingTheProcess()
{
    QWidget window;
    window.show();
    app::showUpdateDialogAndExit(&window);
    auto* dialog = window.findChild<QDialog*>(QStringLiteral("updateDialog"));
    QVERIFY(dialog && dialog->isModal());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Обновление установлено"));
    // Escape closes an ordinary QDialog, so this one has to refuse it.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(dialog->isVisible());

    QPushButton* close = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->accessibleName() == QStringLiteral("Закрыть"))
            close = button;
    }
    QVERIFY(close);
    // Queued so that the click arrives while exec is running; ending the loop before it starts
    // would have no effect and exec would not return.
    QTimer::singleShot(0, close, &QPushButton::click);
    QCOMPARE(qApp->exec(), 0); // the button ends the event loop with code 0
}

QTEST_MAIN(TestStartScreen)
#include "tst_start_screen.moc"
