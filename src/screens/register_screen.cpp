/*
 * Shows the registration form and sends its contents to the account service when the submit button
 * is pressed. The attempt is a coroutine: it reads the fields, waits for the answer, then either
 * starts a session or stores an error text. Errors reach the display through setState and
 * rebuild(). The screen owns the State, so after the wait the coroutine must prove the screen
 * alive before it uses any member.
 */
#include "screens/register_screen.h"

#include "account/auth_service.h"
#include "app/navigator.h"
#include "app/route_names.h"
#include "app/screen_state.h"
#include "core/log.h"
#include "screens/form_parts.h"
#include "screens/registration_text.h"
#include "screens/session_start.h"
#include "style/widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimvale::screens {

class RegisterScreen::State final : public app::ScreenState {
public:
    explicit State(RegisterScreen* screen);

    QCoro::Task<> registerAccount();
    void goToLogin();

private:
    void rebuild() override { form::showError(m_errorLine, m_error); }

    RegisterScreen* m_screen;
    QLineEdit* m_name;
    QLineEdit* m_email;
    QLineEdit* m_password;
    QLineEdit* m_confirmation;
    // The text rebuild() shows; empty means no error, which hides the line.
    QString m_error;
    QLabel* m_errorLine;
};

RegisterScreen::State::State(RegisterScreen* screen) : m_screen(screen)
{
    QVBoxLayout* column = style::formColumn(screen);
    m_name = form::addField(column, QString::fromUtf8("Имя"));
    m_email = form::addField(column, QString::fromUtf8("Email"));
    m_password = form::addField(column, QString::fromUtf8("Пароль"), true);
    m_confirmation = form::addField(column, QString::fromUtf8("Повторите пароль"), true);
    const form::FormActions actions = form::addActions(column, QString::fromUtf8("Создать аккаунт"),
                                                       QString::fromUtf8("Уже есть аккаунт? Войти"));
    QPushButton* create = actions.submit;
    QPushButton* toLogin = actions.other;
    m_errorLine = actions.errorLine;

    // `screen` is the context object, so the connection ends with it. Presses are not blocked
    // while an attempt runs; another one starts another attempt.
    QObject::connect(create, &QPushButton::clicked, screen,
                     [this] { fireAndForget(registerAccount(), QString::fromUtf8("registration")); });
    QObject::connect(toLogin, &QPushButton::clicked, screen, [this] { goToLogin(); });
    // Must come after m_errorLine is assigned, since rebuild() uses that pointer.
    rebuild();
}

void RegisterScreen::State::goToLogin()
{
    // Without a navigator the press does nothing.
    if (app::Navigator* navigator = m_screen->navigator())
        navigator->push(app::routes::login());
}

QCoro::Task<> RegisterScreen::State::registerAccount()
{
    // Lives in the coroutine's frame, not in the State, so it can still be read after the screen
    // is destroyed; it is null then. Name and e-mail are trimmed below (" Ann " is sent as "Ann"),
    // while both passwords go exactly as typed.
    QPointer<RegisterScreen> self = m_screen;
    // The service decides about empty fields and differing passwords.
    const std::optional<QJsonObject> answer = co_await account::AuthService::register_(
        trimWhiteSpace(m_name->text()), trimWhiteSpace(m_email->text()), m_password->text(),
        m_confirmation->text(), newRegistrationId());
    // Tested before any member: `this` may be gone by now.
    if (!self || !self->isMounted())
        co_return;
    if (!answer) {
        setState([&] { m_error = QString::fromUtf8("Ошибка регистрации"); });
        co_return;
    }
    // An empty result skips setState, so `this` is not used again once the session has started.
    if (const QString error = startSession(self, *answer); !error.isEmpty())
        setState([&] { m_error = error; });
}

RegisterScreen::RegisterScreen(QWidget* parent)
    : app::Screen(QString::fromUtf8("Регистрация Brimvale"), parent), m_state(std::make_unique<State>(this))
{
}

// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
RegisterScreen::~RegisterScreen() = default;

} // namespace brimvale::screens
