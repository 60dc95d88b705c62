#include "update/update_record.h"

#include "core/safe_file.h"
#include "update/install_paths.h"

#include <QDateTime>
#include <QFile>
#include <QStringDecoder>

namespace brimvale::update {

QString updateRecordPath()
{
    return InstallLayout::forExecutable(executableFilePath()).recordFile;
}

void consumeUpdateRecord(const QString& path)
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
    if (text.split('|').size() == 2)
        file.remove(); // a failed delete is retried at the next start
}

void saveUpdateRecord(const QString& path, const QString& version)
{
    const QByteArray text = version.toUtf8() + '|' + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    // Silent by design; a failed write leaves the earlier record whole.
    trySaveFile(path, text);
}

} // namespace brimvale::update
