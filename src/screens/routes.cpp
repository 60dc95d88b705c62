#include "screens/routes.h"

#include "app/initial_screen.h"
#include "screens/login_screen.h"
#include "screens/register_screen.h"
#include "screens/server_list_screen.h"

namespace brimvale::screens {

app::Navigator::RouteTable routeTable(HomeServices home)
{
    return {
        {QStringLiteral("/"), [] { return new app::InitialScreen; }},
        {QStringLiteral("/login"), [] { return new LoginScreen; }},
        {QStringLiteral("/register"), [] { return new RegisterScreen; }},
        {QStringLiteral("/home"), [home = std::move(home)] { return new HomeScreen(home); }},
        {QStringLiteral("/servers"), [] { return new ServerListScreen; }},
    };
}

} // namespace brimvale::screens
