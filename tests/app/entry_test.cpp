// The desktop application's entry as a user meets it: the real `halvorn` binary's
// command line, and one instance per user (the first listens, a second start asks it
// to raise its window and ends).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "app/app_setup.h"
#include "app/single_instance.h"
#include "halvorn_version.h"

namespace halvorn::app {
namespace {

// Checks the desktop application from outside and at its single-instance class. The command-line
// cases run the built binary to its end through runApp and compare the exit status and both output
// streams. The instance cases meet on one socket path inside a temporary runtime directory: the
// binary is pointed there by its environment, while a SingleInstance in the test process gets the
// path directly. A first claim must come before a second start, and signals from an instance in
// this process arrive once the test waits and so runs the event loop.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the application with `environment` on top of a display-less one.
Outcome runApp(const QStringList& args, const QProcessEnvironment& environment = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The test run may itself have a display or a platform plugin set. Without this removal the
    // child would inherit them, and a case meant to work with no display would prove nothing.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    // Applied after the removal, so a caller can put QT_QPA_PLATFORM back, as offscreenIn does.
    for (const QString& key : environment.keys()) env.insert(key, environment.value(key));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(HALVORN_APP_PATH), args);
    EXPECT_TRUE(process.waitForFinished(30000)) << args.join(' ').toStdString();
    // A crash becomes -1, which matches none of the exit codes the tests expect, so it can't pass
    // for a normal end.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

// Holds just the variables to lay over another environment; an empty token adds none. The runtime
// directory decides where the application puts its socket, so tests sharing one directory share
// one instance.
QProcessEnvironment offscreenIn(const QTemporaryDir& runtimeDir, const QString& token = {}) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    if (!token.isEmpty()) env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), token);
    return env;
}

TEST(InitialWindowSize, FitsTheAvailableAreaWithinTheMinimum) {
    // The expected sizes follow from 16 pixels off the width and 48 off the height, capped at 430
    // x 932 and then raised to at least 360 x 560. For 400 x 700 that gives 384 x 652; for 320 x
    // 480 it gives 304 x 432, which the minimum lifts to 360 x 560. A null rectangle gets the full
    // portrait, not the minimum.
    const struct {
        QRect available;
        QSize expected;
    } cases[] = {
        {QRect(0, 0, 1920, 1050), QSize(430, 932)},  // room to spare: the phone portrait
        {QRect(0, 0, 1600, 900), QSize(430, 852)},   // 900 px high: the composer stays on it
        {QRect(0, 28, 1280, 772), QSize(430, 724)},  // a top panel takes its share
        {QRect(0, 0, 400, 700), QSize(384, 652)},    // narrower than the portrait
        {QRect(0, 0, 320, 480), QSize(360, 560)},    // smaller than the minimum
        {QRect(), QSize(430, 932)},                  // no screen known
    };
    for (const auto& c : cases)
        EXPECT_EQ(halvorn::app::initialWindowSize(c.available), c.expected)
            << c.available.width() << "x" << c.available.height();
}

TEST(AppCommandLine, HelpVersionAndUsageErrorsNeedNoDisplay) {
    const QString version = QStringLiteral("halvorn %1\n").arg(QLatin1String(projectVersion));
    const struct {
        QStringList args;
        int exitCode;
        QString outStart;  // the start of standard output
        QString errStart;  // the start of standard error
    } cases[] = {
        {{QStringLiteral("--help")}, 0, QStringLiteral("Usage: "), {}},
        {{QStringLiteral("-h")}, 0, QStringLiteral("Usage: "), {}},
        {{QStringLiteral("--version")}, 0, version, {}},
        {{QStringLiteral("-v")}, 0, version, {}},
        // Qt's own options still reach QGuiApplication.
        {{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--version")},
         0,
         version,
         {}},
        {{QStringLiteral("--bogus")},
         2,
         {},
         QStringLiteral("halvorn: Unknown option 'bogus'.\nUsage: ")},
        {{QStringLiteral("-x")}, 2, {}, QStringLiteral("halvorn: Unknown option 'x'.\nUsage: ")},
        {{QStringLiteral("stray")},
         2,
         {},
         QStringLiteral("halvorn: Unexpected argument 'stray'.\nUsage: ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome run = runApp(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // Every string starts with the empty one, so a prefix check would accept any output here.
        // An empty expectation means the stream must be silent.
        if (c.outStart.isEmpty()) {
            EXPECT_EQ(run.out, QString());
        } else {
            EXPECT_TRUE(run.out.startsWith(c.outStart)) << run.out.toStdString();
        }
        if (c.errStart.isEmpty()) {
            EXPECT_EQ(run.err, QString());
        } else {
            EXPECT_TRUE(run.err.startsWith(c.errStart)) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(QStringLiteral("--version"))) << "the usage follows";
        }
    }
}

TEST(SingleInstance, ASecondStartAsksTheFirstToRaiseAndEndsWithStatusZero) {
    const QTemporaryDir runtimeDir;
    SingleInstance first(runtimeDir.filePath(QStringLiteral("halvorn.socket")));
    ASSERT_EQ(first.claim(), SingleInstance::Role::First);
    // Attached before the second start, since a spy records only what is emitted after its
    // creation.
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);

    const Outcome second = runApp({}, offscreenIn(runtimeDir, QStringLiteral("launcher-token_1")));

    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(second.out, QString());
    // The request may still be waiting in the socket when runApp returns, and wait() runs the
    // event loop that delivers it. The count is tested first because wait() looks for a new
    // emission and would time out on one already recorded.
    ASSERT_TRUE(raised.count() == 1 || raised.wait(5000));
    EXPECT_EQ(raised.count(), 1);
    EXPECT_EQ(raised.first().first().toByteArray(), QByteArray("launcher-token_1"));
}

TEST(SingleInstance, TwoStartsOfTheApplicationLeaveOneRunning) {
    const QTemporaryDir runtimeDir;
    const QString socketPath = runtimeDir.filePath(QStringLiteral("halvorn.socket"));
    QProcess first;
    // setProcessEnvironment replaces the child's whole environment, so the overlay is merged into
    // a copy of the system's.
    first.setProcessEnvironment([&] {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(offscreenIn(runtimeDir));
        return env;
    }());
    first.start(QStringLiteral(HALVORN_APP_PATH));
    ASSERT_TRUE(first.waitForStarted());
    // The first listens once it has decided it is the first.
    for (int i = 0; i < 300 && !QFile::exists(socketPath); ++i) QTest::qWait(50);
    // The polling above gives up after 300 rounds of 50 ms, about 15 seconds, and a failure then
    // shows what the application printed.
    ASSERT_TRUE(QFile::exists(socketPath)) << first.readAllStandardError().toStdString();

    const Outcome second = runApp({}, offscreenIn(runtimeDir));

    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    // A killed process can't remove its socket file; that goes with the temporary directory.
    first.kill();
    first.waitForFinished();
}

// A socket file nobody listens on, as a crashed instance leaves behind.
void leaveDeadSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // Strictly less, so the zeroed array keeps at least one byte as the path's terminator.
    ASSERT_LT(static_cast<std::size_t>(name.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    // Binding creates the file, but without listen() a connection to it is refused. Closing the
    // descriptor doesn't remove the name.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(path));
}

TEST(SingleInstance, AStartBecomesTheFirstOverNothingOrADeadSocketAndTheSocketGoesWithIt) {
    for (const bool crashedBefore : {false, true}) {
        SCOPED_TRACE(crashedBefore ? "a dead socket at the path" : "nothing at the path");
        const QTemporaryDir runtimeDir;
        const QString socketPath = runtimeDir.filePath(QStringLiteral("halvorn.socket"));
        if (crashedBefore) leaveDeadSocket(socketPath);

        // Held by pointer so that the test can destroy it midway and look at what stays on disk.
        auto first = std::make_unique<SingleInstance>(socketPath);
        ASSERT_EQ(first->claim(), SingleInstance::Role::First);
        EXPECT_TRUE(first->isListening());
        QSignalSpy raised(first.get(), &SingleInstance::raiseRequested);

        SingleInstance second(socketPath);
        EXPECT_EQ(second.claim(), SingleInstance::Role::Second);
        EXPECT_FALSE(second.isListening());
        EXPECT_TRUE(raised.wait(5000));

        first.reset();
        // Checked by path because the listing below omits sockets unless QDir::System is given;
        // the listing catches other files left beside it.
        EXPECT_FALSE(QFile::exists(socketPath));
        EXPECT_EQ(QDir(runtimeDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList());
    }
}

TEST(SingleInstance, OnlyAWellFormedRequestRaises) {
    const QTemporaryDir runtimeDir;
    const QString socketPath = runtimeDir.filePath(QStringLiteral("halvorn.socket"));
    SingleInstance first(socketPath);
    ASSERT_EQ(first.claim(), SingleInstance::Role::First);
    const struct {
        QByteArray request;
        bool raises;
        QByteArray token;
    } cases[] = {
        {"raise\n", true, ""},
        {"raise wayland-token:42\n", true, "wayland-token:42"},
        {"raise two words\n", false, ""},
        {"raise bad\x01token\n", false, ""},
        {"quit\n", false, ""},
        {"raise", false, ""},  // no end of line before the peer leaves
        {QByteArray(4096, 'r') + '\n', false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.left(40).toStdString());
        // A new spy for each case, so that signals from earlier requests don't count.
        QSignalSpy raised(&first, &SingleInstance::raiseRequested);
        QLocalSocket client;
        client.connectToServer(socketPath);
        ASSERT_TRUE(client.waitForConnected(5000));
        client.write(c.request);
        ASSERT_TRUE(client.waitForBytesWritten(5000));
        client.disconnectFromServer();
        // Long enough for the server to read and drop the connection.
        if (c.raises) {
            ASSERT_TRUE(raised.wait(5000));
            EXPECT_EQ(raised.first().first().toByteArray(), c.token);
        } else {
            // Waiting is needed even though nothing should come: it runs the event loop in which
            // the server reads the request. Each refused case spends the full 300 ms.
            EXPECT_FALSE(raised.wait(300));
        }
    }
}

}  // namespace
}  // namespace halvorn::app
