#pragma once

#include "app/screen.h"

namespace brimvale::screens {

class RegisterScreen final : public app::Screen {
    Q_OBJECT
public:
    explicit RegisterScreen(QWidget* parent = nullptr);
};

}  // namespace brimvale::screens
