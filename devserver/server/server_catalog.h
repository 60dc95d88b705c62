// The game-server list, kept in servers.json so developers can edit it while
// the server runs: each request reads the file afresh.
#pragma once

#include "api_answer.h"

#include <QString>

namespace brimvale::devserver {

class ServerCatalog final {
public:
    explicit ServerCatalog(QString file);

    // Writes the sample list when the file is missing; prints why it failed.
    bool ensureSample() const;
    // The file's JSON as it stands (any array or object, so that odd lists can
    // be tried on the launcher); 500 when it is unreadable or not JSON.
    ApiAnswer list() const;

private:
    QString m_file;
};

} // namespace brimvale::devserver
