#include "screens/login_screen.h"

#include "account/auth_service.h"
#include "app/navigator.h"
#include "app/route_names.h"
#include "app/screen_state.h"
#include "core/log.h"
#include "screens/form_parts.h"
#include "screens/session_start.h"
#include "style/widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimvale::screens {

// The screen's fields (the two texts live in their line edits) and the
// widgets built from them.
class LoginScreen::State final : public app::ScreenState {
public:
    explicit State(LoginScreen* screen);

    QCoro::Task<> login();
    void goToRegister();

private:
    void rebuild() override { form::showError(m_errorLine, m_error); }

    LoginScreen* m_screen;
    QLineEdit* m_email;
    QLineEdit* m_password;
    QString m_error;
    QLabel* m_errorLine;
};

LoginScreen::State::State(LoginScreen* screen) : m_screen(screen)
{
    QVBoxLayout* column = style::formColumn(screen);
    m_email = form::addField(column, QString::fromUtf8("Email"));
    m_password = form::addField(column, QString::fromUtf8("Пароль"), true);
    const form::FormActions actions = form::addActions(column, QString::fromUtf8("Войти"),
                                                       QString::fromUtf8("Нет аккаунта? Зарегистрироваться"));
    QPushButton* signIn = actions.submit;
    QPushButton* toRegister = actions.other;
    m_errorLine = actions.errorLine;

    // No busy state: every press is an attempt of its own.
    QObject::connect(signIn, &QPushButton::clicked, screen,
                     [this] { fireAndForget(login(), QString::fromUtf8("sign-in")); });
    QObject::connect(toRegister, &QPushButton::clicked, screen, [this] { goToRegister(); });
    rebuild();
}

void LoginScreen::State::goToRegister()
{
    if (app::Navigator* navigator = m_screen->navigator())
        navigator->push(app::routes::registration());
}

QCoro::Task<> LoginScreen::State::login()
{
    QPointer<LoginScreen> self = m_screen;
    const QString email = m_email->text();
    const QString password = m_password->text();
    logLine(QString::fromUtf8("🟡 Ввод данных: ") + email);
    const std::optional<QJsonObject> answer = co_await account::AuthService::login(email, password);
    // An answer for a screen that has left changes nothing; `this` dies
    // with the screen, so only the guard is touched until it proves it alive.
    if (!self || !self->isMounted())
        co_return;
    if (!answer) {
        logLine(QString::fromUtf8("🔴 Логин не удался"));
        setState([&] { m_error = QString::fromUtf8("Ошибка авторизации"); });
        co_return;
    }
    logLine(QString::fromUtf8("🟢 Успешный логин: сохраняю токен"));
    if (const QString error = startSession(self, *answer); !error.isEmpty())
        setState([&] { m_error = error; });
}

LoginScreen::LoginScreen(QWidget* parent)
    : app::Screen(QString::fromUtf8("Brimvale Login"), parent), m_state(std::make_unique<State>(this))
{
}

LoginScreen::~LoginScreen() = default;

} // namespace brimvale::screens
