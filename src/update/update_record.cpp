#include "update/update_record.h"

#include "core/safe_file.h"
#include "update/install_paths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <exception>
#include <optional>

namespace brimvale::update {

QString updateRecordPath()
{
    return InstallLayout::forExecutable(executableFilePath()).recordFile;
}

namespace {

// Every form of the record is one short line: the start reads no more than
// this, so a huge or sparse file costs it neither memory nor time.
constexpr qint64 recordLimit = 4096;

std::optional<QByteArray> readHead(QFile& file)
{
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(recordLimit + 1);
    if (bytes.size() > recordLimit || file.error() != QFileDevice::NoError)
        return std::nullopt; // not a record of ours
    return bytes;
}

} // namespace

void loadUpdateInfo(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return;
    const std::optional<QByteArray> head = readHead(file);
    file.close();
    if (!head)
        return;
    const QByteArray& bytes = *head;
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
    const std::optional<QByteArray> head = readHead(file);
    if (!head)
        return record;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*head);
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
    // A time in the future (a clock set back since, or a planted date) says
    // nothing of when the update came: it must not hold updates back.
    // A minute of skew between the file system's clock and ours is allowed.
    const qint64 age = written.isValid() ? written.secsTo(QDateTime::currentDateTime()) : -61;
    return age >= -60 && age <= window.count();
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
