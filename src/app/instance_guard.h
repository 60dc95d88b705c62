// One launcher per installation and user. The first start holds the
// system's lock on a file and listens on a local server of the same name; a
// later start of the same installation asks it to come to the front and ends
// instead of running a second update road into the same folder.
#pragma once

#include "platform/exclusive_file_lock.h"

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <future>

class QLocalSocket;

namespace brimvale::app {

class InstanceGuard final : public QObject {
    Q_OBJECT
public:
    enum class Start {
        First,      // this process runs the installation
        HandedOver, // the running launcher was asked to come to the front
        Unanswered, // a live launcher holds the guard but did not answer
    };

    // Guards the installation in `installFolder` for the current user.
    explicit InstanceGuard(const QString& installFolder, QObject* parent = nullptr);
    ~InstanceGuard() override;
    Q_DISABLE_COPY_MOVE(InstanceGuard)

    // Starts taking the guard on a thread of its own: the caller may
    // meanwhile build what does not depend on the guard. The calls below
    // wait for the attempt.
    void startTaking();

    // Takes the guard or hands over to its holder; blocks for a few seconds
    // at most. Only a live process of this machine holds the guard: the
    // file a killed launcher, or one on another machine, left is taken over.
    Start acquire();

    // For the launcher a swap script starts: it always runs. A launcher that
    // was started while the swap ran and waited for it ends after it, so a
    // held guard is waited for a moment and otherwise taken once it is free.
    void acquireAsSwapSuccessor();

    // Answers later starts from now on, or once a guard still held by
    // another launcher is taken. Until then they keep asking for a while
    // (acquire), so the holder may show its first frame before it listens.
    void listen();

    // True when a swap script started this process: it inherits the
    // variables the launcher hands the script.
    static bool startedBySwap();

    // The diagnostic lines: a start that handed over, one whose holder did
    // not answer, and the holder's on a request.
    static QString handedOverText();
    static QString unansweredText();
    static QString requestedText();

signals:
    // Another start of this installation wants the window in front.
    void activationRequested();

private:
    bool takeLock();
    bool tryLock();
    bool askHolderToActivate();
    void answer(QLocalSocket* socket);

    QString m_name;
    QString m_lockPath;
    platform::ExclusiveFileLock m_lock;
    std::future<bool> m_firstTry;
    QLocalServer m_server;
    QTimer m_retry;
};

} // namespace brimvale::app
