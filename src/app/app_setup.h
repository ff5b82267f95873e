// What every host of the screens does the same way: the application itself, the
// Qt Quick tests and the snapshot tool.
#pragma once

#include <QRect>
#include <QSize>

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

// The first window's size: the phone-like portrait the screens are drawn for, made
// smaller where the screen's available area (without panels and docks) cannot hold
// it, with room left for the window's own title bar; never below the minimum.
QSize initialWindowSize(const QRect& availableGeometry);
inline constexpr QSize preferredWindowSize{430, 932};
inline constexpr QSize minimumWindowSize{360, 560};
// What a window manager's frame and title bar usually take from the available area.
inline constexpr QSize windowFrameAllowance{16, 48};

inline constexpr const char* mainQmlUrl = "qrc:/qt/qml/Halvorn/Main.qml";

}  // namespace halvorn::app
