// Frames of the purchase and assistant screens, in a window of the client's
// size with a state-cell container of its own.
//
//   bench_purchase_chat_frames first-frame <screen> <rounds> <api base>
//       Builds the screen (empty, profile, purchase or chat) `rounds` times
//       and prints "<screen> <median ms> <worst ms> <first round ms>": from
//       starting to build it to the first frame swapped with it.
//   bench_purchase_chat_frames answer <characters> <answers>
//       The chat screen receives `answers` Markdown answers of that length
//       from a backend on loopback, one after the other, while a small
//       animation keeps frames coming. Prints "<frames> <median ms> <worst
//       ms> <over 50 ms> <answer shown ms>": frame intervals from the first
//       question to a second after the last answer, and the median time from
//       an answer's arrival to the frame that shows it. With
//       VESK_BENCH_CHAT_SHOT=<file.png> the window is saved at the end.

#include "core/bridge/provider_scope.h"
#include "core/providers/api_providers.h"
#include "core/providers/provider_container.h"
#include "core/services/api_client.h"
#include "core/services/secure_store.h"
#include "features/chat/chat_view.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHttpServer>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vesk;

namespace {

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Headings, lists, emphasis, links and code, as the assistant writes them.
QString markdownAnswer(int characters)
{
    const QString section
        = QStringLiteral("## Getting the best speed\n\n"
                         "**Pick a nearby server.** The closer the location, the shorter the path your traffic takes. "
                         "Servers marked *Excellent* have the most room.\n\n"
                         "1. Open the **Servers** tab.\n"
                         "2. Search for your country, for example `Kenya`.\n"
                         "3. Star the one you like so it stays at the top.\n\n"
                         "- Try [the FAQ](https://veskvpn.com/faq) for more tips.\n"
                         "- Write to [support](mailto:support@veskvpn.com) when nothing helps.\n\n"
                         "> Free sessions share capacity; Premium servers are less crowded.\n\n");
    QString text;
    while (text.size() < characters)
        text += section;
    return text.left(characters);
}

struct Window
{
    explicit Window(ProviderContainer &container)
    {
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        ProviderScope::attach(view.engine(), &container);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(420, 760);
        QQmlComponent root(view.engine());
        // The spinner keeps frames coming, so a long frame shows as a gap.
        root.setData("import QtQuick\nimport VeskVPN\nRectangle {\n  id: root; color: Theme.screenBackground\n"
                     "  property bool spin: false\n"
                     "  Rectangle { z: 10; width: 6; height: 6; color: Theme.primary\n"
                     "    RotationAnimation on rotation { running: root.spin; from: 0; to: 360;"
                     " duration: 1000; loops: Animation.Infinite } }\n}\n",
            QUrl(QStringLiteral("qrc:/bench-root.qml")));
        rootItem = qobject_cast<QQuickItem *>(root.create());
        view.setContent(QUrl(), nullptr, rootItem);
        QObject::connect(
            &view, &QQuickWindow::frameSwapped, &view, [this] { swaps.push_back(clock.nsecsElapsed() / 1e6); },
            Qt::DirectConnection);
        clock.start();
        view.show();
    }

    // Waits until a frame after `since` (ms) has been swapped.
    double nextFrameAfter(double since)
    {
        QElapsedTimer limit;
        limit.start();
        while (limit.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            for (double at : swaps) {
                if (at > since)
                    return at;
            }
        }
        return -1;
    }

    QQuickView view;
    QQuickItem *rootItem = nullptr;
    QElapsedTimer clock;
    std::vector<double> swaps;
};

int firstFrame(const QString &screen, int rounds, const QString &apiBase)
{
    ProviderContainer container({apiClientProvider.overrideWithValue(
        std::make_shared<ApiClient>(ApiClientOptions {apiBase}, SecureStore::memoryOnly()))});
    Window window(container);
    window.nextFrameAfter(-1);
    const QHash<QString, QString> files {
        {QStringLiteral("profile"), QStringLiteral("features/profile/ProfileScreen.qml")},
        {QStringLiteral("purchase"), QStringLiteral("features/purchase/PurchaseScreen.qml")},
        {QStringLiteral("chat"), QStringLiteral("features/chat/ChatScreen.qml")},
    };
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        const double start = window.clock.nsecsElapsed() / 1e6;
        QQmlComponent component(window.view.engine());
        if (screen == QLatin1String("empty"))
            component.setData("import QtQuick\nItem { anchors.fill: parent }", QUrl(QStringLiteral("qrc:/empty.qml")));
        else
            component.loadUrl(QUrl(QStringLiteral("qrc:/VeskVPN/") + files.value(screen)));
        auto *item = qobject_cast<QQuickItem *>(component.create());
        if (!item) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return 1;
        }
        item->setParentItem(window.rootItem);
        item->setSize(window.rootItem->size());
        const double shown = window.nextFrameAfter(start);
        times.push_back(shown - start);
        delete item;
        window.nextFrameAfter(window.clock.nsecsElapsed() / 1e6);
        // Let a started load settle, as between two visits.
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    std::printf("%s %.1f %.1f %.1f\n", qPrintable(screen), median(times), *std::max_element(times.begin(), times.end()),
        times.front());
    std::fflush(stdout);
    return 0;
}

int answerFrames(int characters, int answers)
{
    const QByteArray answer = QJsonDocument(QJsonObject {{QStringLiteral("response"), markdownAnswer(characters)}})
                                  .toJson(QJsonDocument::Compact);
    QHttpServer server;
    std::vector<double> arrivals;
    QElapsedTimer *clock = nullptr;
    server.route(QStringLiteral("/api/chat"), [&](const QHttpServerRequest &, QHttpServerResponder &&responder) {
        responder.write(answer, "application/json");
        arrivals.push_back(clock->nsecsElapsed() / 1e6);
    });
    const quint16 port = server.listen(QHostAddress::LocalHost, 0);
    ProviderContainer container({apiClientProvider.overrideWithValue(std::make_shared<ApiClient>(
        ApiClientOptions {QStringLiteral("http://127.0.0.1:%1/api").arg(port)}, SecureStore::memoryOnly()))});
    Window window(container);
    clock = &window.clock;
    QQmlComponent component(window.view.engine(), QUrl(QStringLiteral("qrc:/VeskVPN/features/chat/ChatScreen.qml")));
    auto *screen = qobject_cast<QQuickItem *>(component.create());
    if (!screen) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    screen->setParentItem(window.rootItem);
    screen->setSize(window.rootItem->size());
    auto *chat = screen->findChild<ChatView *>();
    window.rootItem->setProperty("spin", true);
    window.nextFrameAfter(500);

    const double from = window.clock.nsecsElapsed() / 1e6;
    std::vector<double> shownAfter;
    // answers == 0: the same window and spinner with nothing sent, for the
    // machine's own noise.
    if (answers == 0) {
        const double until = from + 5 * 900;
        while (window.clock.nsecsElapsed() / 1e6 < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    for (int i = 0; i < answers; ++i) {
        chat->send(QStringLiteral("Why is it slow? (%1)").arg(i));
        while (chat->waiting())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double added = window.clock.nsecsElapsed() / 1e6;
        shownAfter.push_back(window.nextFrameAfter(added) - arrivals.back());
        const double until = added + 600;
        while (window.clock.nsecsElapsed() / 1e6 < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double to = window.clock.nsecsElapsed() / 1e6 + 1000;
    while (window.clock.nsecsElapsed() / 1e6 < to)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    std::vector<double> intervals;
    for (size_t i = 1; i < window.swaps.size(); ++i) {
        if (window.swaps[i] >= from)
            intervals.push_back(window.swaps[i] - window.swaps[i - 1]);
    }
    // Where the long frames fell, relative to the answers' arrivals.
    for (size_t i = 1; i < window.swaps.size(); ++i) {
        const double interval = window.swaps[i] - window.swaps[i - 1];
        if (window.swaps[i] < from || interval <= 50)
            continue;
        double since = -1;
        for (double arrival : arrivals) {
            if (arrival <= window.swaps[i])
                since = window.swaps[i] - arrival;
        }
        std::fprintf(stderr, "long frame: %.1f ms, ending %.1f ms after the latest answer\n", interval, since);
    }
    const auto over = std::count_if(intervals.begin(), intervals.end(), [](double ms) { return ms > 50; });
    std::printf("%zu %.1f %.1f %ld %.1f\n", intervals.size(), median(intervals),
        intervals.empty() ? 0.0 : *std::max_element(intervals.begin(), intervals.end()), long(over),
        median(shownAfter));
    std::fflush(stdout);
    // A picture of the end state, to look at the answers.
    if (const QString shot = qEnvironmentVariable("VESK_BENCH_CHAT_SHOT"); !shot.isEmpty())
        window.view.grabWindow().save(shot);
    // The screen goes while its engine and cells are still there.
    delete screen;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == QLatin1String("first-frame"))
        return firstFrame(args.at(2), args.at(3).toInt(), args.at(4));
    if (args.size() == 4 && args.at(1) == QLatin1String("answer"))
        return answerFrames(args.at(2).toInt(), args.at(3).toInt());
    std::fprintf(stderr,
        "usage: bench_purchase_chat_frames first-frame <screen> <rounds> <api base>\n"
        "       bench_purchase_chat_frames answer <characters> <answers>\n");
    return 2;
}
