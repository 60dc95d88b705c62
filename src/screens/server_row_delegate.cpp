/*
 * Paints a two-line server row with the status on the right, and tints the row that is hovered or
 * pressed. The event filter keeps the pressed index in m_pressed and asks for a repaint; paint()
 * then compares its index with it. The texts come from the model through its roles. sizeHint() and
 * paint() rest on the same padding and line height, so a change to one needs the other changed
 * too.
 */
#include "screens/server_row_delegate.h"

#include "screens/server_list_model.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>

namespace brimvale::screens {
namespace {
constexpr int padding = 12;
}

ServerRowDelegate::ServerRowDelegate(QAbstractItemView* view) : QStyledItemDelegate(view), m_view(view)
{
    // Mouse events of a scroll area arrive at its viewport, not at the view itself.
    view->viewport()->installEventFilter(this);
}

bool ServerRowDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // The position is in viewport coordinates, as indexAt() expects. A press below the last
        // row gives an invalid index, which matches no painted row.
        m_pressed = m_view->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        m_view->viewport()->update();
    } else if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::Leave) {
        m_pressed = QPersistentModelIndex();
        m_view->viewport()->update();
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

QSize ServerRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const QFontMetrics metrics(option.font);
    // Two lines of the font height plus 2 pixels each, between the paddings: a font height of 16
    // gives 32 + 24 + 4 = 60, which leaves paint() a box of 36 for two lines of 18.
    return {metrics.horizontalAdvance(QLatin1Char('M')) * 20, metrics.height() * 2 + 2 * padding + 4};
}

void ServerRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    // A light tint for hover and a stronger one while pressed: the row has
    // no selection to show.
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    const bool pressed = index == m_pressed;
    if (hovered || pressed) {
        QColor tint = option.palette.color(QPalette::Highlight);
        tint.setAlphaF(pressed ? 0.22f : 0.08f);
        painter->fillRect(option.rect, tint);
    }

    const QRect box = option.rect.adjusted(padding, padding, -padding, -padding);
    const bool built = index.data(ServerListModel::BuiltRole).toBool();
    const QPalette& palette = option.palette;
    const QColor text = palette.color(QPalette::Text);
    QColor muted = text;
    muted.setAlphaF(0.65f);

    // The painter goes on to other rows, so the font and pen set below are put back at the end.
    painter->save();
    const QFontMetrics metrics(option.font);
    // The status keeps at most a third of the row, so a long one never
    // hides the name and the address.
    const QString trailing = metrics.elidedText(index.data(ServerListModel::TrailingRole).toString(),
                                                Qt::ElideRight, box.width() / 3);
    // Without a status the left part keeps the full width. In a box of 400 the status gets up to
    // 133 and the gap 12, so about 255 remain.
    const int trailingWidth = trailing.isEmpty() ? 0 : metrics.horizontalAdvance(trailing) + padding;
    QRect left = box.adjusted(0, 0, -trailingWidth, 0);

    QFont titleFont = option.font;
    titleFont.setBold(built);
    titleFont.setItalic(!built);
    painter->setFont(titleFont);
    painter->setPen(built ? text : muted);
    const QString title = index.data(ServerListModel::TitleRole).toString();
    const int lineHeight = metrics.height() + 2;
    const Qt::Alignment titleAlign = Qt::AlignLeft | (built ? Qt::AlignTop : Qt::AlignVCenter);
    // A built row keeps its title in the upper line; a placeholder has no subtitle and is centred
    // over the full height.
    painter->drawText(built ? left.adjusted(0, 0, 0, -lineHeight) : left, titleAlign,
                      QFontMetrics(titleFont).elidedText(title, Qt::ElideRight, left.width()));
    if (built) {
        painter->setFont(option.font);
        painter->setPen(muted);
        const QString subtitle = index.data(ServerListModel::SubtitleRole).toString();
        painter->drawText(left.adjusted(0, lineHeight, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                          metrics.elidedText(subtitle, Qt::ElideRight, left.width()));
        painter->setPen(text);
        painter->drawText(box, Qt::AlignRight | Qt::AlignVCenter, trailing);
    }
    painter->restore();
}

} // namespace brimvale::screens
