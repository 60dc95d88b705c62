#pragma once

#include "app/navigator.h"

namespace brimvale::screens {

// "/" start, "/login" sign-in, "/register" registration, "/home" client
// selection, "/servers" server list. Routes take no arguments.
app::Navigator::RouteTable routeTable();

} // namespace brimvale::screens
