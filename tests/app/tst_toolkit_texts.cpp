// The toolkit's own texts come out in Russian once the application settings
// of the program's start-up are applied: the menu of every text field, and
// on Linux the file dialog, which is the toolkit's own there.
#include "app/brimvale_app.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>

#include <QtTest>

#include <memory>

using namespace brimvale;

namespace {

bool hasLatin(const QString& text)
{
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    return text.contains(latin);
}

// An item as the player reads it: no mnemonic mark, no shortcut column.
QString itemLabel(const QAction* action)
{
    return action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
}

} // namespace

class TestToolkitTexts final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(assets);
        app::BrimvaleApp::applyApplicationSettings();
    }
    void fieldMenu_data();
    void fieldMenu();
    void fileDialog();
};

void TestToolkitTexts::fieldMenu_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("editable field") << false << QStringList{QString::fromUtf8("Отменить действие"),
                                                            QString::fromUtf8("Повторить действие"),
                                                            QString::fromUtf8("Вырезать"),
                                                            QString::fromUtf8("Копировать"),
                                                            QString::fromUtf8("Вставить"),
                                                            QString::fromUtf8("Удалить"),
                                                            QString::fromUtf8("Выделить всё")};
    QTest::newRow("read-only field") << true
                                     << QStringList{QString::fromUtf8("Копировать"),
                                                    QString::fromUtf8("Выделить всё")};
}

void TestToolkitTexts::fieldMenu()
{
    QFETCH(bool, readOnly);
    QFETCH(QStringList, items);
    QLineEdit field;
    field.setReadOnly(readOnly);
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList shown;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator())
            shown << itemLabel(action);
    }
    QCOMPARE(shown, items);
}

void TestToolkitTexts::fileDialog()
{
#ifdef Q_OS_WIN
    QSKIP("Windows shows its own file dialog, in the system's language");
#endif
    // Opened as the client selection opens it, minus its name filter, whose
    // label is the program's own.
    QFileDialog dialog;
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QStringList english;
    QStringList texts;
    const auto read = [&](const QWidget* widget, const QString& text) {
        if (text.isEmpty())
            return;
        texts << text;
        if (hasLatin(text))
            english << widget->objectName() + QStringLiteral(": ") + text;
    };
    read(&dialog, dialog.windowTitle());
    for (const QWidget* widget : dialog.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&dialog))
            continue;
        read(widget, widget->toolTip());
        read(widget, widget->accessibleName());
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            read(widget, label->text());
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            read(widget, button->text());
        if (const auto* header = qobject_cast<const QHeaderView*>(widget)) {
            for (int section = 0; section < header->count(); ++section)
                read(widget, header->model()->headerData(section, header->orientation()).toString());
        }
        // The folder list shows paths, which are the system's names.
        const auto* combo = qobject_cast<const QComboBox*>(widget);
        if (combo && combo != dialog.findChild<QComboBox*>(QStringLiteral("lookInCombo"))) {
            for (int item = 0; item < combo->count(); ++item)
                read(widget, combo->itemText(item));
        }
    }
    QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral("; "))));
    // What a player looks for first: the labels and the two buttons.
    for (const char* expected : {"&Имя файла:", "&Открыть", "Отмена"})
        QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
}

QTEST_MAIN(TestToolkitTexts)
#include "tst_toolkit_texts.moc"
