#pragma once

#include "app/screen.h"

namespace brimvale::screens {

class HomeScreen final : public app::Screen {
    Q_OBJECT
public:
    explicit HomeScreen(QWidget* parent = nullptr);
};

}  // namespace brimvale::screens
