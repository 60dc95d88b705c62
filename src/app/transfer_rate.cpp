/*
 * Turns progress reports into a text with speed and time left. add keeps a sliding window of
 * samples, and text compares its oldest and newest sample, then hands the results to the two
 * formatters.
 */
#include "app/transfer_rate.h"

#include "app/format.h"

#include <cmath>

namespace brimvale::app {
namespace {

constexpr qint64 windowMs = 5000;
constexpr qint64 settleMs = 2000;

} // namespace

void TransferRate::add(qint64 atMs, qint64 received, qint64 total)
{
    if (!m_samples.empty() && received < m_samples.back().received) {
        m_samples.clear();
        m_firstMs = -1;
    }
    // Kept apart from the samples, which get trimmed, so the settling time counts from the first
    // report.
    if (m_firstMs < 0)
        m_firstMs = atMs;
    m_total = total;
    m_samples.push_back({atMs, received});
    // Drops the oldest sample while the next one is still old enough to span the window. With
    // samples at 0, 1000, 5500 and 6000 ms, the one at 0 goes and 1000 becomes the start.
    while (m_samples.size() > 2 && atMs - m_samples[1].atMs >= windowMs)
        m_samples.pop_front();
}

std::optional<QString> TransferRate::text() const
{
    if (m_samples.size() < 2 || m_samples.back().atMs - m_firstMs < settleMs)
        return std::nullopt;
    const Sample& from = m_samples.front();
    const Sample& to = m_samples.back();
    const qint64 spanMs = to.atMs - from.atMs;
    // Without progress the rate would be zero, and the division below needs it positive.
    if (spanMs <= 0 || to.received <= from.received)
        return std::nullopt;
    // 10485760 bytes in 5000 ms give 2097152 bytes a second; 5242880 bytes left then take 2.5 s,
    // rounded up to 3.
    const double rate = double(to.received - from.received) * 1000.0 / double(spanMs);
    QString text = formatRate(rate);
    if (m_total > to.received)
        text += QString::fromUtf8(" · ") +
                formatTimeLeft(qint64(std::ceil(double(m_total - to.received) / rate)));
    return text;
}

QString formatRate(double bytesPerSecond)
{
    constexpr double mega = 1024.0 * 1024.0;
    // A trickle that rounds to 0 is shown as 1.
    if (bytesPerSecond < mega)
        return QString::number(qMax<qint64>(1, qint64(std::lround(bytesPerSecond / 1024.0)))) +
               QString::fromUtf8(" КБ/с");
    return roundHalfUp(bytesPerSecond / mega, 1).replace(u'.', u',') + QString::fromUtf8(" МБ/с");
}

QString formatTimeLeft(qint64 seconds)
{
    seconds = qMax<qint64>(1, seconds);
    QString left;
    if (seconds < 60)
        left = QString::fromUtf8("%1 с").arg(seconds);
    else if (seconds < 3600)
        left = seconds % 60 == 0 || seconds >= 600
                   ? QString::fromUtf8("%1 мин").arg(seconds / 60)
                   : QString::fromUtf8("%1 мин %2 с").arg(seconds / 60).arg(seconds % 60);
    else
        left = QString::fromUtf8("%1 ч %2 мин").arg(seconds / 3600).arg(seconds % 3600 / 60);
    return QString::fromUtf8("осталось ") + left;
}

} // namespace brimvale::app
