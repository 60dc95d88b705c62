/*
 * Writes a release's files as JSON, reads such a list back, and works out which files differ
 * between two lists. Reading is all or nothing: one bad entry refuses the whole list. The name
 * check used while parsing stands on its own, so code that takes names from a ZIP can apply the
 * same rule.
 */
#include "file_list.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace brimvale::devserver {

bool isSafeEntryName(const QString& name)
{
    if (name.contains(u'\\') || (name.size() >= 2 && name[1] == u':' && name[0].isLetter()))
        return false;
    // Also refuses a leading "/" (an empty first part) and a trailing one.
    const QStringList parts = name.split(u'/');
    // An empty name splits into one empty part and "a//b" into "a", "" and "b", so both are
    // refused here.
    return std::none_of(parts.begin(), parts.end(), [](const QString& part) {
        return part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..");
    });
}

QByteArray fileListJson(const QString& version, const FileList& files)
{
    QJsonArray entries;
    for (const PackageFile& file : files) {
        QJsonObject entry{
            {"path", file.path}, {"size", file.size}, {"sha256", QString::fromLatin1(file.sha256Hex)}};
        if (file.executable)
            entry.insert("executable", true);
        entries.append(entry);
    }
    return QJsonDocument(QJsonObject{{"version", version}, {"files", entries}})
        .toJson(QJsonDocument::Compact);
}

std::optional<FileList> parseFileList(const QByteArray& json, const QString& version, QString* problem)
{
    static const QRegularExpression sha256Shape(QRegularExpression::anchoredPattern("[0-9a-f]{64}"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    const QJsonObject root = document.object();
    // Text that does not parse gives a document that is no object, so this test catches syntax
    // errors too; error only picks the message.
    if (!document.isObject() || root["version"].toString() != version || !root["files"].isArray()) {
        *problem = error.error != QJsonParseError::NoError
                       ? error.errorString()
                       : QString("not a files list of version %1").arg(version);
        return std::nullopt;
    }
    FileList files;
    for (const QJsonValue& value : root["files"].toArray()) {
        const QJsonObject entry = value.toObject();
        // A missing or non-integer size becomes -1 and fails the check below. The JSON has no
        // entryIndex, so it stays 0 in a parsed list.
        PackageFile file{entry["path"].toString(), entry["size"].toInteger(-1),
                         entry["sha256"].toString().toLatin1(), entry["executable"].toBool()};
        if (!isSafeEntryName(file.path) || file.size < 0 || !sha256Shape.match(file.sha256Hex).hasMatch()) {
            *problem = "a file entry lacks a safe path, a size or a SHA-256: " +
                       QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact));
            return std::nullopt;
        }
        files.append(file);
    }
    return files;
}

FileList changedFiles(const FileList& current, const FileList& earlier)
{
    // Holds pointers into earlier, which must stay unmodified while the hash is in use.
    QHash<QString, const PackageFile*> before;
    for (const PackageFile& file : earlier)
        before.insert(file.path, &file);
    FileList changed;
    for (const PackageFile& file : current) {
        const PackageFile* old = before.value(file.path);
        // The copy comes from current, so its entryIndex refers to the newer package. Files found
        // only in earlier are not reported.
        if (!old || old->size != file.size || old->sha256Hex != file.sha256Hex)
            changed.append(file);
    }
    return changed;
}

} // namespace brimvale::devserver
