// Unpacks an update package from its file into the work folder, one entry at
// a time in central-directory order, each streamed in bounded pieces.
#pragma once

#include <QSet>
#include <QString>

#include <optional>

struct zip;

namespace brimvale::update {

class ZipExtractor final {
public:
    // Unpacks `archivePath` into the existing folder `folder`. Entries that
    // would land outside it are skipped silently. Answers nullopt when every
    // entry has been written and closed, otherwise the first error in words
    // (entries written before it stay). `writeFailed`, when given, tells
    // whether that error was the disk refusing an entry's bytes (a full
    // disk, say) rather than the archive. Blocking: run it on a worker thread.
    static std::optional<QString> extract(const QString& archivePath, const QString& folder,
                                          bool* writeFailed = nullptr);

    ZipExtractor(const ZipExtractor&) = delete;
    ZipExtractor& operator=(const ZipExtractor&) = delete;

private:
    ZipExtractor(zip* archive, QString folder);

    std::optional<QString> extractEntry(quint64 index);
    std::optional<QString> writeFile(quint64 index, const QString& relative);
    std::optional<QString> makeLink(quint64 index, const QString& relative);
    // Creates the missing folders above `relative`. Sets `throughLink` when
    // one of them is a symbolic link: nothing is ever written through one.
    std::optional<QString> prepareParents(const QString& relative, bool* throughLink);
    QString absolute(const QString& relative) const;

    zip* m_archive;
    QString m_folder;            // with "/" separators
    QSet<QString> m_realFolders; // relative folders known to be plain folders
    QByteArray m_piece;          // the read buffer, shared by every entry
    bool m_writeFailed = false;
};

} // namespace brimvale::update
