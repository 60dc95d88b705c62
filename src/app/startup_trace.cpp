/*
 * Logs start-up paints through an event filter on the whole application, which sees the paint
 * events of every widget and remembers what it has already logged.
 */
#include "app/startup_trace.h"

#include "app/screen.h"
#include "core/log.h"

#include <QApplication>
#include <QEvent>
#include <QSet>
#include <QWidget>

namespace brimvale::app {
namespace {

class StartupTrace final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        if (!m_firstFrame) {
            m_firstFrame = true;
            logLine(QStringLiteral("startup-trace: first-frame"));
        }
        // Remembered by title, so a screen built again under the same title adds no second mark.
        if (const auto* screen = qobject_cast<const Screen*>(watched);
            screen && !screen->title().isEmpty() && !m_screens.contains(screen->title())) {
            m_screens.insert(screen->title());
            logLine(QStringLiteral("startup-trace: screen ") + screen->title());
        }
        // False lets the event go on to its widget; true would stop it being painted.
        return false;
    }

private:
    bool m_firstFrame = false;
    QSet<QString> m_screens;
};

} // namespace

void installStartupTrace(QApplication& application)
{
    // The application is the filter's parent and so deletes it.
    if (qEnvironmentVariableIsSet("BRIMVALE_STARTUP_TRACE"))
        application.installEventFilter(new StartupTrace(&application));
}

} // namespace brimvale::app
