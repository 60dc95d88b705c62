/*
 * Builds the TLS configuration on first use and hands every caller a copy of it.
 */
#include "net/tls.h"

#include "core/config.h"

#include <QSslCertificate>

namespace brimvale::net {

QSslConfiguration sslConfiguration()
{
    // Built once, so later changes to Qt's default configuration are not picked up.
    static const QSslConfiguration configuration = [] {
        QSslConfiguration c = QSslConfiguration::defaultConfiguration();
        const auto extra = QSslCertificate::fromData(config::extraCaCertificatesPem(), QSsl::Pem);
        if (!extra.isEmpty())
            c.addCaCertificates(extra);
        return c;
    }();
    return configuration;
}

} // namespace brimvale::net
