#include "update/update_record.h"

#include "core/safe_file.h"
#include "update/install_paths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <exception>

namespace brimvale::update {

QString updateRecordPath()
{
    return InstallLayout::forExecutable(executableFilePath()).recordFile;
}

void loadUpdateInfo(const QString& path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    file.close();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return;
    if (text.split(u'|').size() == 2)
        file.remove(); // a failed delete is retried at the next start
}

SwapRecord readSwapRecord(const QString& path)
{
    SwapRecord record;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return record;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(file.readAll());
    if (utf8.hasError())
        return record;
    const QStringList fields = text.trimmed().split(u'|');
    static constexpr SwapRecord::Kind kinds[] = {SwapRecord::Kind::Handed, SwapRecord::Kind::Succeeded,
                                                 SwapRecord::Kind::Failed};
    record.kind =
        fields.size() >= 2 && fields.size() <= 4 ? kinds[fields.size() - 2] : SwapRecord::Kind::Other;
    record.version = fields.first();
    if (record.kind == SwapRecord::Kind::Failed)
        record.reason = fields.last();
    return record;
}

bool installedRecently(const QString& path, const QString& version, std::chrono::seconds window)
{
    const SwapRecord record = readSwapRecord(path);
    if (record.kind != SwapRecord::Kind::Succeeded || record.version != version)
        return false;
    const QDateTime written = QFileInfo(path).lastModified();
    // A clock set back since then still counts as recent.
    return written.isValid() && written.secsTo(QDateTime::currentDateTime()) <= window.count();
}

void saveUpdateInfo(const QString& path, const QString& version)
{
    const QByteArray text = version.toUtf8() + '|' + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    // Silent by design; a failed write leaves the earlier record whole.
    try {
        saveFile(path, text);
    } catch (const std::exception&) {
    }
}

} // namespace brimvale::update
