// brimvale-bare-window [URL]: the start-up benchmark's reference, a bare Qt
// Widgets window of the launcher's size built with the launcher's flags. It
// prints "startup-trace: first-frame" at its first paint, as the launcher
// does; given a URL it then makes one request with the launcher's trust
// settings and prints "startup-trace: request-done".
#include "core/log.h"
#include "net/tls.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QWidget>

namespace {

class BareWindow final : public QWidget {
public:
    explicit BareWindow(QUrl url) : m_url(std::move(url)) { resize(800, 600); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), palette().window());
        if (m_painted)
            return;
        m_painted = true;
        brimvale::logLine(QStringLiteral("startup-trace: first-frame"));
        if (m_url.isEmpty())
            return;
        QNetworkRequest request(m_url);
        request.setSslConfiguration(brimvale::net::sslConfiguration());
        QNetworkReply* reply = m_manager.get(request);
        connect(reply, &QNetworkReply::finished, this, [reply] {
            reply->deleteLater();
            brimvale::logLine(QStringLiteral("startup-trace: request-done"));
        });
    }

private:
    QUrl m_url;
    QNetworkAccessManager m_manager;
    bool m_painted = false;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    BareWindow window(argc > 1 ? QUrl(QString::fromLocal8Bit(argv[1])) : QUrl());
    window.show();
    return application.exec();
}
