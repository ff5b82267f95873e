/*
 * Runs a one-shot scan: start() settles the permission, configureSession() opens the camera, and
 * frames flow from the sink through handleFrame and processFrame to a decode on a worker thread,
 * whose outcome returns to handleDecoded. The flags started_, stopped_ and didDeliverResult_ are
 * never reset, so a controller serves one scan and a new scan needs a new controller. Delivery,
 * errors and stop() all release the camera through stopCapture().
 */
#include "scanner/qr_scanner_controller.h"

#include <QCamera>
#include <QCameraDevice>
#include <QCoreApplication>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QSignalBlocker>
#include <QVideoFrame>
#include <QtConcurrent/QtConcurrentRun>

#include <unistd.h>
#include <cerrno>

#include "scanner/qr_frame_decoder.h"

namespace halvorn {

const QString QRScannerController::permissionDisabledText = QStringLiteral(
    "Camera permission is disabled. Enable Camera in iPhone Settings or paste a PQ ID / bundle.");
const QString QRScannerController::permissionRefusedText = QStringLiteral(
    "Camera access was denied. Enable Camera in iPhone Settings or paste a PQ ID / bundle "
    "directly.");
const QString QRScannerController::noCameraText = QStringLiteral(
    "No camera hardware detected (use a physical iPhone or paste a PQ Contact Bundle).");
const QString QRScannerController::cameraStartFailedPrefix =
    QStringLiteral("Could not start camera: ");

namespace {

// Planar and semi-planar YUV frames start with a full-resolution 8-bit luma plane,
// which is all the decoder looks at; copying it is far cheaper than a colour
// conversion on the interface thread.
bool hasLeadingLumaPlane(QVideoFrameFormat::PixelFormat format) {
    switch (format) {
        case QVideoFrameFormat::Format_NV12:
        case QVideoFrameFormat::Format_NV21:
        case QVideoFrameFormat::Format_YUV420P:
        case QVideoFrameFormat::Format_YUV422P:
        case QVideoFrameFormat::Format_YV12:
        case QVideoFrameFormat::Format_Y8:
            return true;
        default:
            return false;
    }
}

QImage imageFromFrame(const QVideoFrame& frame) {
    // Mapping needs a non-const frame; this copy shares the same underlying buffer.
    QVideoFrame mapped(frame);
    if (!mapped.isValid()) return {};
    if (hasLeadingLumaPlane(mapped.pixelFormat()) && mapped.map(QVideoFrame::ReadOnly)) {
        // Wraps the mapped memory without copying it. The stride is passed because rows may be
        // padded beyond the width.
        const QImage luma(static_cast<const uchar*>(mapped.bits(0)), mapped.width(),
                          mapped.height(), mapped.bytesPerLine(0), QImage::Format_Grayscale8);
        // The deep copy must come before unmap(): the image goes to another thread and would
        // otherwise point at released memory.
        QImage owned = luma.copy();
        mapped.unmap();
        return owned;
    }
    // Also the fallback when mapping a luma format fails.
    return mapped.toImage();
}

QRScannerController::Permission systemPermission() {
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    // No camera counts as granted, so that configureSession() gets to report noCameraText instead
    // of a permission text.
    if (device.isNull()) return QRScannerController::Permission::Granted;
    // The GStreamer backend names a V4L2 camera by its device node.
    const QByteArray node = device.id();
    // Only EACCES means denied. Another failure, such as a node that has vanished, passes as
    // granted and is left for opening the camera to report.
    if (node.startsWith("/dev/") && ::access(node.constData(), R_OK | W_OK) != 0 && errno == EACCES)
        return QRScannerController::Permission::Denied;
    return QRScannerController::Permission::Granted;
}

}  // namespace

QRScannerController::CameraEnvironment QRScannerController::CameraEnvironment::system() {
    return CameraEnvironment{
        .defaultVideoInput = [] { return QMediaDevices::defaultVideoInput(); },
        .permission = systemPermission,
        .requestAccess = [](std::function<void(bool)> answer) { answer(true); },
    };
}

QRScannerController::QRScannerController(QObject* parent)
    : QRScannerController(CameraEnvironment::system(), parent) {}

QRScannerController::QRScannerController(CameraEnvironment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
    connect(&decodeWatcher_, &QFutureWatcherBase::finished, this,
            &QRScannerController::handleDecoded);
}

QRScannerController::~QRScannerController() {
    // Nobody should hear from a controller that is going away.
    const QSignalBlocker quiet(this);
    // A decode still running is not waited for; it works on its own QImage and touches no member
    // of the controller.
    stop();
}

// Picks the text by looking for known phrases anywhere in the description: "open: permission
// denied" gives the permission text, while "Device busy" gives "Could not start camera: Device
// busy".
QString QRScannerController::unavailableTextForCameraError(const QString& description) {
    if (description.contains(QLatin1String("Permission denied"), Qt::CaseInsensitive) ||
        description.contains(QLatin1String("not permitted"), Qt::CaseInsensitive))
        return permissionDisabledText;
    return cameraStartFailedPrefix + description;
}

void QRScannerController::setVideoSink(QVideoSink* sink) {
    if (videoSink_ == sink) return;
    videoSink_ = sink;
    // Without a camera there is no session to attach to; configureSession() picks up the stored
    // sink later.
    if (camera_) connectFrameSource();
    emit videoSinkChanged();
}

void QRScannerController::start() {
    if (started_ || stopped_ || didDeliverResult_) return;
    started_ = true;

    // An empty permission function counts as granted.
    const Permission permission =
        environment_.permission ? environment_.permission() : Permission::Granted;
    switch (permission) {
        case Permission::Granted:
            configureSession();
            return;
        case Permission::Denied:
            reportUnavailable(permissionDisabledText);
            return;
        case Permission::NotDetermined:
            if (!environment_.requestAccess) {
                configureSession();
                return;
            }
            // The answer may come from any thread and after this controller is gone;
            // the application object outlives both and carries it to this thread.
            environment_.requestAccess([self = QPointer<QRScannerController>(this)](bool granted) {
                // Queued even when the answer comes at once, so handleAccessAnswer never runs
                // inside start().
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, granted] {
                        if (self) self->handleAccessAnswer(granted);
                    },
                    Qt::QueuedConnection);
            });
            return;
    }
}

void QRScannerController::handleAccessAnswer(bool granted) {
    // Checked again because stop() may have been called while the question was open.
    if (stopped_ || didDeliverResult_) return;
    if (granted)
        configureSession();
    else
        reportUnavailable(permissionRefusedText);
}

void QRScannerController::configureSession() {
    const QCameraDevice device =
        environment_.defaultVideoInput ? environment_.defaultVideoInput() : QCameraDevice();
    if (device.isNull()) {
        reportUnavailable(noCameraText);
        return;
    }

    camera_ = new QCamera(device, this);
    // An error raised during construction precedes the connection below and would never arrive as
    // a signal, so it is read here.
    if (camera_->error() != QCamera::NoError) {
        // Fetched first, since stopCapture() sets camera_ to null.
        const QString text = unavailableTextForCameraError(camera_->errorString());
        stopCapture();
        reportUnavailable(text);
        return;
    }
    connect(camera_, &QCamera::errorOccurred, this,
            [this](QCamera::Error error, const QString& description) {
                if (error == QCamera::NoError) return;
                // Also disconnects this handler, so further errors from the same camera are not
                // heard.
                stopCapture();
                reportUnavailable(unavailableTextForCameraError(description));
            });

    session_ = new QMediaCaptureSession(this);
    session_->setCamera(camera_);
    // The sink is attached before the camera starts, so the first frames already have a receiver.
    connectFrameSource();
    camera_->start();
    emit activeChanged();
}

void QRScannerController::connectFrameSource() {
    QVideoSink* source = videoSink_.data();
    if (!source) {
        // Created once and kept, so switching back and forth between sinks reuses it.
        if (!ownSink_) ownSink_ = new QVideoSink(this);
        source = ownSink_;
    }
    // Connecting the same sink twice would call handleFrame twice for each frame.
    if (frameSource_ == source) return;
    if (frameSource_) disconnect(frameSource_, nullptr, this, nullptr);
    frameSource_ = source;
    session_->setVideoSink(source);
    connect(source, &QVideoSink::videoFrameChanged, this, &QRScannerController::handleFrame);
    // A VideoOutput may go before the sheet does; keep reading through our own sink.
    connect(source, &QObject::destroyed, this, [this, source] {
        // QPointers are cleared before destroyed is emitted, so frameSource_ normally reads null
        // here. If the dying sink was videoSink_, that is null too, and connectFrameSource() falls
        // back to ownSink_.
        if (frameSource_ == source || frameSource_.isNull()) {
            frameSource_ = nullptr;
            if (camera_) connectFrameSource();
        }
    });
}

void QRScannerController::handleFrame(const QVideoFrame& frame) {
    // Tested before the conversion as well as in processFrame, so a frame that will be dropped
    // costs no copy.
    if (!acceptsFrames()) return;
    processFrame(imageFromFrame(frame));
}

void QRScannerController::processFrame(const QImage& frame) {
    if (!acceptsFrames() || frame.isNull()) return;
    // Frames arriving during a decode are dropped, not queued, so the next decode gets a recent
    // one. With a frame every 33 ms and a 100 ms decode started at 0, those at 33, 66 and 99 are
    // dropped and the one at 132 is next.
    decodeInFlight_ = true;
    decodeWatcher_.setFuture(QtConcurrent::run(&QrFrameDecoder::decode, frame));
}

void QRScannerController::handleDecoded() {
    // Cleared before any return; otherwise one frame without a code would block all later ones.
    decodeInFlight_ = false;
    const QFuture<std::optional<QString>> future = decodeWatcher_.future();
    if (stopped_ || didDeliverResult_ || future.resultCount() == 0) return;
    const std::optional<QString> text = future.result();
    // Nothing readable in this frame: the camera keeps running and the next frame is tried.
    if (!text) return;

    // Set before the capture stops and signals go out, so a slot that calls start() or
    // processFrame() finds the scan already finished.
    didDeliverResult_ = true;
    stopCapture();
    emit didDeliverResultChanged();
    emit codeScanned(*text);
}

void QRScannerController::stop() {
    stopped_ = true;
    stopCapture();
}

// Releases camera and session but leaves stopped_ alone, since delivery and errors come through
// here too. Calling it again does nothing.
void QRScannerController::stopCapture() {
    const bool wasActive = camera_ != nullptr;
    if (frameSource_) disconnect(frameSource_, nullptr, this, nullptr);
    frameSource_ = nullptr;
    if (session_) {
        session_->setVideoSink(nullptr);
        session_->setCamera(nullptr);
        session_->deleteLater();
        session_ = nullptr;
    }
    if (camera_) {
        // Disconnected before stop(), so nothing the camera emits while shutting down reaches the
        // controller.
        disconnect(camera_, nullptr, this, nullptr);
        camera_->stop();
        camera_->deleteLater();
        camera_ = nullptr;
    }
    // Emitted after camera_ is null, so a listener reading active sees false.
    if (wasActive) emit activeChanged();
}

void QRScannerController::reportUnavailable(const QString& text) {
    // The first message wins; a later failure does not replace it.
    if (stopped_ || didDeliverResult_ || !unavailableMessage_.isEmpty()) return;
    unavailableMessage_ = text;
    emit unavailableMessageChanged();
}

}  // namespace halvorn
