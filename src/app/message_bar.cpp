/*
 * Shows queued texts one at a time. enqueue appends and, when the single-shot timer is idle, calls
 * showNext, which takes the oldest text and starts the timer; the timeout calls showNext again
 * until the queue is empty and the bar hides.
 */
#include "app/message_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

#include <chrono>

namespace brimvale::app {
namespace {
constexpr std::chrono::milliseconds displayTime{4000};
}

MessageBar::MessageBar(QWidget* parent)
    : QWidget(parent), m_label(new QLabel(this)), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("messageBar"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(m_label);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &MessageBar::showNext);
    hide();
}

void MessageBar::enqueue(const QString& text)
{
    m_queue.append(text);
    // An active timer means a message is on show; its timeout will fetch this one.
    if (!m_timer->isActive())
        showNext();
}

QString MessageBar::currentText() const
{
    // Visibility is asked relative to the parent, so a hidden window does not empty the answer.
    return isVisibleTo(parentWidget()) ? m_label->text() : QString();
}

void MessageBar::showNext()
{
    if (m_queue.isEmpty()) {
        hide();
        return;
    }
    const QString text = m_queue.takeFirst();
    m_label->setText(text);
    m_label->setAccessibleName(text);
    show();
    raise();
    m_timer->start(displayTime);
}

MessageBar* MessageBar::of(const QWidget* widget)
{
    const QWidget* window = widget ? widget->window() : nullptr;
    return window ? window->findChild<MessageBar*>() : nullptr;
}

} // namespace brimvale::app
