// The game servers as the account service lists them.
#pragma once

#include <QJsonArray>
#include <qcoro/qcorotask.h>

#include <optional>

namespace brimvale::account {

// GET "/api/servers": the array of server objects on status 200, nullopt for
// any other status. Throws with the reason for a request that failed and
// for an answer that is not a JSON array; the screen shows neither.
QCoro::Task<std::optional<QJsonArray>> fetchServerList();

} // namespace brimvale::account
