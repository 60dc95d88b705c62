// What an API handler decides: a status and a JSON body, sent by DevServer.
#pragma once

#include <QJsonDocument>

namespace brimvale::devserver {

struct ApiAnswer final {
    int status = 200;
    QJsonDocument body;
};

} // namespace brimvale::devserver
