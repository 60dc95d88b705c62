/*
 * Presents a JSON array of servers as rows of display text. setServers stores the array as
 * received, and data() interprets a row when a view asks for it, so malformed elements show up as
 * placeholder rows and are not rejected on arrival. Values of any JSON type pass through textForm
 * to become text, and the received text then goes through shownText before it is returned.
 */
#include "screens/server_list_model.h"

#include "core/json_text.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace brimvale::screens {

ServerListModel::ServerListModel(QObject* parent) : QAbstractListModel(parent) {}

void ServerListModel::setServers(QJsonArray servers)
{
    // The swap must stay between the begin and end calls, so that views drop their old indexes and
    // read the row count anew.
    beginResetModel();
    m_servers = std::move(servers);
    endResetModel();
}

int ServerListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, so a valid parent has none.
    return parent.isValid() ? 0 : int(m_servers.size());
}

QString ServerListModel::shownText(const QString& raw)
{
    // What the service sends is drawn, not trusted: line breaks become
    // blanks, control and direction-changing characters go (they could
    // flip or break the row), and at most two combining marks stay on a
    // character (more pile up over the rows above).
    QString shown;
    shown.reserve(raw.size());
    int marks = 0;
    // Walks whole code points, so a character stored as a surrogate pair is classified once and
    // never split.
    for (const char32_t c : raw.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        // Unicode classes these as format characters, not controls, so the Other_Control test
        // alone would let them through.
        const bool bidiControl = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
                                 c == 0x200E || c == 0x200F || c == 0x061C;
        // Must precede the control test: line feed, carriage return and tab are controls too and
        // would vanish, joining the words around them. A CR LF pair gives two blanks.
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == 0x2028 || c == 0x2029) {
            shown += u' ';
            marks = 0;
        } else if (category == QChar::Other_Control || bidiControl) {
            // Leaves the mark count alone, so a dropped character between marks does not start a
            // new allowance.
            continue;
        } else if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
                   category == QChar::Mark_SpacingCombining) {
            // With "e" and three accents the count reaches 1, 2 and 3: the first two are kept, the
            // third is dropped.
            if (++marks <= 2)
                shown += QString::fromUcs4(&c, 1);
        } else {
            marks = 0;
            shown += QString::fromUcs4(&c, 1);
        }
    }
    return shown;
}

QString ServerListModel::placeholderText()
{
    return QString::fromUtf8("Не удалось показать сервер");
}

QString ServerListModel::textForm(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        // The reader keeps integer literals as 64-bit integers.
        const QVariant number = value.toVariant();
        // An integer such as 5 is printed from its 64-bit value, without a detour through double
        // that could round large numbers.
        if (number.typeId() == QMetaType::LongLong)
            return QString::number(number.toLongLong());
        return doubleText(value.toDouble());
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    // A key absent from the object reads as Undefined, so a server without "ip" shows "null" there
    // and still counts as built.
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("null");
}

QVariant ServerListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_servers.size())
        return {};
    const QJsonValue element = m_servers.at(index.row());
    // Gives an empty object when the element is something else, so the lookups below yield
    // Undefined and `built` becomes false.
    const QJsonObject server = element.toObject();
    const QJsonValue name = server.value(QLatin1String("name"));
    const QJsonValue status = server.value(QLatin1String("status"));
    // One bad element costs only its own row.
    const bool built = element.isObject() && name.isString() && status.isString();

    // A lambda, so the text is composed just for the roles that need it. Players 5 and no ip give
    // "null | Онлайн: 5".
    const auto subtitle = [&] {
        return shownText(textForm(server.value(QLatin1String("ip")))) + QString::fromUtf8(" | Онлайн: ") +
               shownText(textForm(server.value(QLatin1String("players"))));
    };
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return built ? shownText(name.toString()) : placeholderText();
    case SubtitleRole:
        return built ? subtitle() : QString();
    case TrailingRole:
        return built ? shownText(status.toString()) : QString();
    case BuiltRole:
        // Lets a view tell a placeholder row from a server whose name happens to be the same text.
        return built;
    case Qt::AccessibleTextRole:
        return built ? shownText(name.toString()) + QStringLiteral(", ") + subtitle() + QStringLiteral(", ") +
                           shownText(status.toString())
                     : placeholderText();
    default:
        return {};
    }
}

} // namespace brimvale::screens
