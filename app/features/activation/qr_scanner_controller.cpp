/*
 * Turning `active` on creates a camera, attaches it to the capture session and listens to the
 * session's sink; turning it off undoes this. Each valid frame reaches handleFrame, which starts a
 * pool job unless m_decoding is set. The watcher reports back on this object's thread, where the
 * flag is cleared before any codes are emitted.
 */
#include "qr_scanner_controller.h"

#include "qr_frame_decoder.h"

#include <QMediaDevices>
#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>

namespace vesk {

QrScannerController::QrScannerController(QObject *parent) : QObject(parent)
{
    // Clearing the flag first lets a listener of either signal hand in the next frame at once.
    connect(&m_watcher, &QFutureWatcher<QStringList>::finished, this, [this] {
        const QStringList texts = m_watcher.result();
        m_decoding = false;
        ++m_decoded;
        Q_EMIT statsChanged();
        if (!texts.isEmpty())
            Q_EMIT codesDetected(texts);
    });
}

// A decode still running finishes on the pool; nobody hears its result.
QrScannerController::~QrScannerController()
{
    stopCamera();
}

bool QrScannerController::cameraAvailable()
{
    return !QMediaDevices::videoInputs().isEmpty();
}

void QrScannerController::setVideoOutput(QObject *output)
{
    if (m_videoOutput == output)
        return;
    m_videoOutput = output;
    Q_EMIT videoOutputChanged();
    // Without a camera the output is only remembered; startCamera connects it later.
    if (m_camera)
        connectSink();
}

void QrScannerController::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
    if (active)
        startCamera();
    else
        stopCamera();
}

void QrScannerController::startCamera()
{
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) {
        // Told once the change of `active` has settled: the screen closes the
        // scanner on failure, which flips the very binding that set `active`.
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT failed(tr("No camera found. Enter your token instead.")); }, Qt::QueuedConnection);
        return;
    }
    m_camera = std::make_unique<QCamera>(device);
    connect(m_camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString &text) {
        if (error == QCamera::NoError)
            return;
        qDebug().noquote() << QStringLiteral("QrScannerController: camera failed: ") + text;
        Q_EMIT failed(tr("The camera could not be used. Check that access to it is allowed."));
    });
    m_session.setCamera(m_camera.get());
    connectSink();
    m_camera->start();
}

void QrScannerController::connectSink()
{
    // The old connection goes first, otherwise a changed output would deliver frames from two
    // sinks or deliver each one twice.
    disconnect(m_frameConnection);
    if (m_videoOutput) {
        m_session.setVideoOutput(m_videoOutput.data());
    } else {
        // Decoding goes on without a preview.
        if (!m_ownSink)
            m_ownSink = std::make_unique<QVideoSink>();
        m_session.setVideoSink(m_ownSink.get());
    }
    if (QVideoSink *sink = m_session.videoSink())
        m_frameConnection = connect(sink, &QVideoSink::videoFrameChanged, this, &QrScannerController::handleFrame);
}

void QrScannerController::stopCamera()
{
    // Frames are cut off before the camera stops, and the session lets go of the camera before it
    // is destroyed.
    disconnect(m_frameConnection);
    if (!m_camera)
        return;
    m_camera->stop();
    m_session.setCamera(nullptr);
    m_camera.reset();
}

void QrScannerController::handleFrame(const QVideoFrame &frame)
{
    if (!frame.isValid())
        return;
    if (m_decoding) {
        // If two frames arrive while a first is decoding, m_dropped rises by 2 and m_decoded by 1
        // once it finishes.
        ++m_dropped;
        Q_EMIT statsChanged();
        return;
    }
    m_decoding = true;
    // Capturing the frame by value keeps its buffer alive until the pool job has read it.
    m_watcher.setFuture(QtConcurrent::run([frame] { return QrFrameDecoder::decode(frame); }));
}

} // namespace vesk
