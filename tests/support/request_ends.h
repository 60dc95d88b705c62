// The ends of the launcher's requests, seen from outside. Each request of
// the net layer makes its own network manager and lets it go (deleteLater)
// once the answer has been handed on, and the caller's handling of the
// answer, up to its next wait, runs before control returns to the event
// loop: so each manager's deferred deletion marks the end of one request
// and of what its caller did with the answer. Tests wait for at least the
// ends they expect: the Windows build can let a manager of its own go too.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QNetworkAccessManager>

namespace brimvale::test {

class RequestEnds final : public QObject {
public:
    RequestEnds() { QCoreApplication::instance()->installEventFilter(this); }

    int count() const { return m_count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::DeferredDelete && qobject_cast<QNetworkAccessManager*>(watched))
            ++m_count;
        return false;
    }

private:
    int m_count = 0;
};

} // namespace brimvale::test
