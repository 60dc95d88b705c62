/*
 * Serves the game-server list straight from a JSON file and seeds that file with samples. The file
 * is the only shared state: ensureSample has to put it there before list can succeed, and list
 * keeps no copy between calls. A broken edit therefore gives a 500 answer until the file is
 * mended, with no restart needed.
 */
#include "server_catalog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSaveFile>
#include <QTextStream>

namespace brimvale::devserver {

namespace {

QJsonArray sampleServers()
{
    const auto server = [](const QString& name, int port, int players, const QString& status) {
        return QJsonObject{{"name", name},
                           {"ip", QStringLiteral("127.0.0.1:%1").arg(port)},
                           {"players", players},
                           {"status", status}};
    };
    return {server(QStringLiteral("Бримвейл — Основной"), 7777, 128, QStringLiteral("Онлайн")),
            server(QStringLiteral("Северный Предел"), 7778, 42, QStringLiteral("Онлайн")),
            server(QStringLiteral("Туманная Гавань"), 7779, 0, QStringLiteral("Оффлайн")),
            server(QStringLiteral("Испытательный полигон"), 7780, 3, QStringLiteral("Техобслуживание"))};
}

ApiAnswer failure(const QString& text)
{
    return {500, QJsonDocument(QJsonObject{{"message", text}})};
}

} // namespace

ServerCatalog::ServerCatalog(QString file) : m_file(std::move(file)) {}

bool ServerCatalog::ensureSample() const
{
    // Existence alone decides, so a developer's edited file is kept even when it is empty or
    // malformed.
    if (QFile::exists(m_file))
        return true;
    // QSaveFile puts the content in place only on commit, so a failed write leaves no partial file
    // that the check above would accept at the next start.
    QSaveFile out(m_file);
    if (out.open(QIODevice::WriteOnly) &&
        out.write(QJsonDocument(sampleServers()).toJson(QJsonDocument::Indented)) >= 0 && out.commit())
        return true;
    QTextStream(stderr) << "brimvale-devserver: cannot write " << m_file << ": " << out.errorString()
                        << Qt::endl;
    return false;
}

ApiAnswer ServerCatalog::list() const
{
    QFile in(m_file);
    if (!in.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("Не удалось прочитать servers.json"));
    QJsonParseError error;
    // An empty file is a parse error too, so it gives a 500 and not an empty list.
    const QJsonDocument document = QJsonDocument::fromJson(in.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        return failure(
            QStringLiteral("servers.json не является корректным JSON: %1").arg(error.errorString()));
    return {200, document};
}

} // namespace brimvale::devserver
