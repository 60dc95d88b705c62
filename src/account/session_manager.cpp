#include "account/session_manager.h"

#include "account/expiry_parser.h"
#include "core/json_text.h"
#include "core/safe_file.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <span>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace brimvale::account {
namespace {

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

QByteArray sessionJson(const QString& token, const QString& username, const QString& expires)
{
    return orderedJsonObject({{"token", token}, {"username", username}, {"expires", expires}}).toUtf8();
}

QString protectToken(const QString& token)
{
    const QByteArray plain = token.toUtf8();
    const platform::Bytes sealed = platform::protectForCurrentUser(
        std::span(reinterpret_cast<const std::uint8_t*>(plain.constData()), size_t(plain.size())));
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(sealed.data()), qsizetype(sealed.size())).toBase64());
}

QString strictUtf8(const QByteArray& bytes, const QString& what)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        fail(what + QLatin1String(" is not UTF-8"));
    return text;
}

// Files from before protection, or from another user's key, hold text that
// does not open; it is taken to be the token itself.
QString revealToken(const QString& stored)
{
    for (const QChar c : stored) {
        if (c.unicode() > 0x7f)
            return stored;
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        stored.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return stored;
    const QByteArray& sealed = *decoded;
    const auto plain = platform::unprotectForCurrentUser(
        std::span(reinterpret_cast<const std::uint8_t*>(sealed.constData()), size_t(sealed.size())));
    if (!plain)
        return stored;
    return strictUtf8(QByteArray(reinterpret_cast<const char*>(plain->data()), qsizetype(plain->size())),
                      QLatin1String("the token"));
}

void removeFile(const QString& path)
{
    QFile file(path);
    if (!file.remove())
        fail(QLatin1String("cannot delete ") + path + QLatin1String(": ") + file.errorString());
}

// Another user who can write the file could hand us a session of their
// choosing; a link could point anywhere. Either makes the file unusable.
void checkTrusted(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymbolicLink() || !info.isFile())
        fail(path + QLatin1String(" is not a plain file"));
#ifdef Q_OS_UNIX
    const QFileDevice::Permissions othersWrite = QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if (info.ownerId() != ::geteuid() || (info.permissions() & othersWrite))
        fail(path + QLatin1String(" must belong to this user and be writable by no one else"));
#endif
}

// Each missing folder on the way is made owner-only, whether the session or
// the protection key (which may share the folder) gets there first.
bool makeOwnFolders(const QString& folder)
{
#ifdef Q_OS_UNIX
    QStringList missing;
    for (QString at = QDir::cleanPath(QDir(folder).absolutePath()); !QFileInfo::exists(at);
         at = QFileInfo(at).path())
        missing.prepend(at);
    const QFileDevice::Permissions ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    for (const QString& path : missing) {
        if (!QDir().mkdir(path, ownerOnly) && !QFileInfo(path).isDir())
            return false;
    }
    return true;
#else
    return QDir().mkpath(folder);
#endif
}

QJsonObject readSessionObject(const QString& path)
{
    checkTrusted(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QLatin1String("cannot read ") + path + QLatin1String(": ") + file.errorString());
    const QString text = strictUtf8(file.readAll(), QLatin1String("the session file"));
    file.close();
    const QJsonValue value = parseJson(text.toUtf8());
    if (!value.isObject())
        fail(QLatin1String("the session file holds no JSON object"));
    return value.toObject();
}

// The session map of a readable file, or nullopt after deleting a file whose
// expiry is missing, unreadable or past.
std::optional<QJsonObject> readValidSession(const QString& path)
{
    QJsonObject session = readSessionObject(path);
    const QJsonValue expires = session.value(QLatin1String("expires"));
    if (!expires.isString() && !expires.isNull() && !expires.isUndefined())
        fail(QLatin1String("\"expires\" is not text"));
    const std::optional<ExpiryTime> expiry = ExpiryParser::parse(expires.toString());
    // An expiry equal to now is still valid.
    if (!expiry || *expiry < ExpiryTime::now()) {
        removeFile(path);
        return std::nullopt;
    }
    const QJsonValue token = session.value(QLatin1String("token"));
    if (token.isString())
        session.insert(QLatin1String("token"), revealToken(token.toString()));
    return session;
}

} // namespace

QString SessionManager::getAppDirectory()
{
    const QString appData = qEnvironmentVariable("APPDATA");
    if (appData.isEmpty())
        fail(QLatin1String("APPDATA is not available on this platform"));
    // Appended as it is, whatever separators the value uses.
    const QString folder = appData + QLatin1String("/BrimvaleLauncher");
    if (!QDir(folder).exists() && !makeOwnFolders(folder))
        fail(QLatin1String("cannot create the folder ") + folder);
    return folder;
}

QString SessionManager::getSessionFile()
{
    return getAppDirectory() + QLatin1String("/session.json");
}

void SessionManager::saveSession(const QString& token, const QString& username, const ExpiryTime& expires)
{
    const QString path = getSessionFile();
    const QByteArray content = sessionJson(protectToken(token), username, expires.toUtcText());
    // A reader never sees half a file; a full disk or a crash leaves the old
    // session or the new one, and a failure reaches the caller.
    saveFile(path, content, FileAccess::OwnerOnly);
}

std::optional<QJsonObject> SessionManager::loadSession()
{
    // A folder that cannot be found passes on; every problem of the file
    // itself means no session.
    const QString path = getSessionFile();
    if (!QFile::exists(path))
        return std::nullopt;
    try {
        return readValidSession(path);
    } catch (const std::exception&) {
        // A damaged file goes; a failure of this clean-up reaches the caller.
        if (QFile::exists(path))
            removeFile(path);
        return std::nullopt;
    }
}

void SessionManager::clearSession()
{
    const QString path = getSessionFile();
    if (QFile::exists(path))
        removeFile(path);
}

} // namespace brimvale::account
