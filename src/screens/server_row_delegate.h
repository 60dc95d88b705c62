// Draws a server row: title and subtitle on the left, the trailing status
// on the right, with hover and press feedback (rows have no other action).
#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class QAbstractItemView;

namespace brimvale::screens {

class ServerRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Watches `view`'s mouse presses to draw the pressed row.
    explicit ServerRowDelegate(QAbstractItemView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractItemView* m_view;
    QPersistentModelIndex m_pressed;
};

} // namespace brimvale::screens
