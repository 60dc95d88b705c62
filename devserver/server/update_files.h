// The update distribution folder: updates/version.json and the packages in
// updates/packages/, as written by brimvale-publish.
#pragma once

#include <QString>
#include <optional>

namespace brimvale::devserver {

class UpdateFiles final {
public:
    explicit UpdateFiles(const QString& dataDir);

    // Creates updates/ and updates/packages/ when missing; prints why not.
    bool ensureFolders() const;
    QString manifestFile() const;
    // The file to serve for a package name taken from the URL, or nothing
    // when the name is not a plain file name or names no regular file
    // inside the packages folder.
    std::optional<QString> packageFile(const QString& name) const;

    static bool isPlainFileName(const QString& name);

private:
    QString m_updatesDir;
    QString m_packagesDir;
};

} // namespace brimvale::devserver
