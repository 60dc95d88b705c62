#include "screens/server_list_screen.h"

#include <QLabel>
#include <QVBoxLayout>

namespace brimvale::screens {

ServerListScreen::ServerListScreen(QWidget* parent) : app::Screen(QStringLiteral("Список серверов"), parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Список серверов"), this));
}

}  // namespace brimvale::screens
