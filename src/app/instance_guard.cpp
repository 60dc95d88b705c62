#include "app/instance_guard.h"

#include "core/fs_path.h"
#include "core/log.h"
#include "platform/platform.h"
#include "update/swap_script.h"
#include "update/user_locks.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QThread>

#include <chrono>
#include <string>

namespace brimvale::app {
namespace {

using namespace std::chrono_literals;

// How long a later start tries to reach the holder: it may be between taking
// the lock and listening, or busy for a moment.
constexpr auto handOverTime = 10s;
// How long the swap script's launcher waits for a holder to end before it
// runs anyway.
constexpr auto successorWait = 5s;
constexpr int answerTimeoutMs = 2000;

const QByteArray activateRequest = "activate\n";
const QByteArray activatedAnswer = "ok\n";

// POSIX: the socket file goes beside the lock, out of the shared temporary
// folder, when its path fits a socket address; Windows: a pipe, named for
// the user as well.
QString serverName([[maybe_unused]] const QString& lockFolder, const QString& instance)
{
#ifndef Q_OS_WIN
    const QString path = lockFolder + QStringLiteral("/") + instance + QStringLiteral(".sock");
    if (QFile::encodeName(path).size() < 100)
        return path;
#endif
    return QStringLiteral("brimvale-launcher-") + instance;
}

} // namespace

InstanceGuard::InstanceGuard(const QString& installFolder, QObject* parent)
    : QObject(parent), m_name(serverName(update::userLockFolder(), update::instanceName(installFolder))),
      m_lockPath(update::userLockFolder() + QLatin1Char('/') + update::instanceName(installFolder) +
                 QStringLiteral(".lock"))
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server.nextPendingConnection())
            answer(socket);
    });
    m_retry.setInterval(1s);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (!takeLock())
            return;
        m_retry.stop();
        listen();
    });
}

InstanceGuard::~InstanceGuard()
{
    m_server.close();
}

bool InstanceGuard::startedBySwap()
{
    return qEnvironmentVariableIsSet(update::swapExeVariable);
}

InstanceGuard::Start InstanceGuard::acquire()
{
    const QDeadlineTimer deadline(handOverTime);
    for (;;) {
        if (takeLock())
            return Start::First;
        if (askHolderToActivate())
            return Start::HandedOver;
        if (deadline.hasExpired())
            return Start::Unanswered;
        QThread::msleep(100);
    }
}

void InstanceGuard::acquireAsSwapSuccessor()
{
    const QDeadlineTimer deadline(successorWait);
    while (!takeLock()) {
        if (deadline.hasExpired()) {
            m_retry.start();
            return;
        }
        QThread::msleep(100);
    }
}

void InstanceGuard::startTaking()
{
    m_firstTry = std::async(std::launch::async, [this] { return tryLock(); });
}

bool InstanceGuard::takeLock()
{
    return m_firstTry.valid() ? m_firstTry.get() : tryLock();
}

bool InstanceGuard::tryLock()
{
    if (m_lock.isLocked())
        return true;
    try {
        if (!m_lock.tryLock(fsPath(m_lockPath)))
            return false;
    } catch (const std::exception&) {
        // Only a live launcher's lock keeps this start back; a folder where no
        // lock file can be made must not stop the launcher from starting.
        return true;
    }
    try {
        m_lock.write(std::to_string(platform::currentProcessId()) + '\n');
    } catch (const std::exception&) {
        // Dropped: without the holder's id a later start's request only
        // makes the window flash (Windows).
    }
    return true;
}

void InstanceGuard::listen()
{
    if (!m_lock.isLocked() || m_server.isListening())
        return;
    // A killed holder leaves its socket file (POSIX); the lock says it is gone.
    QLocalServer::removeServer(m_name);
    m_server.listen(m_name);
}

bool InstanceGuard::askHolderToActivate()
{
    // The holder may take the foreground only when this start, the one the
    // user just made, lets it (Windows).
    if (const auto note = platform::ExclusiveFileLock::read(fsPath(m_lockPath))) {
        const QByteArray text = QByteArray::fromStdString(*note);
        bool isNumber = false;
        const qint64 holder = text.left(text.indexOf('\n')).trimmed().toLongLong(&isNumber);
        if (isNumber && holder > 0)
            platform::allowForegroundActivation(holder);
    }
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(answerTimeoutMs))
        return false;
    socket.write(activateRequest);
    if (!socket.waitForBytesWritten(answerTimeoutMs))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(answerTimeoutMs))
            return false;
    }
    return socket.readLine() == activatedAnswer;
}

void InstanceGuard::answer(QLocalSocket* socket)
{
    socket->setParent(this);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > activateRequest.size())
                socket->abort();
            return;
        }
        if (socket->readLine() != activateRequest) {
            socket->abort();
            return;
        }
        logLine(requestedText());
        emit activationRequested();
        socket->write(activatedAnswer);
        socket->flush();
    });
}

QString InstanceGuard::handedOverText()
{
    return QString::fromUtf8(
        "🟡 Лаунчер уже запущен из этой папки: показываем его окно, этот "
        "запуск "
        "завершается.");
}

QString InstanceGuard::unansweredText()
{
    return QString::fromUtf8("🔴 Лаунчер уже запущен из этой папки, но не ответил: этот запуск завершается.");
}

QString InstanceGuard::requestedText()
{
    return QString::fromUtf8(
        "🟢 Повторный запуск лаунчера: показываем окно.");
}

} // namespace brimvale::app
