/*
 * Signature checks and file checks that meet in the manifest's size and hex digest. A statement is
 * rebuilt byte for byte, verified with libsodium into a Verdict, and the verdict is turned into a
 * text for the user. The file checks know nothing of signatures, so their answer is worth only as
 * much as the size and digest passed in: those have to come from a manifest whose signature
 * verified first. For the problem functions an empty optional means success and a string is the
 * reason.
 */
#include "update/package_verification.h"

#include "core/fs_path.h"

#include <QFile>
#include <sodium.h>

namespace brimvale::update {
namespace {

// One buffer of this size is reused for the whole file, so memory use does not grow with the
// package.
constexpr qint64 readPiece = 1024 * 1024;

QByteArray hexDigest(const std::array<std::uint8_t, 32>& digest)
{
    return QByteArray(reinterpret_cast<const char*>(digest.data()), qsizetype(digest.size())).toHex();
}

QString mismatchText()
{
    return QString::fromUtf8("контрольная сумма пакета не совпадает с манифестом");
}

} // namespace

bool isLowerHexSha256(const QString& text)
{
    // Upper-case digits are refused too, because the digests are later compared byte for byte with
    // the lower-case output of toHex().
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

QByteArray signedStatement(const Manifest& manifest)
{
    // The signature covers these exact bytes, so field order, the decimal size and the final
    // newline are all part of the format. Version 1.2.0 with size 1000 gives the lines
    // "brimvale-update", "1.2.0", the digest and "1000". The differing first lines keep a
    // signature made for one kind of statement from passing for another.
    return "brimvale-update\n" + manifest.version.toUtf8() + '\n' + manifest.sha256.toUtf8() + '\n' +
           QByteArray::number(manifest.size) + '\n';
}

namespace {

enum class Verdict { Verified, NoKey, NoDigest, NoSignature, NoSodium, Refused };

Verdict verify(const QByteArray& statement, const QString& sha256, qint64 size, const QString& signature,
               const QByteArray& publicKey)
{
    // libsodium reads a fixed number of bytes through the raw pointer, so the length has to be
    // right before the call. An empty key ends here, before anything from the manifest is
    // examined.
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return Verdict::NoKey;
    if (!isLowerHexSha256(sha256) || size < 0)
        return Verdict::NoDigest;
    // Strict decoding: by default Qt skips characters outside the alphabet, which would let a
    // damaged signature text decode to something.
    const auto decoded =
        QByteArray::fromBase64Encoding(signature.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // An empty text decodes without error, and a short one would make libsodium read past the
    // buffer; the exact length rules out both.
    if (signature.isEmpty() || !decoded || decoded.decoded.size() != crypto_sign_BYTES)
        return Verdict::NoSignature;
    // A repeated call returns 1 for "already initialised", so only a negative result is a failure.
    if (sodium_init() < 0)
        return Verdict::NoSodium;
    const int verdict = crypto_sign_verify_detached(
        reinterpret_cast<const unsigned char*>(decoded.decoded.constData()),
        reinterpret_cast<const unsigned char*>(statement.constData()), quint64(statement.size()),
        reinterpret_cast<const unsigned char*>(publicKey.constData()));
    return verdict == 0 ? Verdict::Verified : Verdict::Refused;
}

QString keyProblemText(Verdict verdict)
{
    return verdict == Verdict::NoKey ? QString::fromUtf8("в этой сборке нет ключа проверки обновлений")
                                     : QString::fromUtf8("не удалось инициализировать проверку подписи");
}

} // namespace

std::optional<QString> signatureProblem(const Manifest& manifest, const QByteArray& publicKey)
{
    const Verdict verdict =
        verify(signedStatement(manifest), manifest.sha256, manifest.size, manifest.signature, publicKey);
    switch (verdict) {
    case Verdict::Verified:
        return std::nullopt;
    case Verdict::NoDigest:
        return QString::fromUtf8("в манифесте нет контрольной суммы или размера пакета");
    case Verdict::NoSignature:
        return QString::fromUtf8("в манифесте нет подписи");
    case Verdict::Refused:
        return QString::fromUtf8("подпись манифеста не прошла проверку");
    case Verdict::NoKey:
    case Verdict::NoSodium:
        break;
    }
    // Reached for NoKey and NoSodium, the two verdicts that concern this build or machine rather
    // than the manifest.
    return keyProblemText(verdict);
}

QByteArray filesStatement(const QString& version, const SignedFile& file)
{
    return "brimvale-files\n" + version.toUtf8() + '\n' + file.sha256.toUtf8() + '\n' +
           QByteArray::number(file.size) + '\n';
}

QByteArray deltaStatement(const QString& version, const QString& from, const SignedFile& file)
{
    return "brimvale-delta\n" + version.toUtf8() + '\n' + from.toUtf8() + '\n' + file.sha256.toUtf8() + '\n' +
           QByteArray::number(file.size) + '\n';
}

std::optional<QString> signedFileProblem(const QByteArray& statement, const SignedFile& file,
                                         const QByteArray& publicKey)
{
    switch (const Verdict verdict = verify(statement, file.sha256, file.size, file.signature, publicKey)) {
    case Verdict::Verified:
        return std::nullopt;
    case Verdict::NoDigest:
        return QString::fromUtf8("нет контрольной суммы или размера");
    case Verdict::NoSignature:
        return QString::fromUtf8("нет подписи");
    case Verdict::Refused:
        return QString::fromUtf8("подпись не прошла проверку");
    case Verdict::NoKey:
    case Verdict::NoSodium:
        return keyProblemText(verdict);
    }
    // Each Verdict returns inside the switch; should a value without a case get here, it counts as
    // a refusal, not as success.
    return QString::fromUtf8("подпись не прошла проверку");
}

std::optional<QString> packageFileProblem(const QString& path, qint64 size, const QString& sha256Hex)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    // The cheap check goes first: a file of the wrong length is refused without being read.
    if (file.size() != size)
        return QString::fromUtf8("размер пакета %1 байт, а в манифесте %2").arg(file.size()).arg(size);
    platform::Sha256 hash;
    QByteArray buffer(readPiece, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 got = file.read(buffer.data(), buffer.size());
        if (got < 0)
            return file.errorString();
        if (got == 0)
            break;
        // Only the bytes just read are hashed; the last piece usually fills part of the buffer and
        // the rest holds older data.
        hash.add({reinterpret_cast<const std::uint8_t*>(buffer.constData()), std::size_t(got)});
        total += got;
    }
    // The file may have changed between the size check and the reading.
    if (total != size || hexDigest(hash.finish()) != sha256Hex.toLatin1())
        return mismatchText();
    return std::nullopt;
}

std::optional<QString> downloadedPackageProblem(const QString& path, qint64 size, const QString& sha256Hex,
                                                qint64 writtenBytes, const QByteArray& writtenSha256,
                                                const std::optional<platform::FileStamp>& stampAfterWriting)
{
    const std::optional<platform::FileStamp> now = platform::fileStamp(fsPath(path));
    // The counts taken while writing describe the file only while its stamp is unchanged. Without
    // both stamps, or with differing ones, the file itself is read again.
    if (!stampAfterWriting || !now || *now != *stampAfterWriting)
        return packageFileProblem(path, size, sha256Hex);
    if (writtenBytes != size)
        return QString::fromUtf8("размер пакета %1 байт, а в манифесте %2").arg(writtenBytes).arg(size);
    if (writtenSha256 != sha256Hex.toLatin1())
        return mismatchText();
    return std::nullopt;
}

} // namespace brimvale::update
