/*
 * Maps each route name to a factory that makes a new screen per call. The home factory holds the
 * services and copies them into its screen, so it can run again with the same ones.
 */
#include "screens/routes.h"

#include "app/initial_screen.h"
#include "app/route_names.h"
#include "screens/login_screen.h"
#include "screens/register_screen.h"
#include "screens/server_list_screen.h"

namespace brimvale::screens {

app::Navigator::RouteTable routeTable(HomeServices home)
{
    return {
        {app::routes::start(), [] { return new app::InitialScreen; }},
        {app::routes::login(), [] { return new LoginScreen; }},
        {app::routes::registration(), [] { return new RegisterScreen; }},
        {app::routes::home(), [home = std::move(home)] { return new HomeScreen(home); }},
        {app::routes::servers(), [] { return new ServerListScreen; }},
    };
}

} // namespace brimvale::screens
