#pragma once

#include "app/screen.h"

namespace brimvale::screens {

class LoginScreen final : public app::Screen {
    Q_OBJECT
public:
    explicit LoginScreen(QWidget* parent = nullptr);
};

}  // namespace brimvale::screens
