// The update record: read as the start-up and the swap check read it. Only
// the launcher's two-field form is deleted, and the kinds match the fields.
#include "fuzz_check.h"
#include "update/update_record.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

using namespace brimvale;
using Kind = update::SwapRecord::Kind;

namespace {

// The folder is made on the first call and shared by all later runs, so each run overwrites the
// record at the same path.
QString recordPath()
{
    static QTemporaryDir folder;
    return folder.filePath(QLatin1String("last_update.txt"));
}

// Truncating removes what an earlier run left. The file closes on return, before the readers open
// it.
void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fuzz::finding("cannot write the record for the run");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    const QString path = recordPath();
    write(path, bytes);

    // Stateless makes a sequence cut off at the end of the input an error instead of keeping it
    // for a next call. hasError has to be asked after the text is assigned, as that is when the
    // decoding happens.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    const bool valid = !utf8.hasError();

    const update::SwapRecord record = update::readSwapRecord(path);
    if (!valid) {
        fuzz::expect(record.kind == Kind::None, "a record that is not UTF-8 was read");
    } else {
        // Empty fields count: "|" gives two and so Handed, while an empty file gives one and so
        // Other.
        const qsizetype fields = text.trimmed().split('|').size();
        const Kind expected = fields == 2   ? Kind::Handed
                              : fields == 3 ? Kind::Succeeded
                              : fields == 4 ? Kind::Failed
                                            : Kind::Other;
        fuzz::expect(record.kind == expected, "a record is read as the wrong kind", fuzz::shown(text));
    }

    // Comes after readSwapRecord, because this call deletes a two-field record and the kind could
    // no longer be read.
    update::loadUpdateInfo(path);
    const bool launchersOwn = valid && text.split('|').size() == 2;
    fuzz::expect(QFile::exists(path) != launchersOwn,
                 launchersOwn ? "the launcher's own record was kept"
                              : "a record not the launcher's was deleted",
                 fuzz::shown(text));
    if (!launchersOwn) {
        QFile file(path);
        fuzz::expect(file.open(QIODevice::ReadOnly) && file.readAll() == bytes, "a kept record was changed");
    }
    return 0;
}
