#include "update/update_record.h"

#include "update/install_paths.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace brimvale::update {

QString updateRecordPath()
{
    return QDir(installationFolder()).filePath(QStringLiteral("last_update.txt"));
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
        file.remove();  // a failed delete is retried at the next start
}

}  // namespace brimvale::update
