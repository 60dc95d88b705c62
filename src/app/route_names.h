// The route names, in one place: screens move on by name, and the route
// table maps each name to its screen.
#pragma once

#include <QString>

namespace brimvale::app::routes {

// Plain functions rather than constants: coroutine bodies may use them
// (GCC 12 mishandles string literals there, see CONTRIBUTING.md).
inline QString start()
{
    return QString(u'/');
}
inline QString login()
{
    return QString::fromUtf8("/login");
}
inline QString registration()
{
    return QString::fromUtf8("/register");
}
inline QString home()
{
    return QString::fromUtf8("/home");
}
inline QString servers()
{
    return QString::fromUtf8("/servers");
}

} // namespace brimvale::app::routes
