// Shows the shared components in either look and times the card shadow:
//   bench_theme_gallery --mode light|dark --card ninepatch|blur [--cards N] [--grab out.png]
// prints first-frame time, average time per redrawn frame and resident memory.

#include "core/bridge/provider_scope.h"
#include "core/models/app_settings.h"
#include "core/providers/provider_container.h"
#include "core/providers/service_providers.h"
#include "core/providers/settings_notifier.h"
#include "core/services/preference_store.h"
#include "main/app_fonts.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace vesk;

namespace {

// Gives the process's resident memory as Linux reports it, or -1 where the status file cannot be
// opened or has no such line.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Read in one go because files under /proc report a size of 0, which makes a loop on atEnd()
    // stop too early.
    for (const QByteArray &line : status.readAll().split('\n')) {
        // Skips the 6 characters of the label and takes the first word: "VmRSS:   51200 kB"
        // becomes "51200 kB" and then 51200.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(0); // time the drawing, not the display's refresh
    // The default format only reaches windows created later, so it is set ahead of the application
    // and the view.
    QSurfaceFormat::setDefaultFormat(format);
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption(
        {QStringLiteral("mode"), QStringLiteral("light or dark"), QStringLiteral("mode"), QStringLiteral("dark")});
    parser.addOption(
        {QStringLiteral("card"), QStringLiteral("ninepatch (the client's ElevatedCard) or blur (Qt5Compat DropShadow)"),
            QStringLiteral("card"), QStringLiteral("ninepatch")});
    parser.addOption(
        {QStringLiteral("cards"), QStringLiteral("number of cards"), QStringLiteral("n"), QStringLiteral("4")});
    parser.addOption(
        {QStringLiteral("frames"), QStringLiteral("frames to time"), QStringLiteral("n"), QStringLiteral("300")});
    parser.addOption({QStringLiteral("grab"), QStringLiteral("save the window here"), QStringLiteral("file")});
    parser.process(app);

    QQuickStyle::setStyle(QStringLiteral("Material"));
    // Font installation is timed by itself and reported as fonts_ms; the first-frame clock starts
    // later and leaves it out.
    QElapsedTimer fonts;
    fonts.start();
    AppFonts::install();
    const double fontsMs = double(fonts.nsecsElapsed()) / 1e6;

    QTemporaryDir dir;
    auto store = std::make_shared<PreferenceStore>(dir.filePath(QStringLiteral("veskvpn.conf")));
    store->setString(QString::fromLatin1(SettingsNotifier::kThemeMode), parser.value(QStringLiteral("mode")));
    ProviderContainer container({preferenceStoreProvider.overrideWithValue(store)});

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    ProviderScope::attach(view.engine(), &container);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(420, 760);
    // Must come before setSource(), which creates the gallery. Only "blur" selects
    // BlurShadowCard.qml; other values load NinePatchShadowCard.qml, though the result line prints
    // the value as typed.
    view.setInitialProperties({
        {QStringLiteral("cardSource"),
            QUrl::fromLocalFile(QStringLiteral(VESK_BENCH_THEME_DIR "/%1ShadowCard.qml")
                                    .arg(parser.value(QStringLiteral("card")) == QStringLiteral("blur")
                                            ? QStringLiteral("Blur")
                                            : QStringLiteral("NinePatch")))},
        {QStringLiteral("cardCount"), parser.value(QStringLiteral("cards")).toInt()},
    });

    QElapsedTimer clock;
    // Started before loading, so first_frame_ms includes compiling the QML, building the items and
    // drawing them.
    clock.start();
    view.setSource(QUrl::fromLocalFile(QStringLiteral(VESK_BENCH_THEME_DIR "/Gallery.qml")));
    for (const auto &error : view.errors())
        std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
    if (!view.rootObject())
        return 1;
    view.show();

    qint64 firstFrameMs = -1;
    const int frames = parser.value(QStringLiteral("frames")).toInt();
    int drawn = 0;
    QElapsedTimer steady;
    // Moves through three phases: note the first frame, ignore frames for half a second, then
    // count redraws. With a threaded render loop the signal comes from the render thread; passing
    // the view as context runs the handler on the GUI thread, where the timers and counters live.
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
        if (firstFrameMs < 0) {
            firstFrameMs = clock.elapsed();
            // Let the first frames settle before timing redraws.
            QTimer::singleShot(500, &view, [&] {
                steady.start();
                drawn = 0;
                // Asks for the first timed frame; a still scene would not redraw by itself and the
                // signal would stop coming.
                view.update();
            });
            return;
        }
        // Drops frames that arrive before the timing starts or after it has finished.
        if (!steady.isValid())
            return;
        // Each counted frame requests the next: with 300 frames, the first 299 return here and the
        // 300th goes on to the report.
        if (++drawn < frames) {
            view.update();
            return;
        }
        // Nanoseconds to milliseconds, then per frame: 600,000,000 ns over 300 frames is 600 ms,
        // or 2 ms each.
        const double perFrame = double(steady.nsecsElapsed()) / 1e6 / frames;
        std::printf("card=%s cards=%s fonts_ms=%.2f first_frame_ms=%lld frame_ms=%.3f rss_kib=%ld\n",
            qPrintable(parser.value(QStringLiteral("card"))), qPrintable(parser.value(QStringLiteral("cards"))),
            fontsMs, firstFrameMs, perFrame, residentKiB());
        // Grabbed after the figures are taken, so reading the window back adds nothing to them.
        if (parser.isSet(QStringLiteral("grab")))
            view.grabWindow().save(parser.value(QStringLiteral("grab")));
        // Makes the validity check above reject later frames, so the result is printed once.
        steady.invalidate();
        QTimer::singleShot(0, &app, &QGuiApplication::quit);
    });
    // Ends the run with code 2 if the frames are not done in 30 seconds, for instance when the
    // window is never exposed and so swaps no frame.
    QTimer::singleShot(30000, &app, [] { QCoreApplication::exit(2); });
    return app.exec();
}
