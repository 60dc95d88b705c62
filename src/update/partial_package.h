// A package file left by a start whose download broke off, and the note
// beside it that says which signed package it is. The next start continues
// it only when the manifest offers that same package again.
#pragma once

#include "platform/platform.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace brimvale::update {

struct PartialPackage {
    QString version;
    QString sha256;
    qint64 size = -1;
    QByteArray validator; // the server's, may be empty
};

QString partialNotePath(const QString& packagePath);

// nullopt when there is no note or it is not one of ours.
std::optional<PartialPackage> readPartialNote(const QString& notePath);
// Throws std::runtime_error when the note cannot be written.
void writePartialNote(const QString& notePath, const PartialPackage& partial);

// The bytes of `path` that may be continued for `wanted`: the file's length
// when the note names the same signed package and the file is shorter than
// it, else 0. Their digest is folded into `hash` (read once, off the UI
// thread); the validator comes from the note.
qint64 takeKeptBytes(const QString& path, const PartialPackage& wanted, platform::Sha256& hash,
                     QByteArray* validator);

} // namespace brimvale::update
