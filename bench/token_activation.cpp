// Pressing "Activate Token" to the home screen, signed in, against the
// reference backend on loopback: the real router view, token screen, auth
// state and home screen in one window (offscreen), a fresh signed-out
// client state each run. Beside each run, the backend's own answer to the
// same sign-in request, timed with a bare HTTP client on the same loopback,
// so that the client's share is the difference.
//
//   bench_token_activation --backend URL --token TOKEN [--runs N]
// prints one line per run: total_ms= settled_ms= backend_ms= ...
//
//   bench_token_activation --qr SECONDS
// feeds the QR scanner 1280x720 camera frames (NV12, a token's code in the
// middle) at 30 per second for SECONDS and prints how long the UI thread
// spends per frame, how long a decode takes, and how many frames were
// decoded and dropped.

#include "core/bridge/provider_scope.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/service_providers.h"
#include "core/router.h"
#include "core/services/auth_service.h"
#include "features/activation/qr_scanner_controller.h"
#include "support/connection_world.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QVideoFrameFormat>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <cstdio>

using namespace vesk;

namespace {

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// Runs the event loop until `done` holds, checking every millisecond.
template<class Condition>
bool waitUntil(Condition done, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

double backendAnswerMs(QNetworkAccessManager &network, const QString &baseUrl, const QString &token)
{
    QNetworkRequest request(QUrl(baseUrl + QStringLiteral("/activate")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QByteArray body = QJsonDocument(
        QJsonObject {{QStringLiteral("token"), token.toUpper()}, {QStringLiteral("device_name"), QJsonValue::Null},
            {QStringLiteral("device_type"), QJsonValue::Null}})
                                .toJson(QJsonDocument::Compact);
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<QNetworkReply> reply(network.post(request, body));
    waitUntil([&] { return reply->isFinished(); });
    return timer.nsecsElapsed() / 1e6;
}

// A 1280x720 NV12 frame, grey, with a token's QR code in the middle.
QVideoFrame cameraFrame()
{
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    const ZXing::BitMatrix matrix = writer.encode(std::string("VESK-ABCD-EFGH-IJKL"), 360, 360);
    QVideoFrame frame(QVideoFrameFormat(QSize(1280, 720), QVideoFrameFormat::Format_NV12));
    frame.map(QVideoFrame::WriteOnly);
    memset(frame.bits(0), 170, size_t(frame.mappedBytes(0)));
    memset(frame.bits(1), 128, size_t(frame.mappedBytes(1)));
    for (int y = 0; y < matrix.height(); ++y) {
        uchar *line = frame.bits(0) + (180 + y) * frame.bytesPerLine(0) + 460;
        for (int x = 0; x < matrix.width(); ++x)
            line[x] = matrix.get(x, y) ? 20 : 235;
    }
    frame.unmap();
    return frame;
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

int runQr(int seconds)
{
    QrScannerController scanner;
    const QVideoFrame frame = cameraFrame();
    QList<double> uiMicros;
    QList<double> decodeMs;
    QElapsedTimer decode;
    int detections = 0;
    QObject::connect(&scanner, &QrScannerController::codesDetected, [&] { ++detections; });
    QObject::connect(&scanner, &QrScannerController::statsChanged, [&] {
        if (!scanner.decoding() && decode.isValid()) {
            decodeMs << decode.nsecsElapsed() / 1e6;
            decode.invalidate();
        }
    });
    QTimer camera;
    camera.setTimerType(Qt::PreciseTimer);
    camera.setInterval(33);
    QObject::connect(&camera, &QTimer::timeout, [&] {
        const bool starts = !scanner.decoding();
        QElapsedTimer ui;
        ui.start();
        scanner.handleFrame(frame);
        uiMicros << ui.nsecsElapsed() / 1e3;
        if (starts)
            decode.start();
    });
    camera.start();
    waitUntil([] { return false; }, seconds * 1000);
    camera.stop();
    waitUntil([&] { return !scanner.decoding(); });
    // The first frame starts the pool's thread; the worst is of the rest.
    const double firstUi = uiMicros.isEmpty() ? 0 : uiMicros.first();
    const double worstUi = uiMicros.size() < 2 ? 0 : *std::max_element(uiMicros.cbegin() + 1, uiMicros.cend());
    std::printf("frames=%lld decoded=%d dropped=%d detections=%d ui_median_us=%.1f ui_first_us=%.1f ui_worst_us=%.1f "
                "decode_median_ms=%.2f\n",
        qsizetype(uiMicros.size()), scanner.decodedFrames(), scanner.droppedFrames(), detections, median(uiMicros),
        firstUi, worstUi, median(decodeMs));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("backend"), QStringLiteral("API base address"), QStringLiteral("url")});
    parser.addOption({QStringLiteral("token"), QStringLiteral("access token"), QStringLiteral("token")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("runs"), QStringLiteral("n"), QStringLiteral("10")});
    parser.addOption({QStringLiteral("qr"), QStringLiteral("QR scanner for N seconds"), QStringLiteral("seconds")});
    parser.process(app);
    if (parser.isSet(QStringLiteral("qr")))
        return runQr(parser.value(QStringLiteral("qr")).toInt());
    const QString baseUrl = parser.value(QStringLiteral("backend"));
    const QString token = parser.value(QStringLiteral("token"));
    const int runs = parser.value(QStringLiteral("runs")).toInt();
    QNetworkAccessManager network;

    // One warm-up run first: QML compiles its files once per process.
    for (int run = -1; run < runs; ++run) {
        test::ConnectionWorld world(baseUrl);
        world.prefs->setBool(QStringLiteral("seen_onboarding"), true);
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        ProviderScope::attach(view.engine(), &world.container);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(420, 760);
        view.setSource(QUrl(QStringLiteral("qrc:/VeskVPN/core/qml/RouterView.qml")));
        view.show();
        QQuickItem *root = view.rootObject();
        const auto router = world.container.read(routerProvider);
        const auto current = [&] {
            auto *item = root->property("currentItem").value<QQuickItem *>();
            return item ? item->objectName() : QString();
        };
        const auto settled = [&] { return !root->property("busy").toBool(); };
        if (!waitUntil([&] { return current() == QLatin1String("homeScreen") && settled(); })) {
            std::fprintf(stderr, "the home screen never showed\n");
            return 1;
        }
        router->push(QStringLiteral("/token-access"));
        if (!waitUntil([&] { return current() == QLatin1String("tokenAccessScreen") && settled(); })) {
            std::fprintf(stderr, "the token screen never showed\n");
            return 1;
        }
        findItem(root, QStringLiteral("tokenAccessFieldInput"))->setProperty("text", token.toLower());
        QQuickItem *button = findItem(root, QStringLiteral("tokenAccessActivateButton"));
        const auto signedIn = [&] {
            const auto state = world.container.read(authStateProvider);
            return state.hasData() && state.value()->is_authenticated;
        };

        QElapsedTimer timer;
        timer.start();
        QMetaObject::invokeMethod(button, "clicked");
        // When the sign-in is in, and when the router has gone home.
        double authMs = -1;
        double routedMs = -1;
        if (!waitUntil([&] {
                if (authMs < 0 && signedIn())
                    authMs = timer.nsecsElapsed() / 1e6;
                if (routedMs < 0 && router->current().path == QLatin1String("/"))
                    routedMs = timer.nsecsElapsed() / 1e6;
                return current() == QLatin1String("homeScreen") && signedIn();
            })) {
            std::fprintf(stderr, "no sign-in\n");
            return 1;
        }
        const double total = timer.nsecsElapsed() / 1e6;
        waitUntil(settled);
        const double settledMs = timer.nsecsElapsed() / 1e6;
        const double backend = backendAnswerMs(network, baseUrl, token);
        // The same sign-in again without the screens: the service alone, and
        // the auth state with every cell that follows it.
        QElapsedTimer step;
        step.start();
        test::awaitTask(world.container.read(authServiceProvider)->activateToken(token));
        const double serviceMs = step.nsecsElapsed() / 1e6;
        step.restart();
        test::awaitTask(world.container.notifier(authStateProvider).activateToken(token));
        const double notifierMs = step.nsecsElapsed() / 1e6;
        step.restart();
        world.container.read(planCacheServiceProvider)->write(QStringLiteral("premium"), std::nullopt);
        const double planCacheMs = step.nsecsElapsed() / 1e6;
        if (run >= 0)
            std::printf("total_ms=%.2f settled_ms=%.2f backend_ms=%.2f auth_ms=%.2f routed_ms=%.2f "
                        "service_ms=%.2f notifier_ms=%.2f plan_cache_ms=%.2f\n",
                total, settledMs, backend, authMs, routedMs, serviceMs, notifierMs, planCacheMs);
        std::fflush(stdout);
    }
    return 0;
}
