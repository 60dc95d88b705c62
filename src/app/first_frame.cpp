#include "app/first_frame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <utility>

namespace brimvale::app {
namespace {

using namespace std::chrono_literals;

// As long as the start screen waits for a frame that may never come.
constexpr auto unpaintedWait = 250ms;

// Lives on the window: it goes with it, and runs the work at most once.
class FirstFrameWatch final : public QObject {
public:
    FirstFrameWatch(QWidget* window, std::function<void()> work)
        : QObject(window), m_window(window), m_work(std::move(work))
    {
        // Paint events go to the widgets in the window, not to the window.
        QCoreApplication::instance()->installEventFilter(this);
        QTimer::singleShot(unpaintedWait, this, &FirstFrameWatch::run);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == m_window) {
            QCoreApplication::instance()->removeEventFilter(this);
            // Queued: the frame is flushed to the screen right after painting.
            QMetaObject::invokeMethod(this, &FirstFrameWatch::run, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void run()
    {
        if (!m_work)
            return;
        QCoreApplication::instance()->removeEventFilter(this);
        std::exchange(m_work, nullptr)();
        deleteLater();
    }

    QWidget* m_window;
    std::function<void()> m_work;
};

} // namespace

void afterFirstFrame(QWidget* window, std::function<void()> work)
{
    new FirstFrameWatch(window, std::move(work));
}

} // namespace brimvale::app
