/*
 * Asks the desktop portal over D-Bus for a file chooser and reports the outcome through a
 * callback. choose() predicts the Request path, subscribes to its Response signal and then sends
 * the call. The answer to that call confirms or replaces the path, and onResponse() turns the
 * signal into an outcome. These endings meet in finish(), which resets the shared state before it
 * runs the callback. A stored reply_ is what makes the chooser busy, while serial_ separates the
 * current request from ended ones.
 */
#include "platform/qt/portal_file_chooser.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTimer>
#include <QWindow>

#include <utility>

namespace halvorn::portal_detail {

// One (us) rule of a filter.
struct FilterRule {
    uint kind = 0;  // 0 glob, 1 MIME type
    QString pattern;
};

// Writes kind before pattern; operator>> must read them in the same order, because D-Bus
// structures carry no field names.
QDBusArgument& operator<<(QDBusArgument& argument, const FilterRule& rule) {
    argument.beginStructure();
    argument << rule.kind << rule.pattern;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, FilterRule& rule) {
    argument.beginStructure();
    argument >> rule.kind >> rule.pattern;
    argument.endStructure();
    return argument;
}

}  // namespace halvorn::portal_detail

Q_DECLARE_METATYPE(halvorn::portal_detail::FilterRule)

namespace halvorn {

using portal_detail::FilterRule;

const QString PortalFileChooser::service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalFileChooser::objectPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString PortalFileChooser::interface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString PortalFileChooser::requestInterface =
    QStringLiteral("org.freedesktop.portal.Request");

namespace {

// The user may take as long as they like; only a portal that never answers the call
// itself is given up on.
constexpr int kCallTimeoutMs = 30'000;

// QtDBus can marshal these types only once they are registered, so the constructor calls this
// before a request can be built. The static local makes repeated calls free.
void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<FilterRule>();
        qDBusRegisterMetaType<QList<FilterRule>>();
        qDBusRegisterMetaType<PortalFileFilter>();
        qDBusRegisterMetaType<QList<PortalFileFilter>>();
        return true;
    }();
    Q_UNUSED(registered);
}

}  // namespace

// Splits at the last pair of parentheses, so "Raw (new) (*.dng *.nef)" gives the name "Raw (new)"
// and two globs. If the last ")" does not follow the last "(", the whole string serves as both
// name and patterns.
PortalFileFilter PortalFileFilter::fromNameFilter(const QString& nameFilter) {
    PortalFileFilter filter;
    const qsizetype open = nameFilter.lastIndexOf(u'(');
    const qsizetype close = nameFilter.lastIndexOf(u')');
    const bool withPatterns = open >= 0 && close > open;
    filter.name = (withPatterns ? nameFilter.first(open) : nameFilter).trimmed();
    const QString patterns =
        withPatterns ? nameFilter.sliced(open + 1, close - open - 1) : nameFilter;
    filter.globs = patterns.split(u' ', Qt::SkipEmptyParts);
    // "(*.png)" has nothing before the parenthesis, so its name becomes "*.png".
    if (filter.name.isEmpty()) filter.name = patterns.trimmed();
    return filter;
}

QDBusArgument& operator<<(QDBusArgument& argument, const PortalFileFilter& filter) {
    argument.beginStructure();
    argument << filter.name;
    // The element type is passed explicitly so that the array has a signature even when globs is
    // empty.
    argument.beginArray(QMetaType::fromType<FilterRule>());
    for (const QString& glob : filter.globs) argument << FilterRule{0, glob};
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalFileFilter& filter) {
    // Start from empty, otherwise the globs read below would be appended to those already in the
    // caller's object.
    filter = {};
    argument.beginStructure();
    argument >> filter.name;
    argument.beginArray();
    while (!argument.atEnd()) {
        FilterRule rule;
        argument >> rule;
        // MIME rules still have to be read to advance the argument, but they are dropped here
        // because PortalFileFilter holds only globs.
        if (rule.kind == 0) filter.globs.append(rule.pattern);
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

PortalFileChooser::PortalFileChooser(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    registerTypes();
}

PortalFileChooser::~PortalFileChooser() {
    // Close a chooser still open; nobody is left to answer.
    reply_ = {};
    // With reply_ already emptied, this closes the request and unsubscribes without calling back
    // into the owner.
    cancel();
}

QString PortalFileChooser::parentWindowId(const QWindow* window) {
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb")) return {};
    // The id is written in hexadecimal without a 0x prefix: 27262980 becomes "x11:1a00004".
    return QStringLiteral("x11:") + QString::number(window->winId(), 16);
}

void PortalFileChooser::choose(const Request& request, Reply reply) {
    // The old request must end before reply_ is overwritten; otherwise finish() would hand its
    // Cancelled to the new callback.
    if (busy()) cancel();
    reply_ = std::move(reply);
    const quint64 serial = ++serial_;
    if (!bus_.isConnected() || bus_.baseService().isEmpty()) {
        // reply_ is already stored, so busy() stays true until the timer delivers the outcome.
        finishLater(Outcome::Unavailable);
        return;
    }

    // The portal makes the Request object's path from our unique name and the token.
    const QString token =
        QStringLiteral("halvorn%1_%2").arg(serial).arg(QRandomGenerator::global()->generate());
    // The unique name loses its leading colon and its dots become underscores: ":1.42" turns into
    // "1_42", giving a path that ends in "/request/1_42/<token>".
    QString sender = bus_.baseService().mid(1);
    sender.replace(u'.', u'_');
    listen(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));
    // The path is only a prediction until the portal answers, so cancel() must not yet send Close
    // to it.
    handleKnown_ = false;

    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("modal"), true);
    if (!request.acceptLabel.isEmpty())
        options.insert(QStringLiteral("accept_label"), request.acceptLabel);
    if (!request.filters.isEmpty()) {
        options.insert(QStringLiteral("filters"), QVariant::fromValue(request.filters));
        options.insert(QStringLiteral("current_filter"),
                       QVariant::fromValue(request.filters.constFirst()));
    }
    if (request.mode == Mode::Save) {
        if (!request.currentName.isEmpty())
            options.insert(QStringLiteral("current_name"), request.currentName);
    } else {
        options.insert(QStringLiteral("multiple"), false);
    }

    auto call = QDBusMessage::createMethodCall(
        service, objectPath, interface,
        request.mode == Mode::Save ? QStringLiteral("SaveFile") : QStringLiteral("OpenFile"));
    call << request.parentWindow << request.title << options;
    // The watcher is a child of this object and the connection uses it as context, so the lambda
    // cannot run after the chooser is destroyed.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, serial](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> handle = *done;
                // The serial differs after a cancel or a newer choose(). With the same serial,
                // busy() is false if the Response arrived before this answer and has already
                // finished the request.
                if (serial != serial_ || !busy()) {
                    // Cancelled before the portal answered: close what it opened.
                    if (!handle.isError()) closeRequest(handle.value().path());
                    return;
                }
                // Covers a timeout, a missing service and an answer that does not carry an object
                // path.
                if (handle.isError()) {
                    finish(Outcome::Unavailable);
                    return;
                }
                handleKnown_ = true;
                // An older portal ignores the token and names its own handle.
                if (handle.value().path() != listeningPath_) listen(handle.value().path());
            });
}

void PortalFileChooser::cancel() {
    // Must come before finish(), which clears both listeningPath_ and handleKnown_. If the portal
    // has not answered yet, the pending call's lambda closes the request instead.
    if (handleKnown_) closeRequest(listeningPath_);
    ++serial_;  // whatever still arrives for it is stale
    finish(Outcome::Cancelled);
}

void PortalFileChooser::closeRequest(const QString& path) {
    if (path.isEmpty() || !bus_.isConnected()) return;
    // Sent without waiting for a reply, so the event loop is not held up and a failed Close goes
    // unreported.
    bus_.call(
        QDBusMessage::createMethodCall(service, path, requestInterface, QStringLiteral("Close")),
        QDBus::NoBlock);
}

// Drops the previous subscription first, so at most one Request path is listened to, including
// when the portal's handle replaces the predicted one.
void PortalFileChooser::listen(const QString& path) {
    stopListening();
    listeningPath_ = path;
    bus_.connect(service, path, requestInterface, QStringLiteral("Response"), this,
                 SLOT(onResponse(uint, QVariantMap)));
}

void PortalFileChooser::stopListening() {
    if (listeningPath_.isEmpty()) return;
    // The arguments must match those in listen() exactly, or the signal stays connected.
    bus_.disconnect(service, listeningPath_, requestInterface, QStringLiteral("Response"), this,
                    SLOT(onResponse(uint, QVariantMap)));
    listeningPath_.clear();
}

// Maps the portal's code to an outcome: 0 is success, 1 is a cancel by the user, and other values,
// such as 2, become Unavailable. Unusable URIs are skipped, and a success that leaves no file
// counts as Cancelled.
void PortalFileChooser::onResponse(uint response, const QVariantMap& results) {
    if (!busy()) return;
    switch (response) {
        case 0: {
            QList<QUrl> files;
            for (const QString& uri : results.value(QStringLiteral("uris")).toStringList())
                if (const QUrl url(uri); url.isValid() && !url.isEmpty()) files.append(url);
            finish(files.isEmpty() ? Outcome::Cancelled : Outcome::Chosen, files);
            return;
        }
        case 1:
            finish(Outcome::Cancelled);
            return;
        default:
            finish(Outcome::Unavailable);
            return;
    }
}

// Ends the current request. reply_ is moved out before it is called, so busy() is already false
// inside the callback, which may therefore start a new choose(). Without a stored reply this only
// resets state, which makes cancel() harmless when idle.
void PortalFileChooser::finish(Outcome outcome, const QList<QUrl>& files) {
    stopListening();
    handleKnown_ = false;
    Reply reply = std::exchange(reply_, {});
    if (reply) reply(outcome, files);
}

void PortalFileChooser::finishLater(Outcome outcome) {
    const quint64 serial = serial_;
    QTimer::singleShot(0, this, [this, serial, outcome] {
        // If cancel() or another choose() ran in the meantime, the serial has moved on and this
        // outcome must not end the newer request.
        if (serial == serial_) finish(outcome);
    });
}

}  // namespace halvorn
