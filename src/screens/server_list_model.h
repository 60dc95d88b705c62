// The rows of the server list, built from the servers answer only when the
// view asks for them.
#pragma once

#include <QAbstractListModel>
#include <QJsonArray>

namespace brimvale::screens {

class ServerListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, TrailingRole, BuiltRole };

    explicit ServerListModel(QObject* parent = nullptr);

    void setServers(QJsonArray servers);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // How "ip" and "players" read: strings as they are, integers in decimal,
    // true/false, null (also for a missing member), other numbers in their
    // shortest round-trip form, arrays and objects as compact JSON.
    static QString textForm(const QJsonValue& value);

    // What a row shows when its element is not an object with text "name"
    // and "status".
    static QString placeholderText();
    // A text of the service as a row may draw it: no line breaks, control
    // or direction-changing characters, at most two combining marks a character.
    static QString shownText(const QString& raw);

private:
    QJsonArray m_servers;
};

} // namespace brimvale::screens
