/*
 * Checks that the network manager behind the screens refuses every remote request and still loads
 * the client's own resources and local files. The first tests hand URLs straight to the manager.
 * The last two show the same QML screen, full of remote images, in a plain engine and in one
 * attached through ProviderScope. A listener on loopback counts what arrives, so a refusal is
 * measured at the receiving end as well as by its error. The plain engine is the control: without
 * it, a count of zero could just mean a broken screen or listener.
 */
#include "core/bridge/local_only_network_access_manager.h"
#include "core/bridge/provider_scope.h"
#include "core/providers/provider_container.h"
#include "support/raw_http_server.h"

#include <QBuffer>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

#include <memory>

using namespace vesk;
using vesk::test::RawHttpServer;

namespace {

// Counts what reaches it, and answers each request with a one-pixel PNG so
// that a fetch that gets through also succeeds.
struct PixelListener
{
    // Declared before the server, so it exists by the time the handler can run.
    int requests = 0;
    RawHttpServer server {[this](QTcpSocket *socket) {
        ++requests;
        const QByteArray png = QByteArray::fromBase64(
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(png.size())
            + "\r\nConnection: close\r\n\r\n" + png);
        // Closes only after the queued bytes have been written.
        socket->disconnectFromHost();
    }};
    QString pixel() const { return server.baseUrl(QStringLiteral("/pixel.png")); }
    int port() const { return QUrl(server.baseUrl()).port(); }
};

// A screen that asks for a remote image in each way QML can: an image's
// source, a rich text's <img>, a styled text's <img>.
QByteArray trackingScreen(const QString &pixel)
{
    // The three query strings make three different URLs, so the image cache cannot answer one
    // request with another's picture, and a full fetch comes to three.
    return QStringLiteral(R"(import QtQuick
Item {
    width: 200; height: 200
    property alias imageStatus: image.status
    Image { id: image; source: "%1?image" }
    Text { textFormat: Text.RichText; text: '<img src="%1?rich">rich' }
    Text { textFormat: Text.StyledText; text: '<img src="%1?styled">styled' }
}
)")
        .arg(pixel)
        .toUtf8();
}

// Image.status
constexpr int kImageReady = 1;
// Written as numbers because the C++ class behind Image is not part of Qt's public API.
constexpr int kImageError = 3;

} // namespace

class TestLocalOnlyNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void remoteRequestsFailAtOnce_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("http") << QStringLiteral("http://127.0.0.1:%1/pixel.png");
        // The listener speaks plain HTTP, so a request that got through would fail with some other
        // error than the one expected.
        QTest::newRow("https") << QStringLiteral("https://127.0.0.1:%1/pixel.png");
        QTest::newRow("upper-case scheme") << QStringLiteral("HTTP://127.0.0.1:%1/pixel.png");
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1:%1/pixel.png");
        // A file URL with a host can name a network share, so the scheme alone does not make it
        // local.
        QTest::newRow("another machine's file share") << QStringLiteral("file://127.0.0.1:%1/share/pixel.png");
        QTest::newRow("no scheme") << QStringLiteral("//127.0.0.1:%1/pixel.png");
    }

    void remoteRequestsFailAtOnce()
    {
        QFETCH(QString, url);
        PixelListener listener;
        const QUrl target(url.arg(listener.port()));
        LocalOnlyNetworkAccessManager manager;
        for (const auto op : {QNetworkAccessManager::GetOperation, QNetworkAccessManager::PostOperation}) {
            // Declared before the reply, so the body outlives the request that reads from it.
            QBuffer body;
            body.setData("x");
            body.open(QIODevice::ReadOnly);
            std::unique_ptr<QNetworkReply> reply(op == QNetworkAccessManager::GetOperation
                    ? manager.get(QNetworkRequest(target))
                    : manager.post(QNetworkRequest(target), &body));
            // The spies are attached after the request was made. The refusal must therefore arrive
            // through the event loop, not from inside get() or post(), where a caller could not
            // yet be listening.
            QSignalSpy finished(reply.get(), &QNetworkReply::finished);
            QSignalSpy failed(reply.get(), &QNetworkReply::errorOccurred);
            QVERIFY(finished.wait(2000));
            QCOMPARE(failed.count(), 1);
            QCOMPARE(reply->error(), QNetworkReply::ContentAccessDenied);
            QVERIFY(reply->readAll().isEmpty());
        }
        // Gives a stray connection time to reach the listener before the count is read.
        QTest::qWait(50);
        QCOMPARE(listener.requests, 0);
    }

    void ownResourcesAndLocalFilesLoad_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("qrc") << QStringLiteral("qrc:/VeskVPN/core/qml/VeskVPNApp.qml");
        // The file's name is known only once the test has created it, so these two rows hold marks
        // that the test swaps for the real URL.
        QTest::newRow("file") << QStringLiteral("file");
        QTest::newRow("file on localhost") << QStringLiteral("file-localhost");
    }

    void ownResourcesAndLocalFilesLoad()
    {
        QFETCH(QString, url);
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write("import QtQuick\nItem {}\n");
        // The manager opens the file by name, so the text must have left this object's buffer.
        file.flush();
        QUrl target(url);
        if (url.startsWith(QLatin1String("file"))) {
            target = QUrl::fromLocalFile(file.fileName());
            if (url == QLatin1String("file-localhost"))
                target.setHost(QStringLiteral("localhost"));
        }
        LocalOnlyNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(target)));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        // A local reply may be finished before the spy is attached, and waiting for its signal
        // would then time out.
        QVERIFY(reply->isFinished() || finished.wait(2000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QVERIFY(reply->readAll().contains("Item"));
    }

    // The listener is reachable: a plain engine fetches from it, which is
    // what every screen's engine must not do.
    void aPlainEngineFetchesTheTrackingPixel()
    {
        PixelListener listener;
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(trackingScreen(listener.pixel()), QUrl(QStringLiteral("qrc:/tracking.qml")));
        std::unique_ptr<QObject> screen(component.create());
        QVERIFY2(screen, qPrintable(component.errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(screen->property("imageStatus").toInt(), kImageReady, 5000);
        // The texts fetch their images on their own, so the count is polled, not read once the
        // Image is ready.
        QTRY_VERIFY_WITH_TIMEOUT(listener.requests >= 3, 5000);
    }

    void aScreensEngineFetchesNothing()
    {
        PixelListener listener;
        ProviderContainer container;
        QQmlEngine engine;
        // Has to come before the screen is created, since its images are requested from then on.
        ProviderScope::attach(&engine, &container);
        QQmlComponent component(&engine);
        component.setData(trackingScreen(listener.pixel()), QUrl(QStringLiteral("qrc:/tracking.qml")));
        std::unique_ptr<QObject> screen(component.create());
        QVERIFY2(screen, qPrintable(component.errorString()));
        // The error state shows that the image was asked for and refused, not merely still
        // loading.
        QTRY_COMPARE_WITH_TIMEOUT(screen->property("imageStatus").toInt(), kImageError, 5000);
        // The two texts have no status to wait for, so their requests get a fixed time to show up.
        QTest::qWait(200);
        QCOMPARE(listener.requests, 0);
    }
};

QTEST_MAIN(TestLocalOnlyNetwork)
#include "tst_local_only_network.moc"
