#include "screens/form_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimvale::screens::form {
namespace {

constexpr int fieldHeight = 34;

// Buttons never react to Enter: in a plain widget no button is default, and
// auto-default is switched off so focus alone does not make one.
QPushButton* button(const QString& text, QWidget* parent, const char* style)
{
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    b->setDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    b->setAccessibleName(text);
    b->setStyleSheet(QString::fromLatin1(style));
    return b;
}

} // namespace

QVBoxLayout* centredColumn(QWidget* screen, int maxWidth)
{
    auto* column = new QWidget(screen);
    column->setMaximumWidth(maxWidth);
    auto* content = new QVBoxLayout(column);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(8);

    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(column, 1);
    row->addStretch();
    auto* outer = new QVBoxLayout(screen);
    outer->setContentsMargins(24, 32, 24, 24);
    outer->addLayout(row, 1);
    return content;
}

QLineEdit* addField(QVBoxLayout* column, const QString& label, bool hidden)
{
    QWidget* parent = column->parentWidget();
    auto* caption = new QLabel(label, parent);
    auto* field = new QLineEdit(parent);
    caption->setBuddy(field);
    field->setAccessibleName(label);
    field->setMinimumHeight(fieldHeight);
    field->setTextMargins(6, 0, 6, 0);
    if (hidden) {
        field->setEchoMode(QLineEdit::Password);
        // U+2022 BULLET, whatever the platform style would pick.
        field->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    }
    column->addWidget(caption);
    column->addWidget(field);
    column->addSpacing(6);
    return field;
}

QPushButton* filledButton(const QString& text, QWidget* parent)
{
    QPushButton* b = button(text, parent,
                            "QPushButton { background: #1a73e8; color: white; border: none;"
                            " border-radius: 18px; padding: 9px 24px; font-weight: 600; }"
                            "QPushButton:hover { background: #2b7de9; }"
                            "QPushButton:pressed { background: #1559b3; }"
                            "QPushButton:focus { border: 2px solid #0b3d91; }");
    b->setMinimumHeight(36);
    return b;
}

QPushButton* textButton(const QString& text, QWidget* parent)
{
    QPushButton* b = button(text, parent,
                            "QPushButton { background: transparent; color: #1a73e8; border: none;"
                            " border-radius: 18px; padding: 9px 16px; }"
                            "QPushButton:hover { background: rgba(26, 115, 232, 0.08); }"
                            "QPushButton:pressed { background: rgba(26, 115, 232, 0.18); }"
                            "QPushButton:focus { border: 1px solid #1a73e8; }");
    b->setFlat(true);
    return b;
}

QLabel* errorLine(QWidget* parent)
{
    auto* line = new QLabel(parent);
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignCenter);
    line->setStyleSheet(QStringLiteral("QLabel { color: #d32f2f; }"));
    line->hide();
    return line;
}

void showError(QLabel* line, const QString& text)
{
    line->setText(text);
    line->setAccessibleName(text);
    line->setVisible(!text.isEmpty());
}

FormActions addActions(QVBoxLayout* column, const QString& submit, const QString& other)
{
    QWidget* parent = column->parentWidget();
    FormActions actions{filledButton(submit, parent), textButton(other, parent), errorLine(parent)};
    column->addSpacing(16);
    column->addWidget(actions.submit);
    column->addWidget(actions.other);
    column->addWidget(actions.errorLine);
    column->addStretch();
    return actions;
}

} // namespace brimvale::screens::form
