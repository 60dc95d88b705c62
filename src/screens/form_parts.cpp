/*
 * Builds the labelled fields, buttons and error line of a form and puts them into a caller's
 * column. The two public button makers share one helper for behaviour and role, and addActions
 * combines them with the error line. Later, showError is what changes that line's text and
 * visibility.
 */
#include "screens/form_parts.h"

#include "style/style_sheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimvale::screens::form {
namespace {

constexpr int fieldHeight = 34;

// Buttons never react to Enter: in a plain widget no button is default, and
// auto-default is switched off so focus alone does not make one.
QPushButton* button(const QString& text, QWidget* parent, style::Role role)
{
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    b->setDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    b->setAccessibleName(text);
    style::setRole(b, role);
    return b;
}

} // namespace

QLineEdit* addField(QVBoxLayout* column, const QString& label, bool hidden)
{
    // The widget that holds the column becomes the Qt parent and so owns the new controls; the
    // column must already belong to one, or they are created without a parent.
    QWidget* parent = column->parentWidget();
    auto* caption = new QLabel(label, parent);
    auto* field = new QLineEdit(parent);
    caption->setBuddy(field);
    field->setAccessibleName(label);
    field->setMinimumHeight(fieldHeight);
    field->setTextMargins(6, 0, 6, 0);
    if (hidden)
        field->setEchoMode(QLineEdit::Password);
    column->addWidget(caption);
    column->addWidget(field);
    column->addSpacing(6);
    return field;
}

QPushButton* filledButton(const QString& text, QWidget* parent)
{
    QPushButton* b = button(text, parent, style::Role::FilledButton);
    b->setMinimumHeight(36);
    return b;
}

QPushButton* textButton(const QString& text, QWidget* parent)
{
    QPushButton* b = button(text, parent, style::Role::TextButton);
    b->setFlat(true);
    return b;
}

QLabel* errorLine(QWidget* parent)
{
    auto* line = new QLabel(parent);
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignCenter);
    style::setRole(line, style::Role::ErrorText);
    // Starts hidden, so the empty line takes no room in the layout until showError gives it text.
    line->hide();
    return line;
}

void showError(QLabel* line, const QString& text)
{
    line->setText(text);
    line->setAccessibleName(text);
    // An empty text hides the line again, so callers clear an error by passing an empty string.
    line->setVisible(!text.isEmpty());
}

FormActions addActions(QVBoxLayout* column, const QString& submit, const QString& other)
{
    QWidget* parent = column->parentWidget();
    // Braces evaluate left to right, so the submit button is created before the other one, and
    // Qt's default Tab order follows creation.
    FormActions actions{filledButton(submit, parent), textButton(other, parent), errorLine(parent)};
    column->addSpacing(16);
    column->addWidget(actions.submit);
    column->addWidget(actions.other);
    column->addWidget(actions.errorLine);
    column->addStretch();
    return actions;
}

} // namespace brimvale::screens::form
