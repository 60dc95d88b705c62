#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

namespace brimvale::update {

// One progress report of the package download, made anew for every piece of
// the body. `total` is the declared length, 0 when none was declared.
struct UpdateProgress {
    qint64 received = 0;
    qint64 total = 0;
};

using StatusCallback = std::function<void(const QString&)>;
using ProgressCallback = std::function<void(const UpdateProgress&)>;

} // namespace brimvale::update
