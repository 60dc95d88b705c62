// Base of every screen: a widget that the navigator stacks, with an optional
// title for the title bar.
#pragma once

#include <QWidget>

namespace brimvale::app {

class Navigator;

class Screen : public QWidget {
    Q_OBJECT
public:
    explicit Screen(QString title = {}, QWidget* parent = nullptr);

    // Empty: the screen has no title bar.
    const QString& title() const { return m_title; }

    // The navigator holding this screen, or null once it has been removed.
    Navigator* navigator() const;

    // Still part of a navigation stack; answers after an await check this.
    bool isMounted() const;

private:
    QString m_title;
};

} // namespace brimvale::app
