// A folder whose disk can be made full on demand, for tests of what a write
// does when the disk refuses it.
//
// Where the test may mount (root with mount rights), the folder is a small
// tmpfs of its own in a private mount namespace, and "full" means no free
// blocks left: writes fail with ENOSPC, as on a real full disk. Elsewhere the
// folder is a plain temporary one and "full" is the process's file size
// limit (RLIMIT_FSIZE): writes past it fail with EFBIG. Both are the kernel
// refusing a write, so the code under test sees a real failure either way;
// the test is never skipped.
//
// On Windows the folder goes on the small disk of its own named by
// BRIMVALE_TEST_FULL_DISK (run-qt-tests.sh gives Wine a drive on a 1 MiB
// tmpfs), and "full" means no free clusters left, as on Linux's tmpfs.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <sys/resource.h>
#endif

namespace brimvale::test {

class FullDisk final {
public:
    // Call first thing in main(), before any thread exists: a private mount
    // namespace is per thread when it is made, and later threads inherit it.
    static void enterPrivateMounts();

    FullDisk();
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    QString path() const { return m_folder.path(); }
    bool isTmpfs() const { return m_mounted; }
    // How the disk is made full, for the test's log.
    QString how() const;
    // The system's words for the refused write: "No space left on device"
    // on the tmpfs, "File too large" under the size limit (Windows: the
    // words for ERROR_DISK_FULL).
    QString reason() const;

    // From now on at most about `room` more bytes go in (tmpfs: in whole
    // blocks, all files together; size limit: per file). Until release().
    void fill(qint64 room = 0);
    void release();

private:
    QTemporaryDir m_folder;
    bool m_mounted = false;
    bool m_full = false;
    QString m_filler;
#ifndef Q_OS_WIN
    rlimit m_savedLimit{};
#endif
};

} // namespace brimvale::test

// QTEST_GUILESS_MAIN for tests that use FullDisk: Qt Test's own main, which
// the Windows test build makes end as the launcher does.
#define BRIMVALE_FULL_DISK_TEST_MAIN(TestObject)                                                             \
    QTEST_MAIN_WRAPPER(TestObject, brimvale::test::FullDisk::enterPrivateMounts();                           \
                       QTEST_QAPP_SETUP(QCoreApplication))
