// One running application per user. The first process listens on a local socket in
// the user's runtime folder; a later one finds it there, asks it to raise its window,
// and ends. The socket lives exactly as long as the listening process: nothing is
// kept anywhere else, and a socket left behind by a crash (nobody answers on it) is
// removed by the next start, which then becomes the first.
#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>

class QLocalSocket;

namespace halvorn::app {

class SingleInstance : public QObject {
    Q_OBJECT

  public:
    // socketPath: defaultSocketPath() for the application; tests give their own.
    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);

    // halvorn.socket in Qt's per-user runtime folder ($XDG_RUNTIME_DIR).
    static QString defaultSocketPath();

    enum class Role {
        First,   // carry on; raiseRequested() reports later starts
        Second,  // another instance runs and was asked to raise its window
    };
    // Decides once per process. activationToken: the token the desktop gave this
    // start to bring a window forward (XDG_ACTIVATION_TOKEN), handed to the running
    // instance, whose own request would be refused as focus stealing. When the socket
    // cannot be made (no runtime folder, say), the answer is First without listening:
    // better two windows than none.
    Role claim(const QByteArray& activationToken = {});

    bool isListening() const { return server_.isListening(); }

  signals:
    // activationToken: empty when the later start had none.
    void raiseRequested(const QByteArray& activationToken);

  private:
    bool askRunningInstanceToRaise(const QByteArray& activationToken);
    void readRequest(QLocalSocket* socket);

    QString socketPath_;
    QLocalServer server_;
};

}  // namespace halvorn::app
