/*
 * Turns the bundled launcher.qss into a finished style sheet and marks widgets for its rules.
 * styleSheet() walks the text once, passing each @name through namedColour() and sheetColour() and
 * copying what lies between unchanged. setRole() is the other half: it stores the word by which
 * the sheet can select a widget.
 */
#include "style/style_sheet.h"

#include "style/look.h"

#include <QColor>
#include <QFile>
#include <QRegularExpression>
#include <QWidget>

#include <optional>

// Outside any namespace, as Q_INIT_RESOURCE requires: a resource of a static
// library is only linked in when something names it.
static void initStyleResource()
{
    Q_INIT_RESOURCE(style);
}

namespace brimvale::style {
namespace {

std::optional<QRgb> namedColour(QStringView name)
{
    // A colour of look.h reaches the sheet only through its row here; the key is the text after
    // the @.
    static const struct {
        const char* name;
        QRgb value;
    } colours[] = {
        {"accent", accent},
        {"accentHover", accentHover},
        {"accentPressed", accentPressed},
        {"accentFocus", accentFocus},
        {"accentHoverTint", accentHoverTint},
        {"accentPressedTint", accentPressedTint},
        {"onDark", onDark},
        {"errorText", errorText},
        {"messageBarBackground", messageBarBackground},
    };
    for (const auto& colour : colours) {
        if (name == QLatin1String(colour.name))
            return colour.value;
    }
    return std::nullopt;
}

// "#rrggbb", or "#aarrggbb" when translucent; both are valid in a sheet.
QString sheetColour(QRgb value)
{
    // fromRgba() keeps the alpha that QColor's QRgb constructor ignores: accent gives #1a73e8,
    // accentHoverTint with its alpha of 20 gives #141a73e8.
    return QColor::fromRgba(value).name(qAlpha(value) == 255 ? QColor::HexRgb : QColor::HexArgb);
}

} // namespace

QString styleSheet()
{
    initStyleResource();
    QFile file(QStringLiteral(":/style/launcher.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString text = QString::fromUtf8(file.readAll());

    static const QRegularExpression token(QStringLiteral("@(\\w+)"));
    QString sheet;
    // Where the uncopied text begins. For "color: @accent;" the loop adds "color: " and the
    // colour, moves this past the name, and the final ";" is added after the loop.
    qsizetype done = 0;
    for (const QRegularExpressionMatch& match : token.globalMatch(text)) {
        sheet += QStringView(text).mid(done, match.capturedStart() - done);
        const std::optional<QRgb> colour = namedColour(match.capturedView(1));
        sheet += colour ? sheetColour(*colour) : match.captured();
        done = match.capturedEnd();
    }
    sheet += QStringView(text).mid(done);
    return sheet;
}

void setRole(QWidget* widget, Role role)
{
    const char* name = "";
    switch (role) {
    case Role::FilledButton:
        name = "filled";
        break;
    case Role::TextButton:
        name = "text";
        break;
    case Role::ErrorText:
        name = "error";
        break;
    }
    widget->setProperty("role", QString::fromLatin1(name));
}

} // namespace brimvale::style
