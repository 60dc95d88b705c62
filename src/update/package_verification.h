// Checks that a package is the one the publisher signed: the signed
// statement of the manifest first, the downloaded file against it later.
#pragma once

#include "platform/platform.h"
#include "update/manifest.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace brimvale::update {

// 64 lower-case hex digits: a SHA-256 as the publisher writes it.
bool isLowerHexSha256(const QString& text);

// The bytes the publisher signs:
// "brimvale-update\n" + version + "\n" + sha256 + "\n" + size + "\n".
QByteArray signedStatement(const Manifest& manifest);

// Why the manifest's signature cannot be trusted, or nullopt when it
// verifies with `publicKey` (raw 32-byte Ed25519). An empty key refuses all.
std::optional<QString> signatureProblem(const Manifest& manifest, const QByteArray& publicKey);

// The statements of the release's file list and of a delta from `from`:
// "brimvale-files\n" + version + "\n" + sha256 + "\n" + size + "\n" and
// "brimvale-delta\n" + version + "\n" + from + "\n" + sha256 + "\n" + size + "\n".
QByteArray filesStatement(const QString& version, const SignedFile& file);
QByteArray deltaStatement(const QString& version, const QString& from, const SignedFile& file);

// Why `statement`, about `file`, is not vouched for by `publicKey`, or nullopt.
std::optional<QString> signedFileProblem(const QByteArray& statement, const SignedFile& file,
                                         const QByteArray& publicKey);

// Why the file is not the signed package (size, then SHA-256), or nullopt.
// Reads the file in pieces; meant for a worker thread.
std::optional<QString> packageFileProblem(const QString& path, qint64 size, const QString& sha256Hex);

// The same for a package counted and hashed while it was written: a
// comparison, as long as the file's stamp is still the one taken right
// after the download. A file written to or replaced since then (or one whose
// stamp cannot be read) is read and hashed again.
std::optional<QString> downloadedPackageProblem(const QString& path, qint64 size, const QString& sha256Hex,
                                                qint64 writtenBytes, const QByteArray& writtenSha256,
                                                const std::optional<platform::FileStamp>& stampAfterWriting);

} // namespace brimvale::update
