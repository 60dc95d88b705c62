// The start screen "/": update check, then session check, then onwards.
#pragma once

#include "app/screen.h"
#include "update/update_progress.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace brimvale::app {

// What the start screen calls; tests replace them with scripted ones.
struct StartupServices {
    std::function<QCoro::Task<bool>(update::StatusCallback, update::ProgressCallback)> checkAndUpdate;
    std::function<QCoro::Task<bool>(QString)> validateToken;
    // The preference "token"; nullopt when absent or unreadable.
    std::function<std::optional<QString>()> preferenceToken;
    // The stored session's token, used when the preference has none.
    std::function<QCoro::Task<std::optional<QString>>()> storedSessionToken;
    // Shows the "update installed" dialog and ends the process with 0.
    std::function<void(QWidget*)> finishAfterUpdate;

    static StartupServices real();
};

class InitialScreen final : public Screen {
    Q_OBJECT
public:
    explicit InitialScreen(StartupServices services = StartupServices::real(), QWidget* parent = nullptr);
    ~InitialScreen() override;

    // What the screen shows, for tests and accessibility checks.
    QString statusText() const;
    QString progressText() const; // "13%\n1.0 KB / 8.0 KB", or the applying text

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void startOnce();

    class State;
    std::unique_ptr<State> m_state;
    bool m_started = false;
};

} // namespace brimvale::app
