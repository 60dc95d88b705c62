#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QTimer;

namespace brimvale::app {

// Transient messages at the bottom of the window. They belong to the window,
// not to a screen, so they outlive route changes; each shows for its full
// time and later ones wait their turn.
class MessageBar final : public QWidget {
    Q_OBJECT
public:
    explicit MessageBar(QWidget* parent = nullptr);

    void enqueue(const QString& text);
    QString currentText() const; // empty while nothing shows
    QStringList pending() const { return m_queue; }

    // The message bar of the window that holds `widget`, or null.
    static MessageBar* of(const QWidget* widget);

private:
    void showNext();

    QLabel* m_label;
    QTimer* m_timer;
    QStringList m_queue;
};

} // namespace brimvale::app
