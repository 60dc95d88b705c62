// The one style sheet of the launcher and how widgets ask for its rules.
#pragma once

#include <QString>

class QWidget;

namespace brimvale::style {

// launcher.qss with every @name replaced by the colour of that name; an
// unknown name stays as written. The application window sets it on itself.
QString styleSheet();

// What a widget is to the style sheet: its "role" property. Set before the
// widget is first shown, as the sheet is matched when a widget is polished.
enum class Role { FilledButton, TextButton, ErrorText };
void setRole(QWidget* widget, Role role);

} // namespace brimvale::style
