/*
 * A fixed-size widget that keeps its own animation state: a timer that runs between show and hide,
 * and the angle it advances.
 */
#pragma once

#include <QWidget>

class QTimer;

namespace brimvale::app {

// An indeterminate circular indicator: a turning arc.
class BusyIndicator final : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* m_timer;
    // Start of the arc in degrees, below 360.
    int m_angle = 0;
};

} // namespace brimvale::app
