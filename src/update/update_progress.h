#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

namespace brimvale::update {

// One progress report of the package download, made anew for every piece of
// the body. `total` is the declared length, 0 when none was declared;
// `expected` the size the manifest signed, 0 when unknown. A server may
// declare no length or a wrong one, so the bar counts toward `expected`.
struct UpdateProgress {
    qint64 received = 0;
    qint64 total = 0;
    qint64 expected = 0;

    qint64 barTotal() const { return expected > 0 ? expected : total; }
};

using StatusCallback = std::function<void(const QString&)>;
using ProgressCallback = std::function<void(const UpdateProgress&)>;

} // namespace brimvale::update
