// What a failed reply tells the player and the caller: Qt's own words, with
// the proxy named when the connection went through one (a player behind a
// school's or office's proxy can then say which one), and whether the same
// request may succeed when tried again.
#pragma once

#include <QNetworkReply>
#include <QString>

#include <chrono>

namespace brimvale::net {

QString transportErrorText(const QNetworkReply& reply);

// The words for a request ended by its silence limit (Qt reports it only as
// cancelled).
QString silenceText(std::chrono::milliseconds silence);

// The link broke, stalled or was refused for now; not a refusal that a
// second try would meet again (trust, redirects, a proxy asking for a login).
bool isWorthRetrying(QNetworkReply::NetworkError error);

} // namespace brimvale::net
