#include "update/update_run_lock.h"

#include "update/user_locks.h"

namespace brimvale::update {

UpdateRunLock::UpdateRunLock() : m_lock(updateRunLockPath())
{
    // A download may take longer than any age that would call it stale; only
    // a dead holder makes it so.
    m_lock.setStaleLockTime(0);
}

bool UpdateRunLock::tryTake()
{
    return m_lock.tryLock(0) || m_lock.error() != QLockFile::LockFailedError;
}

QString UpdateRunLock::heldElsewhereText()
{
    return QString::fromUtf8(
        "⚠️ Другой лаунчер уже устанавливает обновление: в этот раз обновление "
        "пропущено.");
}

} // namespace brimvale::update
