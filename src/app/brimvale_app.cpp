#include "app/brimvale_app.h"

#include "app/launcher_image.h"
#include "app/message_bar.h"
#include "core/log.h"
#include "net/http_client.h"
#include "style/style_sheet.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLocale>
#include <QTranslator>
#include <QVBoxLayout>

// Outside any namespace, as Q_INIT_RESOURCE requires: a resource of a static
// library is only linked in when something names it.
static void initToolkitTranslationResource()
{
    Q_INIT_RESOURCE(toolkit_translation);
}

namespace brimvale::app {
namespace {

// The toolkit's own texts in Russian. Read in place from the program's
// resources (stored uncompressed), so it adds well under a millisecond to
// the first frame.
void installToolkitTranslation()
{
    initToolkitTranslationResource();
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral(":/translations/qtbase_ru.qm"))) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
        logLine(QString::fromUtf8("🔴 Не удалось загрузить русский перевод текстов Qt"));
    }
}

} // namespace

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
    installToolkitTranslation();
    // Title bar and task bar; the Windows executable carries the same image.
    // From the pixmap the start screen shows too: an icon made from the file
    // name first looks for icon engine plugins.
    QGuiApplication::setWindowIcon(QIcon(launcherImage()));
    net::useSystemProxy();
}

} // namespace brimvale::app
