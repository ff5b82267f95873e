// The desktop's own file chooser through the XDG desktop portal
// (org.freedesktop.portal.FileChooser on the session bus).
//
// A request goes out as OpenFile or SaveFile with a handle token of ours, so the
// Request object's path is known before the call returns and its Response signal
// cannot slip past us; a portal that answers with another handle is followed there.
// Nothing waits on the bus: the call and the answer arrive through the event loop.
//
// The outcome is one of three: files were chosen, the user cancelled, or the portal
// could not show a chooser (no session bus, no portal, no FileChooser backend, or an
// interaction that ended some other way). Only the last calls for another dialog.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class QWindow;

namespace halvorn {

// One entry of the chooser's filter list: a name and its glob patterns.
struct PortalFileFilter {
    QString name;
    QStringList globs;

    friend bool operator==(const PortalFileFilter&, const PortalFileFilter&) = default;

    // "Images (*.jpg *.png)" → {"Images", {"*.jpg", "*.png"}}; a filter without
    // parentheses is its own name and its patterns.
    static PortalFileFilter fromNameFilter(const QString& nameFilter);
};

// The portal's (sa(us)): glob rules are kind 0, MIME types kind 1 (read, never sent).
QDBusArgument& operator<<(QDBusArgument& argument, const PortalFileFilter& filter);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalFileFilter& filter);

class PortalFileChooser final : public QObject {
    Q_OBJECT

  public:
    enum class Mode { Open, Save };
    enum class Outcome { Chosen, Cancelled, Unavailable };

    struct Request {
        Mode mode = Mode::Open;
        // The window the chooser belongs to, as the portal names it ("x11:1a00004"),
        // or empty.
        QString parentWindow;
        QString title;
        QString acceptLabel;
        QList<PortalFileFilter> filters;  // the first is the one selected
        QString currentName;              // Save: the name suggested
    };
    using Reply = std::function<void(Outcome outcome, const QList<QUrl>& files)>;

    static const QString service;
    static const QString objectPath;
    static const QString interface;
    static const QString requestInterface;

    explicit PortalFileChooser(QDBusConnection bus = QDBusConnection::sessionBus(),
                               QObject* parent = nullptr);
    ~PortalFileChooser() override;

    // One chooser at a time: a new request closes the open one, answered Cancelled.
    // The reply always comes later, through the event loop, never inside this call.
    void choose(const Request& request, Reply reply);
    // Closes the open chooser; its reply answers Cancelled.
    void cancel();
    bool busy() const { return static_cast<bool>(reply_); }

    // How the portal names `window` as a parent: "x11:<hex id>" under X11, else empty
    // (a Wayland surface needs an exported handle, which Qt 6.4 cannot give).
    static QString parentWindowId(const QWindow* window);

  private slots:
    void onResponse(uint response, const QVariantMap& results);

  private:
    void listen(const QString& path);
    void stopListening();
    void closeRequest(const QString& path);
    void finish(Outcome outcome, const QList<QUrl>& files = {});
    void finishLater(Outcome outcome);

    QDBusConnection bus_;
    Reply reply_;
    quint64 serial_ = 0;  // counts requests, so late answers of an ended one are dropped
    QString listeningPath_;
    bool handleKnown_ = false;
};

}  // namespace halvorn

Q_DECLARE_METATYPE(halvorn::PortalFileFilter)
Q_DECLARE_METATYPE(QList<halvorn::PortalFileFilter>)
