/*
 * Makes this process the primary copy by taking an exclusive flock on a lock file, then serves a
 * local socket whose incoming byte streams are decoded into messages and emitted as
 * MessageReceived. A later copy, finding the lock taken, uses Forward to encode an open request
 * plus an optional command and write them over that socket. The lock descriptor stays open until
 * destruction, because closing it releases the lock. Both the server and Forward drop a peer whose
 * kernel-reported uid differs from this process's.
 */
#include "shell/ui/SingleInstance.h"

#include "util/Error.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rd {

namespace {

QString RuntimeFolder()
{
    // A set but missing folder falls back to the temporary folder.
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    return QDir::tempPath();
}

} // namespace

bool PeerIsSameUser(qintptr socketDescriptor)
{
    // SO_PEERCRED reports the peer's credentials as recorded by the kernel; a failed query counts
    // as another user.
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == getuid();
}

SingleInstance::SingleInstance(const QString& baseName, QObject* parent) : QObject(parent)
{
    const QString folder = RuntimeFolder();
    socketPath_ = folder + QLatin1Char('/') + baseName;
    lockPath_ = socketPath_ + QStringLiteral(".lock");
}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close(); // removes the socket file
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

QString SingleInstance::DefaultName()
{
    QString user = qEnvironmentVariable("USER");
    // Without USER the uid stands in, so uid 1000 gives "1000-1000" as the first argument below.
    if (user.isEmpty())
        user = QString::number(getuid());
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty())
        display = qEnvironmentVariable("DISPLAY");
    // The uid keeps two accounts with similar names apart.
    return QString::fromStdString(
        InstanceServerName(user.toStdString() + "-" + std::to_string(getuid()), display.toStdString()));
}

bool SingleInstance::TryBecomePrimary()
{
    const QByteArray lockFile = QFile::encodeName(lockPath_);
    // O_NOFOLLOW refuses to open through a symbolic link, and mode 0600 keeps a new file private
    // to the user.
    lockFd_ = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // An open failure is only printed; the copy then goes on as primary without holding a lock.
    if (lockFd_ < 0) {
        std::fprintf(stderr, "relaydesk: cannot open %s: %s\n", lockFile.constData(), std::strerror(errno));
    } else if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd_);
        lockFd_ = -1;
        return false; // another copy holds it
    }
    // We hold the lock: any socket file left there belongs to a copy that is gone.
    QLocalServer::removeServer(socketPath_);
    server_ = new QLocalServer(this);
    // Limits the socket file to the owning user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
    // A failed listen is only reported: the lock is still held, so this copy stays primary but
    // receives no messages.
    if (!server_->listen(socketPath_))
        std::fprintf(stderr, "relaydesk: cannot listen on %s: %s\n", qPrintable(socketPath_),
                     qPrintable(server_->errorString()));
    return true;
}

void SingleInstance::OnNewConnection()
{
    // Takes every queued connection in one pass, since one newConnection signal may stand for
    // several.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!PeerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // One reader per socket, shared by both lambdas, so a message split across reads is put
        // together, and it lives as long as those connections.
        auto reader = std::make_shared<InstanceMessageReader>();
        auto drain = [this, socket, reader] {
            reader->Feed(socket->readAll().toStdString());
            while (auto m = reader->Next())
                emit MessageReceived(m->target, m->identifier, QByteArray::fromStdString(m->data));
            if (reader->Failed())
                socket->abort();
        };
        connect(socket, &QLocalSocket::readyRead, this, drain);
        // Drains once more on disconnect so bytes that arrive with the close are not lost.
        connect(socket, &QLocalSocket::disconnected, this, [socket, drain] {
            drain();
            socket->deleteLater();
        });
        // Bytes buffered before the connects would raise no new readyRead.
        if (socket->bytesAvailable() > 0)
            drain();
    }
}

bool SingleInstance::Forward(const std::string& commandText, int timeoutMs)
{
    std::string bytes = EncodeInstanceMessage(InstanceTarget::TrayWindow, kInstanceMessageID, kOpenMessage);
    if (!commandText.empty()) {
        // An encoding failure drops only the command; the open request is still sent.
        try {
            bytes += EncodeInstanceMessage(InstanceTarget::MainWindow, kInstanceMessageID, commandText);
        } catch (const Error& e) {
            std::fprintf(stderr, "relaydesk: %s\n", e.what());
        }
    }
    // The running copy may still be starting: try for a while.
    QLocalSocket socket;
    const int step = 100;
    // Each try waits up to 100 ms and then sleeps 100 ms; with 5000 ms the tries run at waited 0,
    // 100, … 5000, that is 51 tries, so the wall time can reach about twice timeoutMs.
    for (int waited = 0;; waited += step) {
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(step))
            break;
        if (waited >= timeoutMs)
            return false;
        QThread::msleep(step);
    }
    if (!PeerIsSameUser(socket.socketDescriptor())) {
        socket.abort();
        return false;
    }
    socket.write(QByteArray::fromStdString(bytes));
    // Each wait may take up to timeoutMs, and any timeout fails the whole call.
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(timeoutMs))
            return false;
    socket.disconnectFromServer();
    // Waits up to a second so the written bytes are flushed before this copy ends.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return true;
}

} // namespace rd
