// The camera side of the QR scanner sheet: owns the camera, reads QR codes from its
// frames off the interface thread and hands back the first text it reads, once.
//
// QML use (after registering the type, e.g. with qmlRegisterType):
//
//     VideoOutput { id: preview; anchors.fill: parent }
//     QRScannerController {
//         id: scanner
//         videoSink: preview.videoSink
//         onCodeScanned: (text) => { onScan(text); sheet.close() }
//     }
//     Component.onCompleted: scanner.start()      // and scanner.stop() on close
//
// Without a camera, or when it cannot be opened, unavailableMessage holds one of
// the four texts below and nothing else happens; nothing is retried.
#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVideoSink>

#include <functional>
#include <optional>

class QCamera;
class QCameraDevice;
class QMediaCaptureSession;
class QVideoFrame;

namespace halvorn {

class QRScannerController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString unavailableMessage READ unavailableMessage NOTIFY unavailableMessageChanged)
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)
    Q_PROPERTY(bool didDeliverResult READ didDeliverResult NOTIFY didDeliverResultChanged)
    Q_PROPERTY(QVideoSink* videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)

  public:
    static const QString permissionDisabledText;
    static const QString permissionRefusedText;
    static const QString noCameraText;
    static const QString cameraStartFailedPrefix;

    enum class Permission { Granted, Denied, NotDetermined };

    // What the controller needs from the device, replaceable so that tests can
    // play a machine without a camera, or with a denied permission, on any host.
    struct CameraEnvironment {
        // A null device means there is no camera.
        std::function<QCameraDevice()> defaultVideoInput;
        std::function<Permission()> permission;
        // Asks the user; the answer may come at any time, on any thread.
        std::function<void(std::function<void(bool granted)>)> requestAccess;

        // Qt 6.4 has no permission API on Linux, so the system's answer is read
        // from the device node: a camera whose /dev/video* node exists but may not
        // be opened (EACCES: the user is not in the "video" group, or a sandbox
        // hides it) counts as denied before opening. Nothing ever asks, so
        // NotDetermined never comes up and requestAccess grants at once.
        static CameraEnvironment system();
    };

    explicit QRScannerController(QObject* parent = nullptr);
    QRScannerController(CameraEnvironment environment, QObject* parent = nullptr);
    ~QRScannerController() override;

    QString unavailableMessage() const { return unavailableMessage_; }
    bool isActive() const { return camera_ != nullptr; }
    bool didDeliverResult() const { return didDeliverResult_; }
    // True while a frame is being decoded on the worker thread.
    bool isDecoding() const { return decodeInFlight_; }

    QVideoSink* videoSink() const { return videoSink_; }
    // The sink the camera image is shown through (a VideoOutput's videoSink). Frames
    // are read from it; without one the controller uses a sink of its own.
    void setVideoSink(QVideoSink* sink);

    // Opens the default camera and starts reading frames. Does nothing after a
    // delivery, after stop(), or when already started or found unavailable.
    Q_INVOKABLE void start();
    // Stops the capture for good: frames and decodes still under way deliver
    // nothing. Called when the sheet closes, whichever way.
    Q_INVOKABLE void stop();

    // Feeds one frame through the same path as the camera's: dropped while another
    // frame is being decoded, after a delivery and after stop().
    Q_INVOKABLE void processFrame(const QImage& frame);

    // "Could not start camera: <description>", or the permission text when the
    // description shows the system refused access to the device.
    static QString unavailableTextForCameraError(const QString& description);

  signals:
    void codeScanned(const QString& text);
    void unavailableMessageChanged();
    void activeChanged();
    void didDeliverResultChanged();
    void videoSinkChanged();

  private:
    bool acceptsFrames() const { return !stopped_ && !didDeliverResult_ && !decodeInFlight_; }
    void handleAccessAnswer(bool granted);
    void configureSession();
    void connectFrameSource();
    void handleFrame(const QVideoFrame& frame);
    void handleDecoded();
    void reportUnavailable(const QString& text);
    void stopCapture();

    CameraEnvironment environment_;
    QPointer<QVideoSink> videoSink_;
    // Children of the controller, released with deleteLater: a camera error may
    // stop the capture from inside the camera's own signal.
    QCamera* camera_ = nullptr;
    QMediaCaptureSession* session_ = nullptr;
    QVideoSink* ownSink_ = nullptr;
    QPointer<QVideoSink> frameSource_;  // where frames are read from while active
    QFutureWatcher<std::optional<QString>> decodeWatcher_;
    QString unavailableMessage_;
    bool started_ = false;
    bool stopped_ = false;
    bool decodeInFlight_ = false;
    bool didDeliverResult_ = false;
};

}  // namespace halvorn
