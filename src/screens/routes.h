#pragma once

#include "app/navigator.h"
#include "screens/home_screen.h"

namespace brimvale::screens {

// "/" start, "/login" sign-in, "/register" registration, "/home" client
// selection, "/servers" server list. Routes take no arguments; each client
// selection screen gets its own copy of `home`.
app::Navigator::RouteTable routeTable(HomeServices home = HomeServices::real());

} // namespace brimvale::screens
