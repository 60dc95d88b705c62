// The one style sheet reaches what it styles: the window sets it, the parts
// ask for their rules by role or object name, and every colour it names is
// one of the look's. A rule that does not match, or a sheet the toolkit
// cannot read, leaves the toolkit's own colours, which these rows catch.
#include "app/message_bar.h"
#include "screen_fixture.h"
#include "screens/form_parts.h"
#include "style/look.h"
#include "style/style_sheet.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

using namespace brimvale;

class TestLook final : public QObject {
    Q_OBJECT

    std::unique_ptr<app::BrimvaleApp> m_app;

    // The part of a row, in the window so that it inherits the sheet.
    QWidget* part(const QString& name)
    {
        QWidget* screen = m_app->navigator()->top();
        if (name == "error line")
            return screens::form::errorLine(screen);
        if (name == "filled button")
            return screens::form::filledButton("Go", screen);
        if (name == "text button")
            return screens::form::textButton("Elsewhere", screen);
        if (name == "message bar")
            return m_app->messageBar();
        if (name == "message bar text")
            return m_app->messageBar()->findChild<QLabel*>();
        return nullptr;
    }

private slots:
    void init()
    {
        m_app = std::make_unique<app::BrimvaleApp>(
            app::Navigator::RouteTable{{"/", [] { return test::marker("start"); }}});
    }

    void cleanup() { m_app.reset(); }

    void everyNamedColourIsKnown()
    {
        const QString sheet = style::styleSheet();
        QVERIFY(sheet.contains("QPushButton"));
        const QRegularExpressionMatch unknown = QRegularExpression("@\\w*").match(sheet);
        QVERIFY2(!unknown.hasMatch(), qPrintable(unknown.captured()));
    }

    void partsTakeTheirColoursFromTheSheet_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("error line") << "error line" << int(QPalette::WindowText) << QColor(style::errorText);
        QTest::newRow("filled button face")
            << "filled button" << int(QPalette::Button) << QColor(style::accent);
        QTest::newRow("filled button text")
            << "filled button" << int(QPalette::ButtonText) << QColor(style::onDark);
        QTest::newRow("text button text")
            << "text button" << int(QPalette::ButtonText) << QColor(style::accent);
        QTest::newRow("message bar") << "message bar" << int(QPalette::Window)
                                     << QColor(style::messageBarBackground);
        QTest::newRow("message bar text")
            << "message bar text" << int(QPalette::WindowText) << QColor(style::onDark);
    }

    void partsTakeTheirColoursFromTheSheet()
    {
        QFETCH(QString, name);
        QFETCH(int, role);
        QFETCH(QColor, colour);
        QWidget* widget = part(name);
        QVERIFY(widget);
        widget->ensurePolished();
        QCOMPARE(widget->palette().color(QPalette::ColorRole(role)), colour);
    }
};

QTEST_MAIN(TestLook)
#include "tst_look.moc"
