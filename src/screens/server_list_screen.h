// "/servers": the game servers as the account service lists them, fetched
// once when the screen opens.
#pragma once

#include "app/screen.h"

#include <memory>

namespace brimvale::screens {

class ServerListScreen final : public app::Screen {
    Q_OBJECT
public:
    explicit ServerListScreen(QWidget* parent = nullptr);
    ~ServerListScreen() override;
    Q_DISABLE_COPY_MOVE(ServerListScreen)

private:
    class State;
    std::unique_ptr<State> m_state;
};

} // namespace brimvale::screens
