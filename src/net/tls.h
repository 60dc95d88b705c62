#pragma once

#include <QSslConfiguration>

namespace brimvale::net {

// The default configuration (system trust store, peer verification on) plus
// the certificates the build trusts in addition.
QSslConfiguration sslConfiguration();

} // namespace brimvale::net
