// The building blocks the user screens share, so that they look alike:
// labelled fields, filled and text buttons, the red error line (their look
// is in src/style). Every control gets its visible text as accessible name.
#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace brimvale::screens::form {

// A label above a line edit; `hidden` shows each character as "•" (the
// style sheet picks the character).
// Enter in the field does nothing: only buttons start actions.
QLineEdit* addField(QVBoxLayout* column, const QString& label, bool hidden = false);

// A button filled with the accent colour.
QPushButton* filledButton(const QString& text, QWidget* parent);
// A flat button that shows only its text in the accent colour.
QPushButton* textButton(const QString& text, QWidget* parent);

// The foot of the sign-in and registration forms, added to `column` after a
// gap: the filled submit button, the text button leading to the other form,
// and the error line below them.
struct FormActions {
    QPushButton* submit;
    QPushButton* other;
    QLabel* errorLine;
};
FormActions addActions(QVBoxLayout* column, const QString& submit, const QString& other);

// Red, wrapped text; hidden while empty.
QLabel* errorLine(QWidget* parent);
void showError(QLabel* line, const QString& text);

} // namespace brimvale::screens::form
