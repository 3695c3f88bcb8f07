#pragma once
// One running copy per user and display. The first copy holds a lock file for its whole run and
// listens on a local socket next to it; a second copy finds the lock taken, hands its messages to
// the first copy through the socket and ends. A lock left by a killed copy is gone with its
// process, and its stale socket file is replaced, so nothing stops the next start. Both ends
// check that the peer runs as the same user.
#include "shell/InstanceMessage.h"

#include <QObject>
#include <QString>

#include <string>

class QLocalServer;
class QLocalSocket;

namespace rd {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `baseName` is the server name (InstanceServerName); the socket and lock file live in the
    // user's runtime folder ($XDG_RUNTIME_DIR, else the temporary folder).
    explicit SingleInstance(const QString& baseName, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The name for this user and display.
    static QString DefaultName();

    // True when this is the only copy: the lock is held and the server listens.
    bool TryBecomePrimary();

    // Another copy runs: hands "OPEN" to its tray window, then `commandText` (when not empty) to
    // its main window. False when the running copy could not be reached.
    bool Forward(const std::string& commandText, int timeoutMs = 5000);

    QString SocketPath() const { return socketPath_; }
    QString LockPath() const { return lockPath_; }

signals:
    void MessageReceived(rd::InstanceTarget target, quint32 identifier, const QByteArray& data);

private:
    void OnNewConnection();

    QString socketPath_;
    QString lockPath_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
};

// True when the peer of a connected local socket runs as this user.
bool PeerIsSameUser(qintptr socketDescriptor);

} // namespace rd
