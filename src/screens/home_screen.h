// "/home": the user names the game client's executable. The screen owns a
// session watcher that starts with it and ends at sign-out or with the
// screen; when the session ends while the screen is mounted, sign-in becomes
// the only route.
#pragma once

#include "account/auth_watcher.h"
#include "app/screen.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace brimvale::screens {

// What the client selection screen calls; tests replace them with scripted ones.
struct HomeServices {
    account::AuthWatcher::Services watcher;
    // The file-open dialog (real() uses the system's): answers the chosen
    // file's full path, or nullopt when cancelled.
    using FilePicker = std::function<QCoro::Task<std::optional<QString>>()>;
    FilePicker pickExeFile;

    static HomeServices real();
};

class HomeScreen final : public app::Screen {
    Q_OBJECT
public:
    explicit HomeScreen(HomeServices services = HomeServices::real(), QWidget* parent = nullptr);
    ~HomeScreen() override;
    Q_DISABLE_COPY_MOVE(HomeScreen)

private:
    class State;
    std::unique_ptr<State> m_state;
};

} // namespace brimvale::screens
