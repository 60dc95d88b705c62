#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace brimvale::app {

// The bar above a screen: its title and, when a screen lies below, a back
// button.
class TitleBar final : public QWidget {
    Q_OBJECT
public:
    explicit TitleBar(QWidget* parent = nullptr);
    void show(const QString& title, bool canGoBack);

signals:
    void backRequested();

private:
    QToolButton* m_back;
    QLabel* m_title;
};

} // namespace brimvale::app
