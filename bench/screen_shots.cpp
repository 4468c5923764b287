// One screen of the servers, statistics and profile family in a window of
// the client's size, against the backend of VESKVPN_API_BASE_URL, in the
// look asked for; prints "ready" once the screen has settled and stays up
// so that a screenshot of the display can be taken (bench/screenshots).
//
//   bench_screen_shots --screen features/servers/ServersScreen.qml --mode dark
//       [--standalone] [--query de] [--favourites 2] [--select-last]
//       [--sign-in email --password pw] [--promo] [--unclaimed] [--seconds 5]

#include "core/bridge/provider_scope.h"
#include "core/config/app_config.h"
#include "core/providers/ad_providers.h"
#include "core/providers/api_providers.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/catalogue_providers.h"
#include "core/providers/favourites_notifier.h"
#include "core/providers/service_providers.h"
#include "core/providers/settings_notifier.h"
#include "core/services/api_client.h"
#include "core/services/preference_store.h"
#include "core/services/secure_store.h"
#include "main/app_fonts.h"

#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace vesk;

namespace {

// Signs in before the catalogue and favourites are read, so both reads start with the login
// finished. An exception from an awaited call ends the remaining steps and surfaces in the
// coroutine that awaits this one. Container and parser are held by reference across suspensions,
// so they must outlive the task.
QCoro::Task<> prepare(ProviderContainer &container, QCommandLineParser &parser)
{
    if (parser.isSet(QStringLiteral("sign-in"))) {
        // The stored auth state finishes loading first, so login does not start while that load is
        // still pending.
        co_await container.future(authStateProvider);
        co_await container.notifier(authStateProvider)
            .login(parser.value(QStringLiteral("sign-in")), parser.value(QStringLiteral("password")));
    }
    const QList<Server> servers = co_await container.future(serversProvider);
    co_await container.future(favouritesProvider);
    // Text that is not a number converts to 0, which marks nothing.
    const int favourites = parser.value(QStringLiteral("favourites")).toInt();
    // Walks back from the end: with 10 servers and a count of 2 it toggles indexes 9 and 8. The
    // size check keeps the index from going below 0 when the count exceeds the list.
    for (int i = 0; i < favourites && i < servers.size(); ++i)
        co_await container.notifier(favouritesProvider).toggle(servers.at(servers.size() - 1 - i).id);
    // last() must not be called on an empty list, hence the second condition.
    if (parser.isSet(QStringLiteral("select-last")) && !servers.isEmpty())
        container.set(selectedServerProvider, std::optional<Server>(servers.last()));
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    // Giving a value name makes the option take an argument; without one it is a plain flag. The
    // fallback is only looked at when there is a value name, so "standalone" has no default while
    // "mode" falls back to "light".
    const auto option
        = [&parser](const char *name, const char *help, const char *value = nullptr, const char *fallback = nullptr) {
              QCommandLineOption o(QString::fromLatin1(name), QString::fromLatin1(help));
              if (value) {
                  o.setValueName(QString::fromLatin1(value));
                  if (fallback)
                      o.setDefaultValue(QString::fromLatin1(fallback));
              }
              parser.addOption(o);
          };
    option("screen", "QML file of the screen, relative to the app folder", "path");
    option("mode", "light or dark", "mode", "light");
    option("standalone", "the servers screen as the route /servers");
    option("query", "search text typed into the servers screen", "text");
    option("favourites", "servers made favourites (from the end of the list)", "n", "0");
    option("select-last", "select the last server");
    option("sign-in", "sign in with this e-mail address", "email");
    option("password", "password for --sign-in", "password");
    option("promo", "remote configuration that places the statistics promotion");
    option("unclaimed", "an unclaimed premium purchase waits");
    option("seconds", "how long to stay up after ready", "n", "5");
    // Needs every option registered beforehand; an unknown one makes process() print an error and
    // end the program.
    parser.process(app);

    // The style has to be chosen before any QML that imports Qt Quick Controls is loaded.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    AppFonts::install();

    // A throwaway folder holds the preferences file. It is declared before the store and the
    // container, so it is removed only after they are destroyed.
    QTemporaryDir dir;
    auto store = std::make_shared<PreferenceStore>(dir.filePath(QStringLiteral("veskvpn.conf")));
    // Written before the container exists, so the theme is already stored when the settings are
    // first read.
    store->setString(QString::fromLatin1(SettingsNotifier::kThemeMode), parser.value(QStringLiteral("mode")));
    std::vector<Override> overrides {
        preferenceStoreProvider.overrideWithValue(store),
        apiClientProvider.overrideWithValue(
            std::make_shared<ApiClient>(ApiClientOptions {AppConfig::apiBaseUrl()}, SecureStore::memoryOnly())),
    };
    if (parser.isSet(QStringLiteral("promo"))) {
        RemoteAdConfig config;
        config.placements.stats_native = true;
        overrides.push_back(remoteAdConfigProvider.overrideWithValue(config));
    }
    if (parser.isSet(QStringLiteral("unclaimed")))
        overrides.push_back(unclaimedPremiumProvider.overrideWithValue(true));
    // Takes over the list, so each optional override must have been added by now.
    ProviderContainer container(std::move(overrides));

    // Declared after the container, so the view and its engine, which was handed a pointer to the
    // container, are destroyed first.
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    ProviderScope::attach(view.engine(), &container);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(420, 760);
    view.setPosition(0, 0);

    bool failed = false;
    // Loads and shows the screen once preparation has ended, whether it succeeded or not. Initial
    // properties must be set before setSource(), which creates the root object.
    const auto done = [&] {
        const QString screen = parser.value(QStringLiteral("screen"));
        if (parser.isSet(QStringLiteral("standalone")))
            view.setInitialProperties({{QStringLiteral("embedded"), false}});
        // A file of bench/screen_shots, or a screen of the module.
        const QString preview = QStringLiteral(VESK_BENCH_SHOTS_DIR "/") + screen;
        // A file in the shots folder wins over a module screen with the same relative path.
        view.setSource(
            QFile::exists(preview) ? QUrl::fromLocalFile(preview) : QUrl(QStringLiteral("qrc:/VeskVPN/") + screen));
        for (const auto &error : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        if (!view.rootObject()) {
            QCoreApplication::exit(1);
            return;
        }
        view.show();
        // The field is found by its objectName; on a screen without one the query is ignored.
        if (parser.isSet(QStringLiteral("query"))) {
            if (QQuickItem *field = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("serversSearchField")))
                field->setProperty("text", parser.value(QStringLiteral("query")));
        }
        // A fixed wait of 1.5 seconds stands for "settled"; nothing here checks whether loading or
        // animations have ended.
        QTimer::singleShot(1500, &app, [&] {
            // The window's background, as the client's root draws it.
            QQmlExpression background(
                qmlContext(view.rootObject()), view.rootObject(), QStringLiteral("Theme.screenBackground"));
            view.setColor(background.evaluate().value<QColor>());
            std::printf("ready\n");
            // A piped stdout is buffered, so without the flush a waiting script would not see the
            // line until exit.
            std::fflush(stdout);
            QTimer::singleShot(parser.value(QStringLiteral("seconds")).toInt() * 1000, &app, &QGuiApplication::quit);
        });
    };
    // The coroutine reaches its captures through this closure, so the lambda is kept in a named
    // variable that lives until main returns, not called as a temporary.
    auto prepared = [&]() -> QCoro::Task<> {
        try {
            co_await prepare(container, parser);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "screen_shots: prepare failed: %s\n", error.what());
            // The screen still appears after a failure, but the exit code then tells the caller.
            failed = true;
        }
        done();
    };
    // QCoro tasks start at once and run to their first suspension; the rest proceeds inside
    // app.exec().
    auto task = prepared();
    // The limit of one minute covers preparation, the settling wait and the --seconds stay
    // together.
    QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(2); });
    const int rc = app.exec();
    // A failed preparation gives 1 whatever the event loop returned; otherwise 1 means no root
    // object, 2 the time limit and 0 a normal end.
    return failed ? 1 : rc;
}
