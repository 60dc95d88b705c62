// The update manifest, as published next to the package.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace brimvale::update {

// A file the publisher signed beside the package: where it is, and the
// digest, size and signature its statement is built from.
struct SignedFile {
    QString url;
    QString sha256;
    qint64 size = -1;
    QString signature;
};

// Only what changed since the release `from`, to be completed from the
// installed files of that release.
struct DeltaOffer {
    QString from;
    SignedFile file;
};

struct Manifest {
    QString version; // only digits and full stops, at least one digit
    QString url;     // as given, possibly empty; the download judges it
    // The signed statement's parts; checked by the installation only.
    QString sha256;
    qint64 size = -1;
    QString signature;
    // The release's file list and the deltas to it; absent from manifests
    // of publishers that offer only the whole package.
    std::optional<SignedFile> files;
    QList<DeltaOffer> deltas;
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
