// Included first into every test program of the Windows build: the test
// programs end through platform::endProcess, as the launcher does, so that
// a suite whose every test passed is not left waiting in the libraries' exit
// routines under Wine.
#pragma once

#include "platform/platform.h"

#include <QtTest/qtest.h>

#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                                                  \
    static int brimvaleTestMain(int argc, char* argv[])                                                      \
    {                                                                                                        \
        TESTLIB_SELFCOVERAGE_START(#TestObject)                                                              \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                   \
        __VA_ARGS__                                                                                          \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }                                                                                                        \
    int main(int argc, char* argv[])                                                                         \
    {                                                                                                        \
        brimvale::platform::endProcess(brimvaleTestMain(argc, argv));                                        \
    }
