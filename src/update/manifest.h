// The update manifest, as published next to the package.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace brimvale::update {

struct Manifest {
    QString version; // only digits and full stops, at least one digit
    QString url;     // as given, possibly empty; the download judges it
    // The signed statement's parts; checked by the installation only.
    QString sha256;
    qint64 size = -1;
    QString signature;
};

// Builds a manifest from a JSON document's bytes; nullopt when it is not a
// JSON object or its version is not acceptable.
std::optional<Manifest> parseManifest(const QByteArray& json);

// Text form of a top-level member for "version" and "url": strings as they
// are, numbers from their literal, true/false as words, null or absent as
// the empty text; arrays and objects give the empty text.
QString manifestMemberText(const QByteArray& json, const QString& key);

bool isAcceptableVersion(const QString& version);

} // namespace brimvale::update
