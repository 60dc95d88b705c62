#include "screens/home_screen.h"

#include "app/message_bar.h"
#include "app/navigator.h"
#include "app/route_names.h"
#include "app/screen_state.h"
#include "core/log.h"
#include "core/preferences.h"
#include "screens/exe_file_dialog.h"
#include "screens/form_parts.h"
#include "style/widgets.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace brimvale::screens {
namespace {

void showMessage(const QWidget* screen, const QString& text)
{
    if (app::MessageBar* bar = app::MessageBar::of(screen))
        bar->enqueue(text);
}

} // namespace

class HomeScreen::State final : public app::ScreenState {
public:
    State(HomeScreen* screen, HomeServices::FilePicker pickFile);

    QCoro::Task<> pickExeFile();
    // A task like the other handlers', though it never waits: an error ends
    // it and fireAndForget reports it.
    QCoro::Task<> saveAndContinue();

private:
    void rebuild() override;

    HomeScreen* m_screen;
    HomeServices::FilePicker m_pickFile;
    std::optional<QString> m_exePath;
    QLabel* m_pathLine;
};

HomeScreen::State::State(HomeScreen* screen, HomeServices::FilePicker pickFile)
    : m_screen(screen), m_pickFile(std::move(pickFile))
{
    QVBoxLayout* column = style::formColumn(screen, style::wideColumnWidth);
    QPushButton* pick = form::filledButton(QString::fromUtf8("Выбрать .exe файл клиента"), screen);
    m_pathLine = new QLabel(screen);
    m_pathLine->setWordWrap(true);
    m_pathLine->setAlignment(Qt::AlignCenter);
    m_pathLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton* save = form::filledButton(QString::fromUtf8("Сохранить и продолжить"), screen);
    column->addWidget(pick);
    column->addSpacing(8);
    column->addWidget(m_pathLine);
    column->addStretch(1);
    column->addWidget(save);

    QObject::connect(pick, &QPushButton::clicked, screen,
                     [this] { fireAndForget(pickExeFile(), QString::fromUtf8("client selection")); });
    QObject::connect(save, &QPushButton::clicked, screen,
                     [this] { fireAndForget(saveAndContinue(), QString::fromUtf8("client selection")); });
    rebuild();
}

void HomeScreen::State::rebuild()
{
    const QString text = m_exePath.value_or(QString::fromUtf8("Файл не выбран"));
    m_pathLine->setText(text);
    m_pathLine->setAccessibleName(text);
}

QCoro::Task<> HomeScreen::State::pickExeFile()
{
    QPointer<HomeScreen> self = m_screen;
    // A copy: the screen, and the picker with it, may go while the dialog is open.
    const HomeServices::FilePicker pick = m_pickFile;
    QCoro::Task<std::optional<QString>> dialog = pick();
    const std::optional<QString> chosen = co_await std::move(dialog);
    // A dialog that closes after the screen has gone changes nothing.
    if (!self || !self->isMounted() || !chosen)
        co_return;
    setState([&] { m_exePath = *chosen; });
}

QCoro::Task<> HomeScreen::State::saveAndContinue()
{
    if (!m_exePath) {
        showMessage(m_screen, QString::fromUtf8("Пожалуйста, выберите .exe файл"));
        co_return;
    }
    // Telling the user "saved" after a failed write would be a lie; the
    // player stays on the screen with the choice and can try again.
    QString reason;
    if (!preferences::writeText(QString::fromUtf8("exe_path"), *m_exePath, &reason)) {
        logLine(QString::fromUtf8("🔴 Путь к клиенту не сохранён: ") + reason);
        showMessage(m_screen, QString::fromUtf8("❌ Не удалось сохранить путь к клиенту: настройки недоступны "
                                                "для записи. Попробуйте ещё раз."));
        co_return;
    }
    showMessage(m_screen, QString::fromUtf8("Путь к клиенту сохранён"));
    if (app::Navigator* navigator = m_screen->navigator())
        navigator->replace(app::routes::servers());
}

HomeServices HomeServices::real()
{
    return {account::AuthWatcher::Services::real(), &screens::pickExeFile};
}

HomeScreen::HomeScreen(HomeServices services, QWidget* parent)
    : app::Screen(QString::fromUtf8("Brimvale - Указание клиента"), parent),
      m_state(std::make_unique<State>(this, std::move(services.pickExeFile)))
{
    // A child: disposing the screen ends its watcher and no other.
    auto* watcher = new account::AuthWatcher(std::move(services.watcher), this);
    connect(watcher, &account::AuthWatcher::sessionEnded, this, [this] {
        if (app::Navigator* navigator = this->navigator())
            navigator->pushAndRemoveAll(app::routes::login());
    });
    watcher->start();
}

HomeScreen::~HomeScreen() = default;

} // namespace brimvale::screens
