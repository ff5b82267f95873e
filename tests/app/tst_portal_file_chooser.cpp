// The desktop portal's file chooser client against a fake portal on a private bus:
// what each request asks for, each way a chooser can end, and closing one still open.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>

#include "platform/qt/portal_file_chooser.h"
#include "private_session_bus.h"

using halvorn::PortalFileChooser;
using halvorn::PortalFileFilter;
using Outcome = PortalFileChooser::Outcome;
using Mode = PortalFileChooser::Mode;

// Drives the chooser client against a fake portal in the same process but on a bus connection of
// its own, so requests and answers pass through a real dbus-daemon. A test starts the fake, sets
// how it will answer, calls choose and spins the event loop until the callback has run. The fake
// records the calls and the closed handles for the test to compare afterwards. cleanup drops the
// fake and the connections after each test, so a test that needs a portal must call startPortal
// itself. The enums are metatypes so that they can be test data columns.
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(Mode)

namespace {

// The rest of a handle is appended straight to this, so the trailing slash must stay.
const QString kRequestRoot = QStringLiteral("/org/freedesktop/portal/desktop/request/");

// One call as it arrived. sender is the caller's unique bus name; handle is the path the fake
// returned, and the same text a Close on that request adds to closed.
struct PortalCall {
    QString method;
    QString parentWindow;
    QString title;
    QVariantMap options;
    QString sender;
    QString handle;
};

// A Request object, for the chooser's Close.
class FakeRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

  public:
    // Holds a reference to the portal's closed list, which must outlive it. The portal declares
    // closed before requests_, so the list is destroyed after the requests.
    FakeRequest(QStringList& closed, QString path) : closed_(closed), path_(std::move(path)) {}

  public slots:
    // Appends the path instead of setting a flag, so a test sees which request was closed and also
    // notices one closed twice.
    void Close() { closed_.append(path_); }

  private:
    QStringList& closed_;
    QString path_;
};

// QDBusContext supplies message(), from which request() learns who is calling. That is valid only
// while a call from the bus is being handled, so the slots cannot be called directly from a test.
class FakeFileChooserPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

  public:
    explicit FakeFileChooserPortal(QDBusConnection bus) : bus_(std::move(bus)) {}

    // How it answers the next request.
    bool answers = true;     // false: the chooser stays open until closed
    // The Response then comes from a path the client could not work out from its token, only learn
    // from the reply.
    bool ownHandle = false;  // an old portal: ignores the token
    // The first argument of the Response signal. The tests expect 0 with a file to mean Chosen, 0
    // without a file or 1 to mean Cancelled, and 2 to mean Unavailable.
    uint response = 0;
    // When empty, the results carry no "uris" entry at all, not an empty list.
    QStringList uris;

    QList<PortalCall> calls;
    QStringList closed;

  public slots:
    QDBusObjectPath OpenFile(const QString& parentWindow, const QString& title,
                             const QVariantMap& options) {
        return request(QStringLiteral("OpenFile"), parentWindow, title, options);
    }
    QDBusObjectPath SaveFile(const QString& parentWindow, const QString& title,
                             const QVariantMap& options) {
        return request(QStringLiteral("SaveFile"), parentWindow, title, options);
    }

  private:
    // Does the work of both slots: builds the handle, records the call, exports a Request there
    // and perhaps schedules the answer. The Request is registered before the handle is returned,
    // so a Close sent on receiving the reply finds its object.
    QDBusObjectPath request(const QString& method, const QString& parentWindow,
                            const QString& title, const QVariantMap& options) {
        // A unique name such as ":1.42" becomes the path element "1_42": the colon is cut off and
        // the dot, not allowed in an object path, is replaced. With the token "t7" the handle ends
        // in "request/1_42/t7".
        QString sender = message().service().mid(1);
        sender.replace(u'.', u'_');
        // calls.size() is read before this call is appended, so the portal's own handles run
        // "portal/own0", "portal/own1" and never repeat.
        const QString handle =
            ownHandle ? kRequestRoot + QStringLiteral("portal/own%1").arg(calls.size())
                      : kRequestRoot + sender + u'/' + options.value("handle_token").toString();
        calls.append({method, parentWindow, title, options, message().service(), handle});
        auto request = std::make_unique<FakeRequest>(closed, handle);
        // Registering does not pass ownership to the bus. requests_ keeps the object alive, still
        // answering at its path, until the portal is destroyed.
        bus_.registerObject(handle, request.get(), QDBusConnection::ExportAllSlots);
        requests_.push_back(std::move(request));
        // Tested once, as the call arrives: setting answers later does not wake an earlier
        // request, which aNewRequestEndsTheOpenOne relies on. The timer copies response and uris
        // for the same reason, and has this as its context, so a portal destroyed within the 10 ms
        // sends nothing.
        if (answers) {
            // After the reply, as a real portal answers once the user is done.
            QTimer::singleShot(10, this, [this, handle, response = response, uris = uris] {
                auto signal = QDBusMessage::createSignal(
                    handle, QStringLiteral("org.freedesktop.portal.Request"),
                    QStringLiteral("Response"));
                QVariantMap results;
                if (!uris.isEmpty()) results.insert(QStringLiteral("uris"), uris);
                signal << response << results;
                bus_.send(signal);
            });
        }
        return QDBusObjectPath(handle);
    }

    QDBusConnection bus_;
    std::vector<std::unique_ptr<FakeRequest>> requests_;
};

// What the callback received. Tests hold it in a std::optional, so that "not answered yet" differs
// from an answer without files.
struct Answer {
    Outcome outcome;
    QList<QUrl> files;
};

}  // namespace

class PortalFileChooserTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void nameFiltersBecomePortalFilters_data();
    void nameFiltersBecomePortalFilters();
    void filtersCrossTheBusIntact();
    void eachWayAChooserEnds_data();
    void eachWayAChooserEnds();
    void withoutAPortalTheChooserIsUnavailable();
    void cancelClosesTheOpenChooser();
    void aNewRequestEndsTheOpenOne();
    void destroyingTheClientClosesItsChooserSilently();

  private:
    void startPortal();
    QDBusConnection clientConnection();
    static std::optional<Answer> run(PortalFileChooser& chooser,
                                     const PortalFileChooser::Request& request);

    PrivateSessionBus bus_;
    // Never reset, as connectToBus returns the existing connection when a name is already in use.
    // Portal and client share the count, giving for example "fake-portal-1" and "client-2".
    int counter_ = 0;
    // Each connection opened by name, so that cleanup can close it. One left out would stay open
    // into later tests.
    QStringList connections_;
    std::unique_ptr<FakeFileChooserPortal> portal_;
};

void PortalFileChooserTest::initTestCase() {
    // A skip here skips the whole class, including the filter tests that need no bus.
    if (!bus_.start()) QSKIP("dbus-daemon is not available");
    QVERIFY(!bus_.address().isEmpty());
}

void PortalFileChooserTest::cleanupTestCase() {
    bus_.stop();
}

// Runs after each test function and each data row. The portal goes first, while its connection is
// still open. Unregistering the service matters only for the fake's connection, since clients
// never own that name; it leaves the bus without a portal for the next test.
void PortalFileChooserTest::cleanup() {
    portal_.reset();
    for (const QString& name : std::as_const(connections_)) {
        QDBusConnection(name).unregisterService(PortalFileChooser::service);
        QDBusConnection::disconnectFromBus(name);
    }
    connections_.clear();
}

void PortalFileChooserTest::startPortal() {
    const QString name = QStringLiteral("fake-portal-%1").arg(++counter_);
    QDBusConnection connection = QDBusConnection::connectToBus(bus_.address(), name);
    QVERIFY(connection.isConnected());
    connections_.append(name);
    portal_ = std::make_unique<FakeFileChooserPortal>(connection);
    // The object is registered before the service name, so a client that can see the name also
    // finds the object behind it.
    QVERIFY(connection.registerObject(PortalFileChooser::objectPath, portal_.get(),
                                      QDBusConnection::ExportAllSlots));
    QVERIFY(connection.registerService(PortalFileChooser::service));
}

QDBusConnection PortalFileChooserTest::clientConnection() {
    const QString name = QStringLiteral("client-%1").arg(++counter_);
    connections_.append(name);
    return QDBusConnection::connectToBus(bus_.address(), name);
}

// Sends one request and waits for its answer. Returns nullopt if none comes within 5 seconds, and
// an outcome of -1, equal to no expected one, if the callback ran before choose returned.
std::optional<Answer> PortalFileChooserTest::run(PortalFileChooser& chooser,
                                                 const PortalFileChooser::Request& request) {
    std::optional<Answer> answer;
    chooser.choose(request, [&](Outcome outcome, const QList<QUrl>& files) {
        answer = Answer{outcome, files};
    });
    // Never inside the call itself.
    if (answer) return Answer{Outcome(-1), {}};
    if (!QTest::qWaitFor([&] { return answer.has_value(); }, 5000)) return std::nullopt;
    return answer;
}

void PortalFileChooserTest::nameFiltersBecomePortalFilters_data() {
    QTest::addColumn<QString>("nameFilter");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("globs");
    QTest::newRow("several") << "Images (*.jpg *.jpeg *.png)"
                             << "Images" << QStringList{"*.jpg", "*.jpeg", "*.png"};
    QTest::newRow("one") << "Text files (*.txt)"
                         << "Text files" << QStringList{"*.txt"};
    QTest::newRow("everything") << "All files (*)"
                                << "All files" << QStringList{"*"};
    // Only the last parentheses hold patterns; earlier ones belong to the name.
    QTest::newRow("parentheses in the name") << "Photos (camera) (*.heic)"
                                             << "Photos (camera)" << QStringList{"*.heic"};
    // Without parentheses the whole text serves as the name and is also split at spaces into the
    // patterns.
    QTest::newRow("patterns only") << "*.txt *.md"
                                   << "*.txt *.md" << QStringList{"*.txt", "*.md"};
}

void PortalFileChooserTest::nameFiltersBecomePortalFilters() {
    QFETCH(QString, nameFilter);
    QFETCH(QString, name);
    QFETCH(QStringList, globs);
    const PortalFileFilter filter = PortalFileFilter::fromNameFilter(nameFilter);
    QCOMPARE(filter.name, name);
    QCOMPARE(filter.globs, globs);
}

void PortalFileChooserTest::filtersCrossTheBusIntact() {
    startPortal();
    PortalFileChooser chooser(clientConnection());
    portal_->uris = {QStringLiteral("file:///tmp/photo.png")};
    const QList<PortalFileFilter> filters{
        {QStringLiteral("Images"), {QStringLiteral("*.jpg"), QStringLiteral("*.png")}},
        {QStringLiteral("All files"), {QStringLiteral("*")}}};
    PortalFileChooser::Request request;
    request.filters = filters;
    QVERIFY(run(chooser, request));
    QCOMPARE(portal_->calls.size(), 1);
    const QVariantMap& options = portal_->calls.constFirst().options;
    // a(sa(us)) and (sa(us)), as the portal reads them.
    QCOMPARE(options.value("filters").value<QDBusArgument>().currentSignature(),
             QStringLiteral("a(sa(us))"));
    QCOMPARE(qdbus_cast<QList<PortalFileFilter>>(options.value("filters")), filters);
    // The request sets only filters, so the client itself has to preselect the first.
    QCOMPARE(qdbus_cast<PortalFileFilter>(options.value("current_filter")), filters.first());
}

void PortalFileChooserTest::eachWayAChooserEnds_data() {
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<uint>("response");
    QTest::addColumn<QStringList>("uris");
    QTest::addColumn<bool>("ownHandle");
    QTest::addColumn<Outcome>("outcome");

    const QStringList photo{QStringLiteral("file:///home/user/Pictures/cat.png")};
    const QStringList bundle{QStringLiteral("file:///home/user/contact.txt")};
    QTest::newRow("a photo chosen") << Mode::Open << 0u << photo << false << Outcome::Chosen;
    QTest::newRow("a place to save chosen")
        << Mode::Save << 0u << bundle << false << Outcome::Chosen;
    QTest::newRow("cancelled") << Mode::Open << 1u << QStringList() << false << Outcome::Cancelled;
    QTest::newRow("save cancelled")
        << Mode::Save << 1u << QStringList() << false << Outcome::Cancelled;
    QTest::newRow("ended some other way")
        << Mode::Open << 2u << QStringList() << false << Outcome::Unavailable;
    // Response 0 alone is not enough for Chosen: without a file there is nothing to hand on, so
    // the client reports Cancelled.
    QTest::newRow("success naming no file")
        << Mode::Save << 0u << QStringList() << false << Outcome::Cancelled;
    QTest::newRow("an older portal's own handle")
        << Mode::Open << 0u << photo << true << Outcome::Chosen;
}

void PortalFileChooserTest::eachWayAChooserEnds() {
    QFETCH(Mode, mode);
    QFETCH(uint, response);
    QFETCH(QStringList, uris);
    QFETCH(bool, ownHandle);
    QFETCH(Outcome, outcome);

    startPortal();
    portal_->response = response;
    portal_->uris = uris;
    portal_->ownHandle = ownHandle;
    QDBusConnection client = clientConnection();
    PortalFileChooser chooser(client);

    PortalFileChooser::Request request;
    request.mode = mode;
    request.parentWindow = QStringLiteral("x11:1a00004");
    request.title = QStringLiteral("Share Bundle");
    request.acceptLabel = mode == Mode::Save ? QStringLiteral("Save") : QString();
    // Set in both modes on purpose, so the check below that an open request has no current_name
    // proves the client left it out.
    request.currentName = QStringLiteral("contact.txt");
    const auto answer = run(chooser, request);
    QVERIFY(answer);
    QCOMPARE(answer->outcome, outcome);
    QList<QUrl> expected;
    if (outcome == Outcome::Chosen)
        for (const QString& uri : uris) expected.append(QUrl(uri));
    QCOMPARE(answer->files, expected);
    QVERIFY(!chooser.busy());

    // What the portal was asked.
    QCOMPARE(portal_->calls.size(), 1);
    const PortalCall& call = portal_->calls.constFirst();
    QCOMPARE(call.method, mode == Mode::Save ? "SaveFile" : "OpenFile");
    // The sender must be the connection passed in, not some other one such as the default session
    // bus.
    QCOMPARE(call.sender, client.baseService());
    QCOMPARE(call.parentWindow, request.parentWindow);
    QCOMPARE(call.title, request.title);
    QCOMPARE(call.options.value("modal").toBool(), true);
    const QString token = call.options.value("handle_token").toString();
    QVERIFY(!token.isEmpty());
    // The token becomes an element of the handle's object path, where only these characters are
    // allowed.
    QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9_]+$")).match(token).hasMatch(),
             qPrintable(token));
    if (mode == Mode::Save) {
        QCOMPARE(call.options.value("current_name").toString(), request.currentName);
        QCOMPARE(call.options.value("accept_label").toString(), QStringLiteral("Save"));
    } else {
        QVERIFY(!call.options.contains("current_name"));
        QCOMPARE(call.options.value("multiple").toBool(), false);
    }
    // A chooser that ended by its own Response must not be closed as well.
    QVERIFY(portal_->closed.isEmpty());
}

void PortalFileChooserTest::withoutAPortalTheChooserIsUnavailable() {
    // A bus without the portal.
    PortalFileChooser onBus(clientConnection());
    auto answer = run(onBus, {});
    QVERIFY(answer);
    QCOMPARE(answer->outcome, Outcome::Unavailable);

    // No bus at all.
    PortalFileChooser offBus(QDBusConnection(QStringLiteral("never-connected")));
    answer = run(offBus, {});
    QVERIFY(answer);
    QCOMPARE(answer->outcome, Outcome::Unavailable);
}

void PortalFileChooserTest::cancelClosesTheOpenChooser() {
    startPortal();
    portal_->answers = false;
    PortalFileChooser chooser(clientConnection());
    std::optional<Answer> answer;
    chooser.choose({}, [&](Outcome outcome, const QList<QUrl>& files) {
        answer = Answer{outcome, files};
    });
    QTRY_COMPARE(portal_->calls.size(), 1);
    QTest::qWait(50);  // the handle's reply on its way back
    chooser.cancel();
    // No event loop runs between cancel and this check, so cancel must call the callback itself.
    // The Close crosses the bus and has to be waited for.
    QVERIFY(answer);
    QCOMPARE(answer->outcome, Outcome::Cancelled);
    QTRY_COMPARE(portal_->closed, QStringList{portal_->calls.constFirst().handle});
}

void PortalFileChooserTest::aNewRequestEndsTheOpenOne() {
    startPortal();
    portal_->answers = false;
    PortalFileChooser chooser(clientConnection());
    std::optional<Answer> first;
    chooser.choose({}, [&](Outcome outcome, const QList<QUrl>& files) {
        first = Answer{outcome, files};
    });
    // Waits only until the portal has the call, not for the reply with the handle, so the next
    // request may start before the client knows what to close.
    QTRY_COMPARE(portal_->calls.size(), 1);

    portal_->answers = true;
    portal_->uris = {QStringLiteral("file:///tmp/b.png")};
    const auto second = run(chooser, {});
    QVERIFY(first);
    QCOMPARE(first->outcome, Outcome::Cancelled);
    QVERIFY(second);
    QCOMPARE(second->outcome, Outcome::Chosen);
    QCOMPARE(second->files, QList<QUrl>{QUrl(QStringLiteral("file:///tmp/b.png"))});
    // The first chooser was closed, wherever its handle's reply stood.
    QTRY_COMPARE(portal_->closed, QStringList{portal_->calls.constFirst().handle});
}

void PortalFileChooserTest::destroyingTheClientClosesItsChooserSilently() {
    startPortal();
    portal_->answers = false;
    // Declared outside the block because the callback refers to it and must still find it while
    // the chooser is being destroyed.
    bool answered = false;
    {
        PortalFileChooser chooser(clientConnection());
        chooser.choose({}, [&](Outcome, const QList<QUrl>&) { answered = true; });
        QTRY_COMPARE(portal_->calls.size(), 1);
        QTest::qWait(50);
    }
    QTRY_COMPARE(portal_->closed, QStringList{portal_->calls.constFirst().handle});
    // Checked after the wait for Close, which ran the event loop and so gave a late callback its
    // chance to show.
    QVERIFY(!answered);
}

QTEST_MAIN(PortalFileChooserTest)
#include "tst_portal_file_chooser.moc"
