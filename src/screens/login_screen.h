// "/login": sign-in with e-mail and password.
#pragma once

#include "app/screen.h"

#include <memory>

namespace brimvale::screens {

class LoginScreen final : public app::Screen {
    Q_OBJECT
public:
    explicit LoginScreen(QWidget* parent = nullptr);
    ~LoginScreen() override;
    Q_DISABLE_COPY_MOVE(LoginScreen)

private:
    class State;
    std::unique_ptr<State> m_state;
};

} // namespace brimvale::screens
