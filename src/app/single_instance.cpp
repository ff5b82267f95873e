#include "app/single_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <algorithm>

namespace halvorn::app {

namespace {

// One line: "raise", then a space and the activation token when there is one.
constexpr char raiseCommand[] = "raise";
// Tokens are short printable words; this bounds what a reader accepts.
constexpr qsizetype maxRequestSize = 1024;
// A running instance answers from its event loop at once; these only bound how long
// a start waits on one that hangs.
constexpr int connectTimeoutMs = 1000;
constexpr int writeTimeoutMs = 1000;
constexpr int lockTimeoutMs = 3000;

bool isPlainToken(const QByteArray& token) {
    return token.size() <= maxRequestSize / 2 &&
           std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 127; });
}

}  // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            // A start that wrote its request and left at once may be gone before the
            // request was read here: read what is left, then let the socket go.
            connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
                readRequest(socket);
                socket->deleteLater();
            });
            connect(socket, &QLocalSocket::readyRead, this,
                    [this, socket] { readRequest(socket); });
            readRequest(socket);
        }
    });
}

QString SingleInstance::defaultSocketPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QStringLiteral("halvorn.socket"));
}

SingleInstance::Role SingleInstance::claim(const QByteArray& activationToken) {
    // Two starts at the same moment (a double click on the launcher) must not both
    // decide they are first; the lock orders them. QLockFile takes over a lock whose
    // owner has died, and removes the file when it is released.
    QLockFile lock(socketPath_ + QStringLiteral(".lock"));
    // A start that hangs while holding it must not keep the application from
    // starting: after the wait, go on without it.
    (void)lock.tryLock(lockTimeoutMs);

    if (askRunningInstanceToRaise(activationToken)) return Role::Second;
    // Nobody answered: whatever is left at the path is a dead instance's socket.
    QLocalServer::removeServer(socketPath_);
    server_.listen(socketPath_);
    return Role::First;
}

bool SingleInstance::askRunningInstanceToRaise(const QByteArray& activationToken) {
    if (!QFileInfo::exists(socketPath_)) return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(connectTimeoutMs)) return false;
    QByteArray request(raiseCommand);
    if (!activationToken.isEmpty() && isPlainToken(activationToken))
        request += ' ' + activationToken;
    socket.write(request + '\n');
    socket.waitForBytesWritten(writeTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::readRequest(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        // Longer than any request: not one of ours.
        if (socket->bytesAvailable() > maxRequestSize) socket->abort();
        return;
    }
    const QByteArray line = socket->readLine();
    socket->disconnectFromServer();
    const QList<QByteArray> words = line.chopped(1).split(' ');
    if (words.size() > 2 || words.first() != raiseCommand) return;
    const QByteArray token = words.value(1);
    if (isPlainToken(token)) emit raiseRequested(token);
}

}  // namespace halvorn::app
