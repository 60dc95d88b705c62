// Moves the user's lock folder (update/user_locks.h) into a temporary folder
// of the suite's own: suites run side by side and must neither share their
// update-run lock nor touch the real profile.
#pragma once

#include <QTemporaryDir>
#include <QtGlobal>

namespace brimvale::test {

class PrivateLockFolder final {
public:
    PrivateLockFolder()
    {
        qputenv("XDG_DATA_HOME", m_root.filePath("data").toUtf8());
        qputenv("LOCALAPPDATA", m_root.filePath("localappdata").toUtf8());
    }
    PrivateLockFolder(const PrivateLockFolder&) = delete;
    PrivateLockFolder& operator=(const PrivateLockFolder&) = delete;

private:
    QTemporaryDir m_root;
};

} // namespace brimvale::test
