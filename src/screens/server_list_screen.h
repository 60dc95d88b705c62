#pragma once

#include "app/screen.h"

namespace brimvale::screens {

class ServerListScreen final : public app::Screen {
    Q_OBJECT
public:
    explicit ServerListScreen(QWidget* parent = nullptr);
};

}  // namespace brimvale::screens
