// The session file reader. The input is the file's content; the text
// "@SEALED@" in it stands for a token sealed with this run's own key, so the
// search also reaches tokens that open. loadSession must never throw while
// its folder is fine, must keep exactly the files it answers with, and must
// answer only sessions whose expiry reads and has not passed.
#include "account/expiry_parser.h"
#include "account/session_manager.h"
#include "fuzz_check.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdlib>

using namespace brimvale;
using account::SessionManager;

namespace {

QString sessionPath;
QByteArray sealedToken;

void write(const QByteArray& bytes)
{
    QFile file(sessionPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fuzz::finding("cannot write the session file for the run");
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static QTemporaryDir home;
    qputenv("APPDATA", home.filePath(QLatin1String("appdata")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QLatin1String("data")).toUtf8());
    setenv("TZ", "Europe/Berlin", 1);
    sessionPath = home.filePath(QLatin1String("appdata/BrimvaleLauncher/session.json"));
    // One real session gives the sealed form of a known token.
    SessionManager::saveSession(QLatin1String("tok-123"), QLatin1String("u"),
                                account::ExpiryTime(QDateTime::currentDateTimeUtc().addDays(1)));
    QFile file(sessionPath);
    file.open(QIODevice::ReadOnly);
    const QByteArray saved = file.readAll();
    const qsizetype start = saved.indexOf("\"token\":\"") + 9;
    sealedToken = saved.mid(start, saved.indexOf('"', start) - start);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray content = fuzz::bytes(data, size);
    content.replace("@SEALED@", sealedToken);
    write(content);
    const account::ExpiryTime before = account::ExpiryTime::now();
    std::optional<QJsonObject> session;
    try {
        session = SessionManager::loadSession();
    } catch (const std::exception& e) {
        fuzz::finding("loadSession threw", QString::fromUtf8(e.what()));
    }
    fuzz::expect(QFile::exists(sessionPath) == session.has_value(),
                 session ? "an answered session's file is gone" : "a refused session's file stays");
    if (!session)
        return 0;
    const auto expiry = account::ExpiryParser::parse(session->value(QLatin1String("expires")).toString());
    fuzz::expect(expiry.has_value(), "a session without a readable expiry is answered");
    fuzz::expect(!(*expiry < before), "a session past its expiry is answered");
    return 0;
}
