// "/home": the user names the game client's executable. The session watcher
// runs exactly while this screen exists.
#pragma once

#include "app/screen.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace brimvale::screens {

class HomeScreen final : public app::Screen {
    Q_OBJECT
public:
    // Answers the chosen file's full path, or nullopt when cancelled.
    using FilePicker = std::function<QCoro::Task<std::optional<QString>>()>;

    explicit HomeScreen(QWidget* parent = nullptr);
    ~HomeScreen() override;
    Q_DISABLE_COPY_MOVE(HomeScreen)

    // Replaces the file-open dialog; an empty picker restores it.
    static void setFilePickerForTesting(FilePicker picker);

private:
    class State;
    std::unique_ptr<State> m_state;
    quint64 m_watcherRun = 0;
};

} // namespace brimvale::screens
