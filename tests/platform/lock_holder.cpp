// Child program for the lock tests: takes the lock on <path>, writes its
// process id into it, optionally starts <program> [args...] the way a plain
// fork and exec would (every descriptor not close-on-exec goes along), then
// prints "held <child pid or 0>" and waits to be killed. Prints "busy" and
// ends when the lock is held elsewhere.
//   brimvale-lock-holder <path> [program args...]
#include "platform/exclusive_file_lock.h"
#include "platform/platform.h"

#include <cstdio>
#include <spawn.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

int main(int argc, char* argv[])
{
    if (argc < 2)
        return 2;
    brimvale::platform::ExclusiveFileLock lock;
    if (!lock.tryLock(argv[1])) {
        std::puts("busy");
        return 1;
    }
    lock.write(std::to_string(brimvale::platform::currentProcessId()) + "\n");
    pid_t child = 0;
    if (argc > 2 && ::posix_spawn(&child, argv[2], nullptr, nullptr, argv + 2, environ) != 0)
        return 3;
    std::printf("held %d\n", int(child));
    std::fflush(stdout);
    for (;;)
        ::pause();
}
