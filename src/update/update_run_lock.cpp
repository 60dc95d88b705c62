#include "update/update_run_lock.h"

#include "core/fs_path.h"
#include "update/user_locks.h"

namespace brimvale::update {

bool UpdateRunLock::tryTake()
{
    try {
        return m_lock.tryLock(fsPath(updateRunLockPath()));
    } catch (const std::exception&) {
        // No lock can be made there: holding back would stop updates for good.
        return true;
    }
}

QString UpdateRunLock::heldElsewhereText()
{
    return QString::fromUtf8(
        "⚠️ Другой лаунчер уже устанавливает обновление: в этот раз обновление "
        "пропущено.");
}

} // namespace brimvale::update
