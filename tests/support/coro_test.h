// Running a coroutine to its end in a test. QCoro::waitFor never returns
// when the task throws, so the error is caught inside and handed back.
#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <utility>

namespace brimvale::test {

template <typename T> struct Outcome {
    std::optional<T> value;
    QString error; // empty when the task completed
    bool failed() const { return !error.isEmpty(); }
};

namespace detail {
template <typename T> QCoro::Task<Outcome<T>> capture(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        outcome.value.emplace(co_await std::move(task));
    } catch (const std::exception& e) {
        outcome.error = QString::fromUtf8(e.what());
        if (outcome.error.isEmpty())
            outcome.error = QString::fromUtf8("(empty error)");
    }
    co_return outcome;
}

inline QCoro::Task<Outcome<bool>> captureVoid(QCoro::Task<> task)
{
    Outcome<bool> outcome;
    try {
        co_await std::move(task);
        outcome.value = true;
    } catch (const std::exception& e) {
        outcome.error = QString::fromUtf8(e.what());
        if (outcome.error.isEmpty())
            outcome.error = QString::fromUtf8("(empty error)");
    }
    co_return outcome;
}
} // namespace detail

template <typename T> Outcome<T> run(QCoro::Task<T> task)
{
    return QCoro::waitFor(detail::capture(std::move(task)));
}

inline Outcome<bool> run(QCoro::Task<> task)
{
    return QCoro::waitFor(detail::captureVoid(std::move(task)));
}

} // namespace brimvale::test
