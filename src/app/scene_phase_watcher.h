// Forwards the application's state to the privacy blur. Qt reports a state change
// only when the state differs from the last one, so the state the application starts
// in is never forwarded: only the phases that follow it are.
#pragma once

#include <QObject>
#include <QPointer>
#include <optional>

namespace halvorn::app {

class MessengerBridge;

class ScenePhaseWatcher final : public QObject {
    Q_OBJECT

  public:
    // With `follow` set, listens to QGuiApplication's state; otherwise phases come
    // only through apply() (tests drive it that way).
    explicit ScenePhaseWatcher(MessengerBridge* bridge, bool follow = true,
                               QObject* parent = nullptr);

  public slots:
    // Active clears the scene blur; inactive, hidden and suspended raise it.
    void apply(Qt::ApplicationState state);

  private:
    QPointer<MessengerBridge> bridge_;
    std::optional<Qt::ApplicationState> last_;
};

}  // namespace halvorn::app
