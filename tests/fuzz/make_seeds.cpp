// Writes the seed corpora of the fuzz targets, made by the same writers and
// fixture makers the tests use: `brimvale-fuzz-seeds <folder>` fills
// <folder>/<target>/ (tests/fuzz/corpus holds the committed result).
#include "account/expiry_time.h"
#include "account/session_manager.h"
#include "update/manifest.h"
#include "update/package_verification.h"
#include "update/update_record.h"
#include "zip_fixture.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sodium.h>

#include <cstdio>

using namespace brimvale;
using test::fileEntry;
using test::folderEntry;
using test::linkEntry;
using test::makeZip;

namespace {

// Root of the corpus. main sets it before the first seed is written, and every seed path is built
// from it.
QDir out;

// Creates the target's folder if needed, then writes one file into it. A failure ends the program,
// so a run that returns 0 has written every seed. A plain string literal passed as bytes ends at
// its first zero byte; data that may hold one needs an explicit length.
void seed(const char* target, const char* name, const QByteArray& bytes)
{
    out.mkpath(QLatin1String(target));
    if (!test::writeBytes(out.filePath(QLatin1String(target) + '/' + QLatin1String(name)), bytes))
        qFatal("cannot write the seed %s/%s", target, name);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

void zipSeeds()
{
    seed("fuzz_zip_extract", "package",
         makeZip({fileEntry("version.txt", "2.0.0"), folderEntry("lib/"),
                  fileEntry("lib/libcore.so", QByteArray(300, 'x')),
                  fileEntry("launcher", "#!/bin/sh\n", 0)}));
    // 12 is the ZIP format's number for bzip2, so this entry takes another decompression path than
    // deflate.
    seed("fuzz_zip_extract", "bzip2", makeZip({fileEntry("a.txt", QByteArray(200, 'a'), 12)}));
    // The first link stays inside the folder, the next two lead out by a relative and an absolute
    // path, and the last entry uses the first link as if it were a folder.
    seed("fuzz_zip_extract", "links",
         makeZip({fileEntry("lib/real.so", "so"), linkEntry("lib/link.so", "real.so"),
                  linkEntry("out", "../bait.txt"), linkEntry("abs", "/etc/passwd"),
                  fileEntry("lib/link.so/through", "x")}));
    // "a/../../x" enters a, leaves it, then climbs one level above the work folder. The harmless
    // "ok" comes last, after the names that try to escape.
    seed("fuzz_zip_extract", "escapes",
         makeZip({fileEntry("../bait.txt", "evil"), fileEntry("/tmp/abs", "evil"),
                  fileEntry("a/../../x", "evil"), fileEntry("win\\sub\\file.txt", "w"),
                  fileEntry("C:/x", "c"), fileEntry("ok", "ok")}));
    // The single byte E9 is "é" in Latin-1 but not valid UTF-8, so the name needs a fallback
    // reading.
    test::ZipEntry latin = fileEntry("caf\xe9.txt", "latin-1 name");
    latin.madeOnUnix = false;
    test::ZipEntry fifo = fileEntry("fifo", "");
    // Octal 010000 is the Unix file type of a FIFO and 0644 its permissions, so the entry is no
    // regular file despite its plain name.
    fifo.unixMode = 010644;
    // The last three names differ only in case or a leading "./", so they can meet in one file.
    seed("fuzz_zip_extract", "kinds",
         makeZip({latin, fifo, fileEntry("Same", "1"), fileEntry("./same", "2"), fileEntry("same", "3")}));
    QByteArray damaged = makeZip({fileEntry("a.bin", QByteArray(100, 'z'))});
    // Patched after the archive is complete, so the stored checksum still belongs to the old
    // contents.
    test::patchFirstDataByte(damaged, 0, '\x7f');
    seed("fuzz_zip_extract", "damaged", damaged);
}

void expirySeeds()
{
    // Covers basic and extended forms, offsets, fractions, a leap day and hour 24. 02:30 on
    // 2030-03-31 falls in the hour that Europe/Berlin, the zone fuzz_expiry sets, skips for summer
    // time.
    const char* texts[] = {
        "2030-01-01T00:00:00.000Z",
        "20300101T000000Z",
        "2030-01-01 12:00:00+03:00",
        "2030-01-01T12:00:00 +0300",
        "2030-01-01T12:00-01:30",
        "2030-01-01",
        "2030-01-01T12:30",
        "2030-01-01T12:00:00,123456Z",
        "2030-01-01T12:00:00.1234569Z",
        "+002030-01-01T00:00Z",
        "-0001-12-31T00:00Z",
        "2024-02-29T00:00Z",
        "2030-01-01T24:00Z",
        "2030-03-31T02:30",
        "+999999-12-31T24:00:00Z", // read, but written back as a seven-digit year
    };
    int i = 0;
    // Files are named by position, "0" for the first text, so inserting a text in the middle
    // renames the seeds after it.
    for (const char* text : texts)
        seed("fuzz_expiry", qPrintable(QString::number(i++)), text);
    seed("fuzz_expiry", "written",
         account::ExpiryTime(QDateTime(QDate(2031, 5, 6), QTime(7, 8, 9, 10), Qt::UTC), 11)
             .toUtcText()
             .toUtf8());
}

void sessionSeeds()
{
    QTemporaryDir home;
    // Set before saveSession, so the session lands in the temporary folder, where it is read back
    // below, and not in the user's own data.
    qputenv("APPDATA", home.filePath(QLatin1String("appdata")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QLatin1String("data")).toUtf8());
    const auto expires = account::ExpiryTime(QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC), 5);
    account::SessionManager::saveSession(QLatin1String("tok"), QString::fromUtf8("Игрок"), expires);
    QByteArray saved = readFile(home.filePath(QLatin1String("appdata/BrimvaleLauncher/session.json")));
    // The searched text is nine characters long, so start is the first character of the token's
    // value. This relies on the file having no space after the colon.
    const qsizetype start = saved.indexOf("\"token\":\"") + 9;
    // The target puts a token sealed with its own key in place of this.
    saved.replace(start, saved.indexOf('"', start) - start, "@SEALED@");
    seed("fuzz_session_file", "saved", saved);
    seed("fuzz_session_file", "plain",
         R"({"token":"plain","username":"u","expires":"2099-01-01T00:00:00+03:00"})");
    // The placeholder becomes a token that opens, which leaves the passed expiry as the reason to
    // refuse the session.
    seed("fuzz_session_file", "past", R"({"token":"@SEALED@","username":"u","expires":"2000-01-01"})");
    seed("fuzz_session_file", "damaged", R"({"token":1,"expires":null,"x":[{"token":"@SEALED@"}]})");
}

void recordSeeds()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QLatin1String("last_update.txt"));
    // Made by the launcher's own writer, so this seed follows any change to the two-field form.
    update::saveUpdateInfo(path, QLatin1String("2.0.0"));
    seed("fuzz_update_record", "handed", readFile(path));
    seed("fuzz_update_record", "succeeded", "2.0.0|15.12.2026|13:40:00,12 \r\n");
    seed("fuzz_update_record", "failed", "2.0.0|2026-12-15|13:40:00|launcher copy failed\n");
    seed("fuzz_update_record", "odd", "|");
}

void manifestSeeds()
{
    // A negative result is the failure; 1 only means the library was already initialised.
    if (sodium_init() < 0)
        qFatal("libsodium");
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    // A new pair on every run, so the "signed" seed differs each time the corpus is made.
    crypto_sign_keypair(pk, sk);
    update::Manifest manifest{QLatin1String("2.0.0"), QLatin1String("https://localhost:8443/p.zip")};
    // Hash and size both describe the one-byte package "p". They are filled in before the
    // statement to be signed is built from the manifest.
    manifest.sha256 = QString::fromLatin1(QCryptographicHash::hash("p", QCryptographicHash::Sha256).toHex());
    manifest.size = 1;
    const QByteArray statement = update::signedStatement(manifest);
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(statement.constData()),
                         quint64(statement.size()), sk);
    const QByteArray base64 =
        QByteArray(reinterpret_cast<const char*>(signature), sizeof signature).toBase64();
    // Version and size are typed out again here and must match the manifest above, or the
    // signature would belong to other values.
    seed("fuzz_manifest", "signed",
         "{\"version\":\"2.0.0\",\"url\":\"" + manifest.url.toUtf8() + "\",\"sha256\":\"" +
             manifest.sha256.toUtf8() + "\",\"size\":1,\"signature\":\"" + base64 + "\"}");
    seed("fuzz_manifest", "numbers", R"({"version":2,"url":1.50,"size":1e2})");
    // The escape 0032 is the digit 2, so the first version reads "1.2", but the later duplicate
    // makes it "3". The url is one character written as a surrogate pair.
    seed("fuzz_manifest", "escapes", R"({"version":"1.\u0032","url":"\ud83d\ude00","version":"3"})");
    // The brace inside the string "}" must not be taken for the end of the nested object.
    seed("fuzz_manifest", "kinds", R"( {"url":[1,{"a":"}"}],"version":"1..2","x":true} )");
}

void answerSeeds()
{
    seed("fuzz_account_answer", "login",
         R"({"token":"abc.def","username":"Игрок","expires":"2030-01-01T00:00:00.000Z"})");
    // The escape 0074 is "t", so the first name is "token" only once decoded. The second token's
    // value is an object, not a string.
    seed("fuzz_account_answer", "nested",
         R"({"user":{"\u0074oken":"x","list":[{"token":{"a":1}}]},"valid":true})");
    seed("fuzz_account_answer", "null", "null");
    // Breaks off after a colon, so it is not JSON and masking must leave it unchanged.
    seed("fuzz_account_answer", "invalid", R"({"valid":"true","token":)");
}

void jsonSeeds()
{
    seed("fuzz_json_text", "object", R"({"a":1,"b":[1.5e-7,-0,"x\"y"],"a":{"c":null}})");
    // Has 24 digits, more than a double can hold exactly.
    seed("fuzz_json_text", "number", "123456789012345678901234");
    // These are the bytes of 0.1 as a little-endian double, the form checkDoubleText copies from
    // the input.
    seed("fuzz_json_text", "double", QByteArray("\x9a\x99\x99\x99\x99\x99\xb9\x3f", 8));
    seed("fuzz_json_text", "scalar", " \"\\u00e9\" ");
}

void charsetSeeds()
{
    seed("fuzz_charset", "json", "application/json\n{\"name\":\"\xd0\x98\xd0\xb3\xd1\x80\xd0\xbe\xd0\xba\"}");
    seed("fuzz_charset", "bom", "text/plain; charset=UTF-8\n\xef\xbb\xbfhi");
    seed("fuzz_charset", "ascii", "text/html; Charset=\"us-ascii\"\nplain");
    // A lone E9 is not valid UTF-8, so if this body decodes, only the one-character-per-byte
    // comparison can hold.
    seed("fuzz_charset", "latin1", "text/plain\ncaf\xe9");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    // Has to come before the calls below, which all write under this folder.
    out = QDir(QString::fromLocal8Bit(argv[1]));
    zipSeeds();
    expirySeeds();
    sessionSeeds();
    recordSeeds();
    manifestSeeds();
    answerSeeds();
    jsonSeeds();
    charsetSeeds();
    return 0;
}
