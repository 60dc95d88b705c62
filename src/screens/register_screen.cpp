#include "screens/register_screen.h"

#include <QLabel>
#include <QVBoxLayout>

namespace brimvale::screens {

RegisterScreen::RegisterScreen(QWidget* parent) : app::Screen(QStringLiteral("Регистрация Brimvale"), parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Регистрация Brimvale"), this));
}

}  // namespace brimvale::screens
