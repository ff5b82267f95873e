// What every host of the screens does the same way: the application itself, the
// Qt Quick tests and the snapshot tool.
#pragma once

class QQmlEngine;

namespace halvorn::app {

// Before the QGuiApplication exists: the Basic controls style, and no QML disk cache.
void configureQuickDefaults();
// Before the first window: without a GPU (no DRI device) Qt's software scene graph,
// which draws this interface faster and in far less memory than OpenGL emulated on
// the CPU. A renderer chosen in the environment (QT_QUICK_BACKEND, QSG_RHI_BACKEND)
// is left alone.
void chooseRenderer();
// After it exists: Inter as the application font, and the icon and emoji fonts
// registered from their Debian locations when fontconfig does not already list them.
void registerFonts();
// The import path under which the screens' module is compiled in.
void prepareEngine(QQmlEngine& engine);

inline constexpr const char* mainQmlUrl = "qrc:/qt/qml/Halvorn/Main.qml";

}  // namespace halvorn::app
