#include "screens/login_screen.h"

#include <QLabel>
#include <QVBoxLayout>

namespace brimvale::screens {

LoginScreen::LoginScreen(QWidget* parent) : app::Screen(QStringLiteral("Brimvale Login"), parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Brimvale Login"), this));
}

}  // namespace brimvale::screens
