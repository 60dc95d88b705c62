/*
 * Tells the player that an update is installed and ends the event loop with code 0 once the dialog
 * is done with. The button exits directly, and the finished signal covers a dialog that closes by
 * another path.
 */
#include "app/update_dialog.h"

#include "style/widgets.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimvale::app {
namespace {

class UpdateDialog final : public QDialog {
public:
    // CustomizeWindowHint with only the title hint leaves out the window's close button.
    explicit UpdateDialog(QWidget* parent)
        : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    {
        setObjectName(QStringLiteral("updateDialog"));
        setWindowTitle(QStringLiteral("Обновление установлено"));
        setAccessibleName(windowTitle());
        setModal(true);
        auto* title = new QLabel(windowTitle(), this);
        style::setTitleFont(title);
        auto* content = new QLabel(QStringLiteral("Лаунчер перезапустится для применения обновления."), this);
        content->setAccessibleName(content->text());
        auto* buttons = new QDialogButtonBox(this);
        QPushButton* close = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::AcceptRole);
        close->setFlat(true);
        close->setAccessibleName(close->text());
        // The button box's accepted signal is not connected, so the click itself must ask for the
        // exit.
        connect(close, &QPushButton::clicked, this, [] { QCoreApplication::exit(0); });
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(title);
        layout->addWidget(content);
        layout->addWidget(buttons);
    }

    // Escape and clicks outside must not dismiss it.
    void reject() override {}
};

} // namespace

void showUpdateDialogAndExit(QWidget* screen)
{
    // Needs a non-null screen. The parent is its window, so the dialog does not go away with the
    // screen when that is disposed.
    auto* dialog = new UpdateDialog(screen->window());
    QObject::connect(dialog, &QDialog::finished, [] { QCoreApplication::exit(0); });
    // Returns at once; the exit comes later from the event loop.
    dialog->open();
}

} // namespace brimvale::app
