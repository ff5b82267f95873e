/*
 * Shows a file dialog through the portal and reports the outcome as one of three signals. The
 * setters only store the dialog's settings; open() gathers them into one request, and the busy
 * flag stays set from then until the answer arrives. The bus is picked in the constructor, so
 * setPortalBus() affects only choosers made after it.
 */
#include "app/file_chooser.h"

#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformtheme.h>

#include <optional>

#include "platform/qt/portal_file_chooser.h"

namespace halvorn::app {

namespace {

// Empty until setPortalBus() is called, and the constructor then takes the session bus. Being
// local to the function, it is built on first use.
std::optional<QDBusConnection>& portalBus() {
    static std::optional<QDBusConnection> bus;
    return bus;
}

}  // namespace

FileChooser::FileChooser(QObject* parent)
    : QObject(parent),
      portal_(std::make_unique<PortalFileChooser>(portalBus() ? *portalBus()
                                                              : QDBusConnection::sessionBus())) {}

FileChooser::~FileChooser() = default;

void FileChooser::setPortalBus(const QDBusConnection& bus) {
    portalBus() = bus;
}

bool FileChooser::nativeDialogAvailable() {
    const QPlatformTheme* theme = QGuiApplicationPrivate::platformTheme();
    // Without a platform theme the answer is false.
    return theme && theme->usePlatformNativeDialog(QPlatformTheme::FileDialog);
}

void FileChooser::setMode(Mode mode) {
    if (mode_ == mode) return;
    mode_ = mode;
    emit changed();
}

void FileChooser::setTitle(const QString& title) {
    if (title_ == title) return;
    title_ = title;
    emit changed();
}

void FileChooser::setNameFilters(const QStringList& filters) {
    if (nameFilters_ == filters) return;
    nameFilters_ = filters;
    emit changed();
}

void FileChooser::setAcceptLabel(const QString& label) {
    if (acceptLabel_ == label) return;
    acceptLabel_ = label;
    emit changed();
}

void FileChooser::setCurrentName(const QString& name) {
    if (currentName_ == name) return;
    currentName_ = name;
    emit changed();
}

void FileChooser::setParentWindow(QWindow* window) {
    if (parentWindow_ == window) return;
    parentWindow_ = window;
    emit changed();
}

void FileChooser::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    emit busyChanged();
}

void FileChooser::open() {
    PortalFileChooser::Request request;
    // Any mode other than SaveFile asks for an open dialog.
    request.mode =
        mode_ == SaveFile ? PortalFileChooser::Mode::Save : PortalFileChooser::Mode::Open;
    request.parentWindow = PortalFileChooser::parentWindowId(parentWindow_);
    request.title = title_;
    request.acceptLabel = acceptLabel_;
    request.currentName = currentName_;
    for (const QString& filter : nameFilters_)
        request.filters.append(PortalFileFilter::fromNameFilter(filter));
    // Set before choose(), so that an answer delivered during that call still leaves the flag
    // cleared.
    setBusy(true);
    portal_->choose(request, [this](PortalFileChooser::Outcome outcome, const QList<QUrl>& files) {
        // Cleared before the outcome is signalled, so a handler can call open() again and its busy
        // state is kept.
        setBusy(false);
        switch (outcome) {
            case PortalFileChooser::Outcome::Chosen:
                // Only the first file is passed on, and constFirst() requires the list to hold at
                // least one.
                emit accepted(files.constFirst());
                break;
            case PortalFileChooser::Outcome::Cancelled:
                emit rejected();
                break;
            case PortalFileChooser::Outcome::Unavailable:
                emit fallbackRequested();
                break;
        }
    });
}

void FileChooser::cancel() {
    // Does nothing while no request is running. The busy flag is left alone here; the callback
    // given to choose() clears it.
    if (busy_) portal_->cancel();
}

}  // namespace halvorn::app
