// The speed of the package download and the time it still needs, from the
// progress reports as they come: "3,2 МБ/с · осталось 12 с". Said only once
// it means something (a few seconds of transfer), and measured over the last
// few seconds, so that a link that slows down shows it soon.
#pragma once

#include <QString>
#include <QtGlobal>

#include <deque>
#include <optional>

namespace brimvale::app {

class TransferRate final {
public:
    // `received` of `total` bytes at `atMs` on a steady clock. A count that
    // goes back (the download began anew) starts the measurement afresh.
    void add(qint64 atMs, qint64 received, qint64 total);
    std::optional<QString> text() const;

private:
    struct Sample {
        qint64 atMs;
        qint64 received;
    };
    std::deque<Sample> m_samples;
    qint64 m_firstMs = -1;
    qint64 m_total = 0;
};

// "850 КБ/с", "3,2 МБ/с": kilobytes below one megabyte a second.
QString formatRate(double bytesPerSecond);
// "осталось 12 с", "осталось 3 мин 5 с", "осталось 1 ч 20 мин".
QString formatTimeLeft(qint64 seconds);

} // namespace brimvale::app
