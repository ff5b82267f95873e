#include "app/app_setup.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include "qr/qr_image_provider.h"

namespace halvorn::app {

namespace {

void ensureFamily(const QString& family, const QStringList& files) {
    if (QFontDatabase::families().contains(family)) return;
    for (const QString& file : files) {
        if (QFile::exists(file) && QFontDatabase::addApplicationFont(file) >= 0) return;
    }
}

}  // namespace

void configureQuickDefaults() {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // The screens are compiled into the program; a cache of them under ~/.cache would
    // be a file written on our behalf, and a trace that the program ran.
    qputenv("QML_DISABLE_DISK_CACHE", "1");
}

void chooseRenderer() {
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") ||
        !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
        return;
    const QStringList devices =
        QDir(QStringLiteral("/dev/dri"))
            .entryList({QStringLiteral("renderD*"), QStringLiteral("card*")}, QDir::System);
    if (devices.isEmpty()) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void registerFonts() {
    ensureFamily(
        QStringLiteral("Material Icons"),
        {QStringLiteral(
            "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf")});
    ensureFamily(QStringLiteral("Inter"),
                 {QStringLiteral("/usr/share/fonts/opentype/inter/Inter-Regular.otf"),
                  QStringLiteral("/usr/share/fonts/truetype/inter/Inter-Regular.ttf")});
    ensureFamily(QStringLiteral("Noto Color Emoji"),
                 {QStringLiteral("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf")});
    // Inter first, then the colour emoji font, so an emoji inside ordinary text is
    // drawn in colour rather than from a monochrome fallback.
    QFont font;
    font.setFamilies({QStringLiteral("Inter"), QStringLiteral("Noto Color Emoji")});
    font.setPixelSize(15);
    font.setStyleHint(QFont::SansSerif);
    QGuiApplication::setFont(font);
}

void prepareEngine(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Read by the identity and verification sheets' QR codes.
    engine.addImageProvider(QLatin1String(QrImageProvider::providerId), new QrImageProvider);
}

QSize initialWindowSize(const QRect& availableGeometry) {
    if (!availableGeometry.isValid()) return preferredWindowSize;
    const QSize room = availableGeometry.size() - windowFrameAllowance;
    return preferredWindowSize.boundedTo(room).expandedTo(minimumWindowSize);
}

}  // namespace halvorn::app
