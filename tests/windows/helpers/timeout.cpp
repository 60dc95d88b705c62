// Wine 8 ships no timeout.exe, and the swap script starts with
// "timeout /T 1 >NUL". This stand-in understands just "/T <seconds>".
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (_stricmp(argv[i], "/T") == 0)
            ::Sleep(static_cast<DWORD>(std::atoi(argv[i + 1])) * 1000);
    return 0;
}
