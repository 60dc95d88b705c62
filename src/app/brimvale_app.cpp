#include "app/brimvale_app.h"

#include "app/launcher_image.h"
#include "app/message_bar.h"
#include "net/http_client.h"
#include "style/style_sheet.h"

#include <QGuiApplication>
#include <QIcon>
#include <QLocale>
#include <QVBoxLayout>

namespace brimvale::app {

BrimvaleApp::BrimvaleApp(Navigator::RouteTable routes, QWidget* parent)
    : QWidget(parent), m_navigator(new Navigator(std::move(routes), this)), m_messageBar(new MessageBar(this))
{
    setWindowTitle(QString::fromLatin1(title));
    setAccessibleName(QString::fromLatin1(title));
    // On the window, so that everything in it and every dialog it opens
    // take the look.
    setStyleSheet(style::styleSheet());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_navigator, 1);
    layout->addWidget(m_messageBar);
    resize(800, 600);
    m_navigator->push(QString::fromLatin1(initialRoute));
}

void BrimvaleApp::bringToFront()
{
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void BrimvaleApp::applyApplicationSettings()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Title bar and task bar; the Windows executable carries the same image.
    // From the pixmap the start screen shows too: an icon made from the file
    // name first looks for icon engine plugins.
    QGuiApplication::setWindowIcon(QIcon(launcherImage()));
    net::useSystemProxy();
}

} // namespace brimvale::app
