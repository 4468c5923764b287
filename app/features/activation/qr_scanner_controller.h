#pragma once

#include <QCamera>
#include <QFutureWatcher>
#include <QMediaCaptureSession>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QStringList>
#include <QVideoFrame>

#include <memory>

class QVideoSink;

namespace vesk {

// The camera behind the token screen's scanner view: runs the default camera
// into the view's video output while `active`, and decodes its frames off the
// UI thread. Frames that arrive while one is being decoded are dropped, so
// decoding never queues up behind a fast camera.
class QrScannerController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The view's VideoOutput (or any video sink) that shows the preview.
    Q_PROPERTY(QObject *videoOutput READ videoOutput WRITE setVideoOutput NOTIFY videoOutputChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(int decodedFrames READ decodedFrames NOTIFY statsChanged)
    Q_PROPERTY(int droppedFrames READ droppedFrames NOTIFY statsChanged)
public:
    explicit QrScannerController(QObject *parent = nullptr);
    ~QrScannerController() override;

    QObject *videoOutput() const { return m_videoOutput; }
    void setVideoOutput(QObject *output);
    bool active() const { return m_active; }
    void setActive(bool active);
    int decodedFrames() const { return m_decoded; }
    int droppedFrames() const { return m_dropped; }

    // Whether a camera is there to scan with.
    Q_INVOKABLE static bool cameraAvailable();

    // One frame of the camera (or of a test): decoded unless one is still
    // being decoded, in which case it is dropped.
    void handleFrame(const QVideoFrame &frame);
    bool decoding() const { return m_decoding; }

Q_SIGNALS:
    void videoOutputChanged();
    void activeChanged();
    void statsChanged();
    // The texts of the codes found in one frame, in the reader's order.
    void codesDetected(const QStringList &texts);
    // The camera cannot be used: the view closes and tells the user.
    void failed(const QString &message);

private:
    void startCamera();
    void stopCamera();
    void connectSink();

    QPointer<QObject> m_videoOutput;
    bool m_active = false;
    QMediaCaptureSession m_session;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QVideoSink> m_ownSink;
    QMetaObject::Connection m_frameConnection;
    QFutureWatcher<QStringList> m_watcher;
    bool m_decoding = false;
    int m_decoded = 0;
    int m_dropped = 0;
};

} // namespace vesk
