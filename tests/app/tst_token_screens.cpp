/*
 * Runs the token screens' logic and their loaded pages through QTest: token text checks, QR
 * pictures and camera frames, incoming links, and the device-limit dialog. Helpers draw QR codes,
 * place them on a picture and repack that picture as a video frame, so the decoder is fed without
 * a camera. Controller tests call handlers directly, while screen tests load a page into a
 * ScreenWindow and use clicks, keys and object names. Both read the outcome from providers in a
 * World's container. A backend process answers sign-in and device requests, so those results are
 * awaited by polling rather than read at once.
 */
#include "core/providers/auth_state_notifier.h"
#include "core/providers/shell_providers.h"
#include "core/router.h"
#include "core/services/deep_link_service.h"
#include "core/services/url_launcher.h"
#include "features/activation/device_management_controller.h"
#include "features/activation/qr_frame_decoder.h"
#include "features/activation/qr_scanner_controller.h"
#include "features/activation/token_activation_controller.h"
#include "features/activation/token_format.h"
#include "support/backend_process.h"
#include "support/connection_world.h"
#include "support/screen_window.h"
#include "support/token_world.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QVideoFrameFormat>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// The platform's link listener, played by the test.
class ScriptedListener : public DeepLinkListener
{
public:
    // Reports that no link started the program, so the links a test sees from this listener are
    // the ones it passes to deliver().
    QCoro::Task<std::optional<QString>> initialLink() override { co_return std::nullopt; }
    void deliver(const QString &link) { publishLink(link); }
};

// Every page opens at the first try, or none ever does.
class RecordingLauncher : public UrlLauncher
{
public:
    // The answer is fixed at construction and given for each address. A test keeps its own shared
    // pointer to the launcher to read `opened` afterwards.
    explicit RecordingLauncher(bool opens) : m_opens(opens) { }
    bool launch(const QUrl &url) override
    {
        // The address is noted before the answer is returned, so refused attempts are listed too,
        // in the order they were made.
        opened << url.toString();
        return m_opens;
    }
    QStringList opened;

private:
    bool m_opens;
};

// A QR code of `text`, black on white with its quiet zone.
QImage qrImage(const QString &text, int side = 240)
{
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    // The margin counts QR modules, not pixels. Four modules is the quiet zone the QR standard
    // asks for, and decoders may miss a code without it.
    writer.setMargin(4);
    const ZXing::BitMatrix matrix = writer.encode(text.toStdString(), side, side);
    // The image takes its size from the matrix and not from `side`, so each cell has a pixel even
    // if the writer returns a matrix of another size.
    QImage image(matrix.width(), matrix.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < matrix.height(); ++y) {
        // Each row is fetched through scanLine() because QImage aligns rows to four bytes. A width
        // that is not a multiple of four would shift every later row if the pixels were written as
        // one block.
        uchar *line = image.scanLine(y);
        for (int x = 0; x < matrix.width(); ++x)
            line[x] = matrix.get(x, y) ? 0 : 255;
    }
    return image;
}

// Codes side by side on one white picture, as a camera would see them.
QImage picture(const QList<QImage> &codes)
{
    // The width starts with the left gap and grows by each code plus the gap to its right. One 240
    // pixel code gives 40 + 280 = 320 by 320, two give 600 by 320, and an empty list leaves a
    // plain 40 by 80 white picture, which the tests use as a view without a code.
    int width = 40;
    int height = 80;
    for (const QImage &code : codes) {
        width += code.width() + 40;
        height = std::max(height, code.height() + 80);
    }
    QImage canvas(width, height, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    int x = 40;
    for (const QImage &code : codes) {
        // Codes are drawn from left to right in list order, 40 pixels from the top, which matches
        // the 80 extra pixels of height and leaves at least 40 below each code.
        painter.drawImage(x, 40, code);
        x += code.width() + 40;
    }
    return canvas;
}

// A camera frame of `image` in one of the layouts cameras deliver, with rows
// padded beyond the width as drivers do.
QVideoFrame frameOf(const QImage &image, QVideoFrameFormat::PixelFormat format)
{
    QVideoFrame frame(QVideoFrameFormat(image.size(), format));
    // The plane pointers and row lengths used below exist only while the frame is mapped, so
    // mapping comes first and unmap() comes after the last write.
    frame.map(QVideoFrame::WriteOnly);
    // Both conversions are made once, before the loops: the luma layouts read the grey copy, the
    // four-byte layouts read the colour copy, whose bytes lie in the order R, G, B, A.
    const QImage rgb = image.convertToFormat(QImage::Format_RGBA8888);
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < image.height(); ++y) {
        const uchar *g = grey.constScanLine(y);
        const uchar *c = rgb.constScanLine(y);
        // The row start comes from the frame's own bytesPerLine(), which may be larger than the
        // pixel data. Using the image width here would slant the picture in any frame with padded
        // rows.
        uchar *out = frame.bits(0) + y * frame.bytesPerLine(0);
        for (int x = 0; x < image.width(); ++x) {
            switch (format) {
            case QVideoFrameFormat::Format_Y8:
            case QVideoFrameFormat::Format_NV12:
            case QVideoFrameFormat::Format_YUV420P:
                // These three layouts share a first plane with one brightness byte per pixel.
                // Their colour planes, where they have any, are filled after the loop.
                out[x] = g[x];
                break;
            case QVideoFrameFormat::Format_YUYV:
                // Two bytes per pixel with brightness first: pixel 3 puts its grey at byte 6 and
                // neutral colour at byte 7.
                out[2 * x] = g[x];
                out[2 * x + 1] = 128;
                break;
            case QVideoFrameFormat::Format_UYVY:
                // The same pair in the opposite order: pixel 3 has neutral colour at byte 6 and
                // its grey at byte 7. A decoder that mixed up the two layouts would see an even
                // grey without a code.
                out[2 * x] = 128;
                out[2 * x + 1] = g[x];
                break;
            case QVideoFrameFormat::Format_BGRA8888:
                // Red and blue trade places. For pixel 2 the output byte 8 takes source byte 10,
                // which is blue, and output byte 10 takes source byte 8, which is red.
                out[4 * x] = c[4 * x + 2];
                out[4 * x + 1] = c[4 * x + 1];
                out[4 * x + 2] = c[4 * x];
                out[4 * x + 3] = 255;
                break;
            default: // RGBA8888
                // Any format without a case of its own also lands here and is written as four
                // bytes per pixel, so a new layout in the test table needs its own case first.
                memcpy(out + 4 * x, c + 4 * x, 4);
                break;
            }
        }
    }
    // Chroma planes at neutral grey.
    for (int plane = 1; plane < frame.planeCount(); ++plane)
        memset(frame.bits(plane), 128, size_t(frame.mappedBytes(plane)));
    frame.unmap();
    return frame;
}

// A popup of the screen by objectName (popups are objects, not items).
QObject *popup(ScreenWindow &window, const char *name)
{
    QObject *found = window.view.rootObject()->findChild<QObject *>(QString::fromLatin1(name));
    // qFatal() ends the whole test program, which is why callers use the returned pointer without
    // a null check.
    if (!found)
        qFatal("no popup %s", name);
    return found;
}

// Kept in capitals because tests compare the field with it directly, also after feeding in its
// lower-case form.
const QString kToken = QStringLiteral("VESK-ABCD-EFGH-IJKL");
const QString kWebAddress = QStringLiteral("https://veskvpn.com/pricing");

} // namespace

// QTest runs each private slot as a test and pairs it with the slot of the same name ending in
// _data, once per row. Tests build their own controllers, worlds and windows, so no screen state
// passes from one row to the next. What they can share is the backend in m_backend; tests that
// fill up an account's devices start a separate one.
class TestTokenScreens : public QObject
{
    Q_OBJECT

    std::unique_ptr<BackendProcess> m_backend;

    // A world whose deep links the test delivers.
    struct World
    {
        explicit World(const QString &baseUrl, std::vector<Override> extra = {}) : world(baseUrl, std::move(extra))
        {
            // The listener must be in the container before the link service is read, since the
            // service is meant to start with this one. Waiting for initialize() to finish means
            // that a link delivered right after construction finds the service ready.
            world.container.set(deepLinkListenerProvider, std::shared_ptr<DeepLinkListener>(listener));
            awaitTask(world.container.read(deepLinkServiceProvider)->initialize());
        }
        // Declared before `world`, so it is built first and destroyed last: the container never
        // outlives the listener the test holds.
        std::shared_ptr<ScriptedListener> listener = std::make_shared<ScriptedListener>();
        ConnectionWorld world;
        ProviderContainer &container() { return world.container; }
        bool signedIn()
        {
            const auto state = world.container.read(authStateProvider);
            // hasData() is asked first because a loading or failed state has no value to look
            // into. Both of those count as not signed in.
            return state.hasData() && state.value()->is_authenticated;
        }
        QString location() { return world.container.read(routerProvider)->current().path; }
    };

private Q_SLOTS:
    // Runs once before the first test. The process stays up for all tests that use m_backend, so
    // whatever they change in it is visible to later ones.
    void initTestCase() { m_backend = std::make_unique<BackendProcess>(QStringList {QStringLiteral("--seed-demo")}); }

    // One table for the three ways a token reaches the screen: typed (the
    // field's check), scanned (the QR handler) and by link.
    void tokenShapes_data()
    {
        // In each row `fieldError` is empty exactly when `isToken` is true, so validate() and
        // hasTokenPrefix() have to agree. The rows fix the rule as a prefix at the very start, in
        // any letter case, with nothing required after the dash. Blanks are not trimmed: "
        // VESK-ABCD" fails, "VESK-ABCD " passes, and a lone blank counts as a wrong format rather
        // than as empty.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fieldError");
        QTest::addColumn<bool>("isToken");
        const QString invalid = QStringLiteral("Invalid token format");
        QTest::newRow("empty") << QString() << QStringLiteral("Please enter your access token") << false;
        QTest::newRow("upper case") << kToken << QString() << true;
        QTest::newRow("lower case") << QStringLiteral("vesk-abcd-efgh") << QString() << true;
        QTest::newRow("mixed case prefix") << QStringLiteral("Vesk-1") << QString() << true;
        QTest::newRow("ZARPH-") << QStringLiteral("ZARPH-9F2A-0000") << QString() << true;
        QTest::newRow("zarph- in lower case") << QStringLiteral("zarph-77") << QString() << true;
        QTest::newRow("the prefix alone") << QStringLiteral("VESK-") << QString() << true;
        QTest::newRow("leading blank") << QStringLiteral(" VESK-ABCD") << invalid << false;
        QTest::newRow("trailing blank passes") << QStringLiteral("VESK-ABCD ") << QString() << true;
        QTest::newRow("a blank alone") << QStringLiteral(" ") << invalid << false;
        QTest::newRow("no dash") << QStringLiteral("VESKABCD") << invalid << false;
        QTest::newRow("other prefix") << QStringLiteral("NORD-ABCD-EFGH") << invalid << false;
        QTest::newRow("prefix inside") << QStringLiteral("X-VESK-ABCD") << invalid << false;
        QTest::newRow("web address") << kWebAddress << invalid << false;
        QTest::newRow("very long token") << QStringLiteral("VESK-") + QString(100000, u'A') << QString() << true;
        QTest::newRow("very long other text") << QString(100000, u'A') << invalid << false;
    }

    void tokenShapes()
    {
        QFETCH(QString, text);
        QFETCH(QString, fieldError);
        QFETCH(bool, isToken);
        // The bare check comes first, so a wrong rule shows up here before the controller, the
        // link service or the backend has a part in the result.
        QCOMPARE(TokenFormat::validate(text), fieldError);
        QCOMPARE(TokenFormat::hasTokenPrefix(text), isToken);

        World world(m_backend->baseUrl());
        TokenActivationController controller;
        controller.attach(world.container());

        // Typed: the check's message appears under the field; nothing is sent.
        controller.setTokenText(text);
        if (!isToken) {
            // Awaited only for refused texts, which must end without a request. An accepted text
            // would go to the backend here; that path is taken once, by the link further down.
            awaitTask(controller._activate());
            QCOMPARE(controller.fieldError(), fieldError);
            QVERIFY(!controller.busy());
            QVERIFY(!world.container().read(authStateProvider).isLoading());
        }

        // Scanned: only a token fills the field and closes the scanner.
        controller.setTokenText(QStringLiteral("TYPED"));
        controller.setScannerOpen(true);
        controller._onQRDetected({text});
        QCOMPARE(controller.tokenText(), isToken ? text.toUpper() : QStringLiteral("TYPED"));
        QCOMPARE(controller.scannerOpen(), !isToken);

        // By link: the field always takes it in capitals; only a token starts
        // the sign-in (which the backend refuses: no such token).
        controller.setTokenText(QString());
        // The text is percent-encoded because blanks, colons and slashes would otherwise change
        // how the link is parsed. " VESK-ABCD" travels as %20VESK-ABCD and must arrive with its
        // blank, or the row would turn into a valid token.
        world.listener->deliver(
            QStringLiteral("veskvpn://activate?token=") + QString::fromLatin1(QUrl::toPercentEncoding(text)));
        // An empty token leaves the field as it was, which is empty here, and there is no sign-in
        // to wait for.
        if (text.isEmpty()) {
            QCOMPARE(controller.tokenText(), QString());
            return;
        }
        if (text.size() > DeepLinkService::kMaxLinkLength)
            return; // refused before parsing: a link of that size is not ours
        QCOMPARE(controller.tokenText(), text.toUpper());
        // Read directly after deliver(), without running the event loop, so the sign-in has to be
        // marked as started within that call.
        QCOMPARE(controller.busy(), isToken);
        if (isToken)
            QTRY_VERIFY_WITH_TIMEOUT(!controller.busy(), 20000);
        // Holds for both kinds of text: one was never sent, the other was refused by the backend
        // once busy() fell back to false.
        QVERIFY(!world.signedIn());
    }

    void qrDetections_data()
    {
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("scannerOpen");
        QTest::newRow("a web address is ignored") << QStringList {kWebAddress} << QStringLiteral("TYPED") << true;
        QTest::newRow("two codes, the second a token")
            << QStringList {kWebAddress, kToken.toLower()} << kToken << false;
        // The second text extends the first, so an exact comparison shows which one was taken.
        // This row also depends on the decoder listing the left code first.
        QTest::newRow("two tokens: the first found wins")
            << QStringList {QStringLiteral("ZARPH-1111"), QStringLiteral("ZARPH-1111-2")}
            << QStringLiteral("ZARPH-1111") << false;
        QTest::newRow("no code at all") << QStringList {} << QStringLiteral("TYPED") << true;
    }

    // Generated pictures through the decoder into the detection handler.
    void qrDetections()
    {
        QFETCH(QStringList, codes);
        QFETCH(QString, field);
        QFETCH(bool, scannerOpen);
        QList<QImage> images;
        for (const QString &code : codes)
            images << qrImage(code);
        const QStringList found = QrFrameDecoder::decode(picture(images));
        // Compared as sets, so this check says which codes were found but nothing about their
        // order or about repeats.
        QCOMPARE(QSet<QString>(found.cbegin(), found.cend()), QSet<QString>(codes.cbegin(), codes.cend()));

        // The controller is not attached to a container here, so the detection handler has to do
        // its work with the controller's own state alone.
        TokenActivationController controller;
        controller.setTokenText(QStringLiteral("TYPED"));
        controller.setScannerOpen(true);
        controller._onQRDetected(found);
        QCOMPARE(controller.tokenText(), field);
        QCOMPARE(controller.scannerOpen(), scannerOpen);
    }

    // The handler walks the codes in the order given; skips empty ones.
    void qrHandlerTakesTheFirstTokenInOrder()
    {
        TokenActivationController controller;
        controller.setScannerOpen(true);
        // The empty text and the web address are passed over, then "zarph-2" is taken although
        // "VESK-3" follows. Position decides, not the prefix or the letter case.
        controller._onQRDetected({QString(), kWebAddress, QStringLiteral("zarph-2"), QStringLiteral("VESK-3")});
        QCOMPARE(controller.tokenText(), QStringLiteral("ZARPH-2"));
        QVERIFY(!controller.scannerOpen());
    }

    void cameraFrameLayouts_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("Y8") << int(QVideoFrameFormat::Format_Y8);
        QTest::newRow("NV12") << int(QVideoFrameFormat::Format_NV12);
        QTest::newRow("YUV420P") << int(QVideoFrameFormat::Format_YUV420P);
        QTest::newRow("YUYV") << int(QVideoFrameFormat::Format_YUYV);
        QTest::newRow("UYVY") << int(QVideoFrameFormat::Format_UYVY);
        QTest::newRow("BGRA8888") << int(QVideoFrameFormat::Format_BGRA8888);
        QTest::newRow("RGBA8888") << int(QVideoFrameFormat::Format_RGBA8888);
    }

    // Frames as cameras deliver them reach the handler through the scanner,
    // decoded off the UI thread.
    void cameraFrameLayouts()
    {
        QFETCH(int, format);
        QrScannerController scanner;
        // The spy is set up before the frame is handed over, because the result comes as a signal
        // and one sent earlier would not be counted.
        QSignalSpy detected(&scanner, &QrScannerController::codesDetected);
        const QVideoFrame frame = frameOf(picture({qrImage(kToken, 200)}), QVideoFrameFormat::PixelFormat(format));
        scanner.handleFrame(frame);
        // wait() runs the event loop until the signal arrives, for up to ten seconds. The time
        // covers a decode on a slow machine and is not a delay in the normal case.
        QVERIFY(detected.wait(10000));
        QCOMPARE(detected.at(0).at(0).toStringList(), QStringList {kToken});
    }

    // Frames that come while one is decoded are dropped, not queued; a frame
    // without a code says nothing.
    void framesWhileDecodingAreDropped()
    {
        QrScannerController scanner;
        QSignalSpy detected(&scanner, &QrScannerController::codesDetected);
        // With no codes the picture is 40 by 80 white pixels, so this frame occupies the decoder
        // without ever giving a result.
        const QVideoFrame blank = frameOf(picture({}), QVideoFrameFormat::Format_Y8);
        const QVideoFrame coded = frameOf(picture({qrImage(kToken)}), QVideoFrameFormat::Format_Y8);
        scanner.handleFrame(blank);
        QVERIFY(scanner.decoding());
        for (int i = 0; i < 5; ++i)
            scanner.handleFrame(coded);
        // The scanner must count as busy through the whole loop; no events are processed between
        // the first frame and this check. In total seven frames go in: five are dropped, two are
        // decoded, and one signal comes out.
        QCOMPARE(scanner.droppedFrames(), 5);
        QTRY_COMPARE(scanner.decodedFrames(), 1);
        // Had one of the five coded frames been kept for later, its token could show up as a
        // detection. Only the blank frame has been decoded at this point.
        QCOMPARE(detected.count(), 0);
        scanner.handleFrame(coded);
        QVERIFY(detected.wait(10000));
        QCOMPARE(scanner.decodedFrames(), 2);
    }

    void deviceDialogTexts_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("text");
        // Only a limit of one takes the singular; 2 and 3 share the plural wording.
        QTest::newRow("1") << 1 << QStringLiteral("Your plan allows 1 device. Remove a device to continue.");
        QTest::newRow("2") << 2 << QStringLiteral("Your plan allows 2 devices. Remove a device to continue.");
        QTest::newRow("3") << 3 << QStringLiteral("Your plan allows 3 devices. Remove a device to continue.");
    }

    void deviceDialogTexts()
    {
        QFETCH(int, limit);
        QFETCH(QString, text);
        QCOMPARE(DeviceManagementController::_limitText(limit), text);
    }

    void deviceIcons_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("icon");
        QTest::newRow("android") << QStringLiteral("android") << QStringLiteral("android");
        QTest::newRow("ios") << QStringLiteral("ios") << QStringLiteral("phone");
        QTest::newRow("windows") << QStringLiteral("windows") << QStringLiteral("desktop");
        QTest::newRow("macos") << QStringLiteral("macos") << QStringLiteral("laptop");
        QTest::newRow("linux") << QStringLiteral("linux") << QStringLiteral("computer");
        // Types are matched exactly, so "Windows" gets the general icon and not the desktop one.
        // Unknown and absent types end at the same fallback.
        QTest::newRow("case matters") << QStringLiteral("Windows") << QStringLiteral("devices");
        QTest::newRow("unknown") << QStringLiteral("tv") << QStringLiteral("devices");
        QTest::newRow("none") << QString() << QStringLiteral("devices");
    }

    void deviceIcons()
    {
        QFETCH(QString, type);
        QFETCH(QString, icon);
        // A null string in the table stands for a device without a type and is turned into
        // nullopt, so the "none" row tests the absent value and not an empty text.
        QCOMPARE(
            DeviceManagementController::_getDeviceIcon(type.isNull() ? std::nullopt : std::optional<QString>(type)),
            icon);
    }

    // The recovery flow ends on this screen with the token in its data.
    void theRouteTokenFillsTheField()
    {
        World world(m_backend->baseUrl());
        ScreenWindow window(world.container());
        world.container()
            .read(routerProvider)
            ->go(QStringLiteral("/token-access"), {{QStringLiteral("token"), QStringLiteral("vesk-from-recovery")}});
        // Resolves the same path and data that go() was given. The page is then loaded from the
        // resolved location, whose params carry the token in lower case; the field must show it in
        // capitals.
        const RouteLocation route = Router::resolve(
            QStringLiteral("/token-access"), {{QStringLiteral("token"), QStringLiteral("vesk-from-recovery")}});
        QVERIFY(window.load(route.screen, {{QStringLiteral("params"), route.params}}));
        QCOMPARE(window.item(QStringLiteral("tokenAccessFieldInput"))->property("text").toString(),
            QStringLiteral("VESK-FROM-RECOVERY"));
        // Waiting for the user: nothing was sent.
        QVERIFY(!world.container().read(authStateProvider).isLoading());
        QVERIFY(!world.signedIn());
    }

    void screensAreReachableByKeyboardAndAssistiveTools_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("token access") << QStringLiteral("/token-access") << QStringLiteral("tokenAccess");
        QTest::newRow("activation") << QStringLiteral("/activation") << QStringLiteral("activation");
    }

    // Tab order, Enter submits, every stop named; the errors are the texts
    // the user reads.
    void screensAreReachableByKeyboardAndAssistiveTools()
    {
        QFETCH(QString, path);
        QFETCH(QString, prefix);
        World world(m_backend->baseUrl());
        ScreenWindow window(world.container());
        QVERIFY(window.load(Router::resolve(path).screen));
        int checked = 0;
        QCOMPARE(unnamedInteractiveItems(window.view.rootObject(), &checked), QStringList());
        // Guards the check above, which would also pass with an empty list if the page had no
        // interactive items or they were not found.
        QVERIFY(checked >= 3);

        QQuickItem *input = window.item(prefix + QStringLiteral("FieldInput"));
        // The field takes the focus by itself when the page loads. The key presses that follow
        // rely on this, as nothing has been clicked.
        QTRY_VERIFY(input->hasActiveFocus());
        // Enter on an empty field runs the check.
        QTest::keyClick(&window.view, Qt::Key_Return);
        QTRY_COMPARE(
            window.text(prefix + QStringLiteral("FieldError")), QStringLiteral("Please enter your access token"));
        // The leading blank makes this text fail: "vesk-1" alone has a valid prefix and would be
        // sent to the backend.
        for (const char c : QByteArray(" vesk-1"))
            QTest::keyClick(&window.view, c);
        QTest::keyClick(&window.view, Qt::Key_Return);
        QTRY_COMPARE(window.text(prefix + QStringLiteral("FieldError")), QStringLiteral("Invalid token format"));

        // Tab reaches the activate button; Enter there sends the token.
        input->setProperty("text", QStringLiteral("vesk-not-issued"));
        QQuickItem *button = window.item(prefix + QStringLiteral("ActivateButton"));
        // At most four Tabs are pressed, so a broken tab order fails at the check below instead of
        // looping without end.
        for (int i = 0; i < 4 && !button->hasActiveFocus(); ++i)
            QTest::keyClick(&window.view, Qt::Key_Tab);
        QVERIFY(button->hasActiveFocus());
        QTest::keyClick(&window.view, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(window.visible(prefix + QStringLiteral("ErrorBox")), 20000);
        QCOMPARE(window.text(prefix + QStringLiteral("ErrorBoxText")), QStringLiteral("Invalid or expired token"));
        // The earlier "Invalid token format" must be gone: a refusal by the backend belongs in the
        // error box, a failed format check under the field.
        QCOMPARE(window.text(prefix + QStringLiteral("FieldError")), QString());
        QVERIFY(!world.signedIn());

        // The button as assistive tools press it.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
        QVERIFY(accessible && accessible->actionInterface());
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Activate Token"));

        // A failed check from the button puts the focus on the field, so
        // that a screen reader names it and reads why (its description).
        input->setProperty("text", QString());
        // The focus is first moved to the button, so finding it on the field afterwards shows that
        // the failed check moved it.
        button->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&window.view, Qt::Key_Return);
        QTRY_COMPARE(
            window.text(prefix + QStringLiteral("FieldError")), QStringLiteral("Please enter your access token"));
        QVERIFY(input->hasActiveFocus());
        QCOMPARE(QAccessible::queryAccessibleInterface(input)->text(QAccessible::Description),
            QStringLiteral("Please enter your access token"));
    }

    // No camera here: the QR button says so instead of a black view.
    void theQrButtonWithoutACameraSaysSo()
    {
        if (QrScannerController::cameraAvailable())
            QSKIP("this machine has a camera");
        World world(m_backend->baseUrl());
        ScreenWindow window(world.container());
        QVERIFY(window.load(Router::resolve(QStringLiteral("/token-access")).screen));
        QAccessibleInterface *qr
            = QAccessible::queryAccessibleInterface(window.item(QStringLiteral("tokenAccessQrButton")));
        QCOMPARE(qr->text(QAccessible::Name), QStringLiteral("Scan QR code"));
        // Pressed through the accessibility interface and not with the mouse, so the button's
        // action for assistive tools is exercised as well.
        qr->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(world.container().read(transientMessageProvider).text,
            QStringLiteral("No camera found. Enter your token instead."));
        QVERIFY(!window.visible(QStringLiteral("qrScannerView")));
        QVERIFY(window.visible(QStringLiteral("tokenAccessForm")));
    }

    // Opening the scanner builds its view and hands the view's preview to
    // the frame decoder; closing it takes the preview back (here at once:
    // without a camera the scanner closes as it opens).
    void theScannerViewHandsItsPreviewToTheScanner()
    {
        World world(m_backend->baseUrl());
        ScreenWindow window(world.container());
        QVERIFY(window.load(Router::resolve(QStringLiteral("/token-access")).screen));
        QObject *root = window.view.rootObject();
        // Both objects are found by type in the page's object tree, so the test works with the
        // instances that the page itself created and connected.
        auto *controller = root->findChild<TokenActivationController *>();
        auto *scanner = root->findChild<QrScannerController *>();
        QVERIFY(controller);
        QVERIFY(scanner);
        QVERIFY(!scanner->videoOutput());
        QStringList handedOver;
        // Each change is recorded in order, by object name, since without a camera the preview
        // comes and goes too quickly to be seen by looking at the property afterwards.
        connect(scanner, &QrScannerController::videoOutputChanged, this, [&] {
            handedOver << (scanner->videoOutput() ? scanner->videoOutput()->objectName() : QStringLiteral("none"));
        });

        // Closing as it opens must not loop through the scanner's binding.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("[Bb]inding loop")));
        controller->setScannerOpen(true);
        // Read without waiting, so the preview must be handed over inside setScannerOpen().
        // value(0) gives an empty string for an empty list, which makes a missing handover a plain
        // failed comparison.
        QCOMPARE(handedOver.value(0), QStringLiteral("qrScannerPreview"));
        if (QrScannerController::cameraAvailable())
            controller->setScannerOpen(false);
        // The exact list is compared, so a preview handed over twice fails too. With a camera the
        // scanner stays open until the line above closes it; both cases must end with the same two
        // entries.
        QTRY_COMPARE(handedOver, QStringList({QStringLiteral("qrScannerPreview"), QStringLiteral("none")}));
        QVERIFY(!scanner->videoOutput());
    }

    // The scanner view itself (shown only where a camera is): its pieces,
    // its preview handed to the scanner, Escape and the close button.
    void scannerViewLoadsAndCloses()
    {
        World world(m_backend->baseUrl());
        ScreenWindow window(world.container());
        QVERIFY(window.load(QStringLiteral("Camera/features/activation/QrScannerView.qml")));
        QCOMPARE(window.text(QStringLiteral("qrScannerTitle")), QStringLiteral("Scan QR Code"));
        QCOMPARE(window.text(QStringLiteral("qrScannerHint")), QStringLiteral("Point at a Vesk VPN token QR code"));
        QQuickItem *frame = window.item(QStringLiteral("qrScannerFrame"));
        QCOMPARE(frame->width(), frame->height());
        QVERIFY(window.item(QStringLiteral("qrScannerPreview")));
        QCOMPARE(unnamedInteractiveItems(window.view.rootObject()), QStringList());

        // The signal is named by its text because the root object is known here only as a general
        // object, with no C++ type to take the signal from.
        QSignalSpy closed(window.view.rootObject(), SIGNAL(closeRequested()));
        QTRY_VERIFY(window.item(QStringLiteral("qrScannerCloseButton"))->hasActiveFocus());
        QTest::keyClick(&window.view, Qt::Key_Escape);
        // Escape and the button each send one request. The view does not disappear by itself,
        // which is why the button can still be clicked after Escape.
        QCOMPARE(closed.count(), 1);
        QVERIFY(window.click(QStringLiteral("qrScannerCloseButton")));
        QCOMPARE(closed.count(), 2);

        // Started without a camera, the scanner says so and shows nothing.
        if (QrScannerController::cameraAvailable())
            return;
        QrScannerController scanner;
        // The output is set before the scanner is started, so the failure that follows is due to
        // the camera and not to a missing preview.
        scanner.setVideoOutput(window.item(QStringLiteral("qrScannerPreview")));
        QSignalSpy failed(&scanner, &QrScannerController::failed);
        scanner.setActive(true);
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("No camera found. Enter your token instead."));
    }

    // The whole device-limit path on the screen against the backend: the
    // refusal opens the dialog with the token's devices; removing one closes
    // it and signs in at once.
    void deviceLimitDialogRemovesAndSignsIn_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("confirmEnding");
        QTest::newRow("token access") << QStringLiteral("/token-access") << QStringLiteral("tokenAccess")
                                      << QStringLiteral("?");
        QTest::newRow("activation") << QStringLiteral("/activation") << QStringLiteral("activation")
                                    << QStringLiteral("? This will disconnect it from the VPN.");
    }

    void deviceLimitDialogRemovesAndSignsIn()
    {
        QFETCH(QString, path);
        QFETCH(QString, prefix);
        QFETCH(QString, confirmEnding);
        // Each row has its own backend because it fills the demo account and then removes a
        // device. It is declared before the world and the window, so it is destroyed after them
        // and still runs while they shut down.
        BackendProcess backend({QStringLiteral("--seed-demo")});
        JsonHttp http(backend.baseUrl());
        const TokenAccount account = premiumDemoToken(http);
        // The numbers below rest on this limit: three added devices use up all three places, so
        // the next sign-in is refused and opens the dialog.
        QCOMPARE(account.maxDevices, 3);
        const QList<qint64> devices = addDevices(http, account, 3);

        World world(backend.baseUrl());
        ScreenWindow window(world.container());
        QVERIFY(window.load(Router::resolve(path).screen));
        // Entered in lower case to show that the screen brings the token to the form the backend
        // knows.
        window.item(prefix + QStringLiteral("FieldInput"))->setProperty("text", account.accessToken.toLower());
        QVERIFY(window.click(prefix + QStringLiteral("ActivateButton")));

        // `opened` becomes true only once the popup has finished its opening transition, so the
        // clicks that follow do not land on a moving dialog.
        QTRY_VERIFY_WITH_TIMEOUT(popup(window, "deviceManagementDialog")->property("opened").toBool(), 20000);
        QTRY_VERIFY(window.visible(QStringLiteral("deviceDialogList")));
        QCOMPARE(window.text(QStringLiteral("deviceDialogLimitText")),
            QStringLiteral("Your plan allows 3 devices. Remove a device to continue."));
        QCOMPARE(window.text(QStringLiteral("deviceName_%1").arg(devices.at(0))), QStringLiteral("Test device 1"));
        QCOMPARE(window.item(QStringLiteral("deviceIcon_%1").arg(devices.at(1)))->property("iconName").toString(),
            QStringLiteral("desktop"));
        // A full device list is answered by the dialog alone. The page must not report it as an
        // error as well.
        QVERIFY(!window.visible(prefix + QStringLiteral("ErrorBox")));
        QVERIFY(!world.signedIn());

        // Tapping outside leaves it open.
        QTest::mouseClick(&window.view, Qt::LeftButton, {}, QPoint(5, 5));
        // The click at (5, 5) falls near the window's corner, outside the dialog, and must not
        // dismiss it.
        QVERIFY(popup(window, "deviceManagementDialog")->property("opened").toBool());

        QVERIFY(window.click(QStringLiteral("deviceRemoveButton_%1").arg(devices.at(0))));
        QTRY_VERIFY(popup(window, "removeDeviceDialog")->property("opened").toBool());
        QCOMPARE(window.text(QStringLiteral("removeDeviceText")),
            QStringLiteral("Are you sure you want to remove \"Test device 1\"") + confirmEnding);
        QVERIFY(window.click(QStringLiteral("removeDeviceConfirmButton")));

        QTRY_VERIFY_WITH_TIMEOUT(world.signedIn(), 20000);
        QCOMPARE(world.location(), QStringLiteral("/"));
        // `visible` stays true during the closing transition, so this waits until the popup has
        // really gone and not merely started to close.
        QTRY_VERIFY(!popup(window, "deviceManagementDialog")->property("visible").toBool());
        const JsonReply left
            = http.post(QStringLiteral("/token/devices"), {{QStringLiteral("token"), account.accessToken}});
        // Asked from the backend itself and not from the screen: three devices less the removed
        // one gives 2, so the sign-in has not added an entry of its own at this point.
        QCOMPARE(left.body.value(QStringLiteral("data")).toArray().size(), 2);
    }

    // Device names come from whichever device joined the account: in the
    // limit dialog and its removal question they show as the characters
    // they are, never as markup that hides text or adds lines.
    void deviceLimitDialogShowsNamesAsTheirCharacters()
    {
        BackendProcess backend({QStringLiteral("--seed-demo")});
        JsonHttp http(backend.baseUrl());
        const TokenAccount account = premiumDemoToken(http);
        // Shown as written, this is 21 characters on one line. Read as markup it would be a bold
        // "P", some line breaks and an "x".
        const QString name = QStringLiteral("<b>P</b><br><br><br>x");
        const QList<qint64> devices = addDevices(http, account, 3, {name});

        World world(backend.baseUrl());
        ScreenWindow window(world.container());
        QVERIFY(window.load(Router::resolve(QStringLiteral("/token-access")).screen));
        window.item(QStringLiteral("tokenAccessFieldInput"))->setProperty("text", account.accessToken);
        QVERIFY(window.click(QStringLiteral("tokenAccessActivateButton")));
        QTRY_VERIFY_WITH_TIMEOUT(window.visible(QStringLiteral("deviceDialogList")), 20000);

        QQuickItem *label = window.item(QStringLiteral("deviceName_%1").arg(devices.at(0)));
        QVERIFY(label);
        QCOMPARE(label->property("text").toString(), name);
        // The text property returns its source in either case, so the line count and the drawn
        // width below are what show how the name is rendered.
        QCOMPARE(label->property("lineCount").toInt(), 1);
        const QFontMetricsF metrics(label->property("font").value<QFont>());
        const qreal drawn = label->property("contentWidth").toReal();
        // The drawn width must equal that of all the characters, tags included, in the label's own
        // font. Two pixels are allowed for rounding; markup would leave only two letters and fall
        // far short.
        QVERIFY2(qAbs(drawn - metrics.horizontalAdvance(name)) < 2, qPrintable(QString::number(drawn)));

        QVERIFY(window.click(QStringLiteral("deviceRemoveButton_%1").arg(devices.at(0))));
        QTRY_VERIFY(popup(window, "removeDeviceDialog")->property("opened").toBool());
        QQuickItem *question = window.item(QStringLiteral("removeDeviceText"));
        QVERIFY(question->property("text").toString().contains(name));
        // The sentence and the name take two lines at most; read as markup,
        // the breaks alone would add three.
        QVERIFY2(question->property("lineCount").toInt() <= 2,
            qPrintable(QString::number(question->property("lineCount").toInt())));
    }

    // Cancel leaves the screen without an error; a removal that fails shows
    // its error instead of the list.
    void deviceDialogCancelAndFailedRemoval()
    {
        BackendProcess backend({QStringLiteral("--seed-demo")});
        JsonHttp http(backend.baseUrl());
        const TokenAccount account = premiumDemoToken(http);
        addDevices(http, account, 3);

        World world(backend.baseUrl());
        ScreenWindow window(world.container());
        QVERIFY(window.load(Router::resolve(QStringLiteral("/token-access")).screen));
        window.item(QStringLiteral("tokenAccessFieldInput"))->setProperty("text", account.accessToken);
        QVERIFY(window.click(QStringLiteral("tokenAccessActivateButton")));
        QTRY_VERIFY_WITH_TIMEOUT(window.visible(QStringLiteral("deviceDialogList")), 20000);
        QVERIFY(window.click(QStringLiteral("deviceDialogCancelButton")));
        QTRY_VERIFY(!popup(window, "deviceManagementDialog")->property("visible").toBool());
        QVERIFY(!window.visible(QStringLiteral("tokenAccessErrorBox")));

        // A second controller on the same container, used without a page, so that a failing
        // removal can be started with an id the dialog would never offer. The token has to be set
        // before the devices are loaded.
        DeviceManagementController dialog;
        dialog.attach(world.container());
        dialog.setToken(account.accessToken);
        awaitTask(dialog._loadDevices());
        QCOMPARE(dialog.devices().size(), 3);
        QCOMPARE(dialog.deviceLimit(), 3);
        QSignalSpy removed(&dialog, &DeviceManagementController::removed);
        awaitTask(dialog._removeDevice(999999));
        QCOMPARE(dialog.errorText(), QStringLiteral("Device not found"));
        // -1 means that no removal is running. It must return after a failure too, and the
        // `removed` signal must stay silent, as it stands for a removal that succeeded.
        QCOMPARE(dialog.removingDeviceId(), -1);
        QCOMPARE(removed.count(), 0);

        // A token the backend does not know: the fetch's error, no list.
        dialog.setToken(QStringLiteral("VESK-NOT-ISSUED"));
        awaitTask(dialog._loadDevices());
        QVERIFY(!dialog.errorText().isEmpty());
        // A failed fetch must also end the loading state, or the dialog would go on waiting with
        // nothing left to arrive.
        QVERIFY(!dialog.loading());
    }

    // Web pages: silent on the token screen, a message on the activation
    // screen when the purchase page does not open.
    void webPages()
    {
        auto failing = std::make_shared<RecordingLauncher>(false);
        // The pointer is converted to the base type because the provider holds a UrlLauncher. The
        // test keeps `failing` to read the recorded addresses.
        World world(
            m_backend->baseUrl(), {urlLauncherProvider.overrideWithValue(std::shared_ptr<UrlLauncher>(failing))});
        TokenActivationController controller;
        controller.attach(world.container());
        controller.openTermsPage();
        // One call makes two attempts when no page opens, and the first of them is the address
        // ending in /terms.
        QCOMPARE(failing->opened.size(), 2);
        QVERIFY(failing->opened.at(0).endsWith(QStringLiteral("/terms")));
        // An id of 0 means that no message has been posted yet. This has to be checked before the
        // purchase page, which does post one.
        QCOMPARE(world.container().read(transientMessageProvider).id, quint64(0));
        controller.openPurchasePage();
        QVERIFY(failing->opened.last().endsWith(QStringLiteral("/register")));
        QCOMPARE(world.container().read(transientMessageProvider).text,
            QStringLiteral("Could not open: ") + failing->opened.last());
    }
};

// Supplies main() with the application object that windows and the event loop need. As the
// Q_OBJECT class is defined in a .cpp file, its generated moc code is included at the end, after
// the class is complete.
QTEST_MAIN(TestTokenScreens)
#include "tst_token_screens.moc"
