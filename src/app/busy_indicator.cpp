/*
 * Draws a turning three-quarter arc: a timer advances the angle and requests a repaint, and the
 * show and hide events start and stop that timer.
 */
#include "app/busy_indicator.h"

#include <QPainter>
#include <QTimer>

namespace brimvale::app {

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setAccessibleName(QString::fromUtf8("Загрузка"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Wraps at a full turn, 352 + 8 giving 0, so 45 ticks make one.
        m_angle = (m_angle + 8) % 360;
        update();
    });
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), 4);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus sign turns
    // it clockwise.
    painter.drawArc(box, -m_angle * 16, 270 * 16);
}

// Only turn while visible, so hidden indicators cost nothing.
void BusyIndicator::showEvent(QShowEvent*)
{
    m_timer->start();
}
void BusyIndicator::hideEvent(QHideEvent*)
{
    m_timer->stop();
}

} // namespace brimvale::app
