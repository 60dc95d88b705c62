// "/register": a new account from name, e-mail and a password given twice.
#pragma once

#include "app/screen.h"

#include <memory>

namespace brimvale::screens {

class RegisterScreen final : public app::Screen {
    Q_OBJECT
public:
    explicit RegisterScreen(QWidget* parent = nullptr);
    ~RegisterScreen() override;
    Q_DISABLE_COPY_MOVE(RegisterScreen)

private:
    class State;
    std::unique_ptr<State> m_state;
};

} // namespace brimvale::screens
