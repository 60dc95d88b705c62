/*
 * Lays out a back button and a title, and passes the button's click on as backRequested. The owner
 * decides what going back means and calls show after each change of screen.
 */
#include "app/title_bar.h"

#include "style/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace brimvale::app {

TitleBar::TitleBar(QWidget* parent)
    : QWidget(parent), m_back(new QToolButton(this)), m_title(new QLabel(this))
{
    setObjectName(QStringLiteral("titleBar"));
    // A plain QWidget subclass paints a style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    m_back->setArrowType(Qt::LeftArrow);
    m_back->setAutoRaise(true);
    m_back->setToolTip(QString::fromUtf8("Назад"));
    m_back->setAccessibleName(QString::fromUtf8("Назад"));
    style::setTitleFont(m_title);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(m_back);
    layout->addWidget(m_title, 1);
    connect(m_back, &QToolButton::clicked, this, &TitleBar::backRequested);
}

// Hides QWidget::show() by name. An empty title hides the whole bar, the back button included,
// whatever canGoBack says.
void TitleBar::show(const QString& title, bool canGoBack)
{
    m_title->setText(title);
    m_title->setAccessibleName(title);
    m_back->setVisible(canGoBack);
    setVisible(!title.isEmpty());
}

} // namespace brimvale::app
