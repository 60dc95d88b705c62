#include "screens/home_screen.h"

#include <QLabel>
#include <QVBoxLayout>

namespace brimvale::screens {

HomeScreen::HomeScreen(QWidget* parent) : app::Screen(QStringLiteral("Brimvale - Указание клиента"), parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Brimvale - Указание клиента"), this));
}

}  // namespace brimvale::screens
