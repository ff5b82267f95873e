// The controller is driven through its frame path, on a machine that may or may not
// have a camera: the camera environment is replaced throughout.
#include <gtest/gtest.h>

#include <QCameraDevice>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <memory>
#include <thread>

#include "crypto/pq_crypto_engine.h"
#include "scanner/qr_scanner_controller.h"
#include "scanner_test_frames.h"

namespace halvorn {
namespace {

using testing::cameraFrame;
using testing::codeImage;
using Permission = QRScannerController::Permission;

// An upper limit only: the waits return as soon as their condition holds, so a large value costs
// time only when a test fails.
constexpr int decodeTimeoutMs = 20000;

// A default-constructed QCameraDevice is null, which stands for a machine without a camera. The
// permission is captured by value because the lambda outlives this call. requestAccess stays
// empty, so a test that uses NotDetermined has to fill it in.
QRScannerController::CameraEnvironment noCamera(Permission permission = Permission::Granted) {
    return {
        .defaultVideoInput = [] { return QCameraDevice(); },
        .permission = [permission] { return permission; },
        .requestAccess = {},
    };
}

// A full HD frame with the code at one camera pixel per generated pixel: every fresh
// bundle reads back. (Shrunk below about 5 pixels a module and turned, roughly one
// bundle in two hundred does not, which is the decoder's limit, not the controller's.)
QImage frameOf(const QString& text, QrCode::Ecc level = QrCode::Ecc::M, int moduleSize = 6) {
    return cameraFrame(codeImage(text.toUtf8(), level, moduleSize), 1.0, 5, QSize(1920, 1080));
}

// Waits for the worker to hand its result back and that result to be handled.
bool settle(const QRScannerController& controller) {
    // qWaitFor runs the event loop while it waits. A plain sleep would block the thread on which
    // the result has to be handled, and isDecoding would stay true.
    return QTest::qWaitFor([&] { return !controller.isDecoding(); }, decodeTimeoutMs);
}

// The spy is declared after the controller it watches, so it is constructed later and destroyed
// first.
class QRScannerControllerTest : public ::testing::Test {
  protected:
    QRScannerController controller{noCamera()};
    QSignalSpy scanned{&controller, &QRScannerController::codeScanned};
};

TEST_F(QRScannerControllerTest, DeliversTheFullBundleOnceAndIgnoresLaterCodes) {
    const PQCryptoEngine engine;
    const QString bundle = QString::fromStdString(engine.exportContactBundle("Local Vault"));

    controller.processFrame(frameOf(bundle, QrCode::Ecc::L, 6));
    // Nothing is emitted inside processFrame itself: the signal comes once the event loop runs, so
    // waiting after the call cannot miss it.
    ASSERT_TRUE(scanned.wait(decodeTimeoutMs));
    ASSERT_EQ(scanned.count(), 1);
    EXPECT_EQ(scanned.at(0).at(0).toString(), bundle);
    EXPECT_TRUE(controller.didDeliverResult());

    controller.processFrame(frameOf(QStringLiteral("hvn1someoneelse")));
    // Checked straight after the call: the frame is turned away at once and no decode is started.
    // The settle and the event processing that follow give a stray second delivery the chance to
    // show itself.
    EXPECT_FALSE(controller.isDecoding());
    ASSERT_TRUE(settle(controller));
    QCoreApplication::processEvents();
    EXPECT_EQ(scanned.count(), 1);

    // A delivered controller stays delivered: starting it again opens nothing.
    controller.start();
    EXPECT_FALSE(controller.isActive());
    EXPECT_TRUE(controller.unavailableMessage().isEmpty());
    EXPECT_TRUE(controller.didDeliverResult());
}

TEST_F(QRScannerControllerTest, FrameArrivingWhileOneIsDecodedIsDropped) {
    controller.processFrame(frameOf(QStringLiteral("first frame")));
    // The busy state must be set before processFrame returns. The event loop does not run between
    // the two calls, so the second frame certainly meets a controller that is still busy.
    ASSERT_TRUE(controller.isDecoding());
    controller.processFrame(frameOf(QStringLiteral("second frame")));

    ASSERT_TRUE(scanned.wait(decodeTimeoutMs));
    ASSERT_TRUE(settle(controller));
    QCoreApplication::processEvents();
    // One delivery carrying the first text shows that the second frame neither replaced the one
    // under way nor was queued behind it.
    ASSERT_EQ(scanned.count(), 1);
    EXPECT_EQ(scanned.at(0).at(0).toString(), QStringLiteral("first frame"));
}

TEST_F(QRScannerControllerTest, UnreadableFrameDeliversNothingAndTheNextCodeArrivesUnchanged) {
    QImage empty(1280, 960, QImage::Format_RGB32);
    empty.fill(QColor(70, 70, 70));
    controller.processFrame(empty);
    // A failed decode must clear the busy state too; otherwise the next frame would be dropped and
    // the scanner would stay stuck.
    ASSERT_TRUE(settle(controller));
    EXPECT_EQ(scanned.count(), 0);
    EXPECT_FALSE(controller.didDeliverResult());

    // Not a contact bundle, with white space around it: passed on as it is.
    const QString text = QStringLiteral("  not a bundle\n\tGrüße 🔐  \n");
    controller.processFrame(frameOf(text));
    ASSERT_TRUE(scanned.wait(decodeTimeoutMs));
    EXPECT_EQ(scanned.at(0).at(0).toString(), text);
}

TEST_F(QRScannerControllerTest, StopDiscardsTheDecodeUnderWayAndLaterFrames) {
    QSignalSpy activeChanges(&controller, &QRScannerController::activeChanged);
    controller.processFrame(frameOf(QStringLiteral("hvn1late")));
    ASSERT_TRUE(controller.isDecoding());
    // Stopped while the worker still holds the frame. The worker may run to its end, but what it
    // found must be discarded when it comes back.
    controller.stop();
    ASSERT_TRUE(settle(controller));
    QCoreApplication::processEvents();
    EXPECT_EQ(scanned.count(), 0);

    // Stopping is final: later frames are refused at once, and start() neither activates the
    // camera nor reports one as unavailable, although the environment has none. The controller
    // still does not count as having delivered.
    controller.processFrame(frameOf(QStringLiteral("hvn1later")));
    EXPECT_FALSE(controller.isDecoding());
    controller.start();
    EXPECT_FALSE(controller.isActive());
    EXPECT_TRUE(controller.unavailableMessage().isEmpty());
    EXPECT_FALSE(controller.didDeliverResult());
}

TEST(QRScannerControllerLifetimeTest, DestroyedWhileDecodingIsHarmless) {
    auto controller = std::make_unique<QRScannerController>(noCamera());
    int deliveries = 0;
    QObject::connect(controller.get(), &QRScannerController::codeScanned, [&] { ++deliveries; });
    controller->processFrame(frameOf(QStringLiteral("hvn1gone")));
    // Destroyed first, with the decode possibly still running. Waiting for the thread pool and
    // then processing events lets a late result arrive with no controller left to receive it.
    controller.reset();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(deliveries, 0);
}

TEST(QRScannerControllerUnavailableTest, EachSituationShowsItsText) {
    struct Case {
        const char* name;
        QRScannerController::CameraEnvironment environment;
        QString expected;
    };
    // Builds an environment whose permission is still open and whose prompt gives the chosen
    // answer.
    const auto answering = [](bool granted) {
        auto environment = noCamera(Permission::NotDetermined);
        // The answer comes from another thread, as a system prompt's would.
        environment.requestAccess = [granted](std::function<void(bool)> answer) {
            // The callback and the answer are copied into the thread, because requestAccess
            // returns, and its parameter goes away, before a detached thread is done.
            std::thread([answer, granted] { answer(granted); }).detach();
        };
        return environment;
    };
    // A permission already denied and one refused at the prompt have different texts. A granted
    // request goes on to look for a camera and ends with the same text as the first case.
    const Case cases[] = {
        {"no camera device", noCamera(),
         QStringLiteral("No camera hardware detected (use a physical iPhone or paste a PQ Contact "
                        "Bundle).")},
        {"permission denied before opening", noCamera(Permission::Denied),
         QStringLiteral(
             "Camera permission is disabled. Enable Camera in iPhone Settings or paste a "
             "PQ ID / bundle.")},
        {"permission request refused", answering(false),
         QStringLiteral("Camera access was denied. Enable Camera in iPhone Settings or paste a PQ "
                        "ID / bundle directly.")},
        {"permission granted, then no camera", answering(true),
         QStringLiteral("No camera hardware detected (use a physical iPhone or paste a PQ Contact "
                        "Bundle).")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QRScannerController controller(c.environment);
        QSignalSpy changes(&controller, &QRScannerController::unavailableMessageChanged);
        controller.start();
        // The second start() must not add anything: exactly one change of the message is expected
        // below, also while a permission request is still open.
        controller.start();
        // The message may already be set inside start(), before any waiting begins. Testing the
        // count catches that, where the spy's own wait() would look only for a further signal.
        ASSERT_TRUE(QTest::qWaitFor([&] { return changes.count() > 0; }, 5000));
        QCoreApplication::processEvents();
        EXPECT_EQ(changes.count(), 1);
        EXPECT_EQ(controller.unavailableMessage(), c.expected);
        EXPECT_FALSE(controller.isActive());
    }
}

TEST(QRScannerControllerUnavailableTest, PermissionAnswerAfterTheSheetClosedIsIgnored) {
    // Holds the controller's callback so that the test decides when the prompt is answered. The
    // environment's lambda refers to this variable, so it is declared ahead of everything that
    // uses the lambda.
    std::function<void(bool)> pendingAnswer;
    auto environment = noCamera(Permission::NotDetermined);
    environment.requestAccess = [&](std::function<void(bool)> answer) { pendingAnswer = answer; };

    auto closed = std::make_unique<QRScannerController>(environment);
    closed->start();
    ASSERT_TRUE(pendingAnswer);
    closed.reset();
    // The callback outlives the controller that handed it out, so calling it now must not reach
    // into the destroyed object.
    pendingAnswer(false);
    QCoreApplication::processEvents();

    QRScannerController stopped(environment);
    QSignalSpy changes(&stopped, &QRScannerController::unavailableMessageChanged);
    // Asks again and replaces pendingAnswer with this controller's callback. Here the object is
    // still alive when the refusal comes, and having been stopped is what must keep the message
    // from appearing.
    stopped.start();
    stopped.stop();
    pendingAnswer(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(stopped.unavailableMessage().isEmpty());
}

TEST(QRScannerControllerUnavailableTest, CameraErrorsNameTheirReason) {
    // An ordinary error is passed on behind a fixed prefix. An error that reports a denied
    // permission gets the same text as a permission denied before opening, without the device
    // path.
    EXPECT_EQ(QRScannerController::unavailableTextForCameraError(
                  QStringLiteral("Camera is in use by another application")),
              QStringLiteral("Could not start camera: Camera is in use by another application"));
    EXPECT_EQ(QRScannerController::unavailableTextForCameraError(
                  QStringLiteral("Could not open device '/dev/video0': Permission denied")),
              QStringLiteral("Camera permission is disabled. Enable Camera in iPhone Settings or "
                             "paste a PQ ID / bundle."));
}

}  // namespace
}  // namespace halvorn
