/*
 * Passes application state changes on to the bridge as a blur flag, dropping repeats.
 */
#include "app/scene_phase_watcher.h"

#include <QGuiApplication>

#include "app/messenger_bridge.h"

namespace halvorn::app {

ScenePhaseWatcher::ScenePhaseWatcher(MessengerBridge* bridge, bool follow, QObject* parent)
    : QObject(parent), bridge_(bridge) {
    if (follow && qGuiApp)
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                &ScenePhaseWatcher::apply);
}

void ScenePhaseWatcher::apply(Qt::ApplicationState state) {
    // last_ starts empty, so a first state is forwarded even when it is Active.
    if (last_ == state || !bridge_) return;
    last_ = state;
    bridge_->setScenePrivacyBlur(state != Qt::ApplicationActive);
}

}  // namespace halvorn::app
