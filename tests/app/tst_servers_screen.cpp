/*
 * Tests the servers screen from the inside out: the list model on its own, then the pick handler
 * without a window, then the QML screen driven by clicks, keys and drags. The model tests compare
 * rows flattened to "section/id" strings, so order, grouping and repeated favourites are checked
 * together. The other tests build a ConnectionWorld on a backend's base URL and, where a window is
 * needed, a ScreenWindow on that world's container; an action in the window is then checked
 * through the providers, the router, the tunnel driver or the backend's request log. Results that
 * arrive through the event loop are awaited with the QTRY macros.
 */
#include "core/providers/favourites_notifier.h"
#include "core/router.h"
#include "features/servers/server_list_model.h"
#include "features/servers/servers_view.h"
#include "support/backend_process.h"
#include "support/connection_world.h"
#include "support/screen_window.h"
#include "support/scripted_backend.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QCoro/QCoroSignal>
#include <QRandomGenerator>
#include <QSignalSpy>

using namespace vesk;
using namespace vesk::test;

namespace {

// With max_peers at 100, current_peers is the load in percent: id 3 gets 30 of 100. Ids above 10
// go past the maximum, so id 300 gets 3000 of 100; tests about load set their own figure.
Server server(qint64 id, const QString &city, const QString &code, const QString &ip = {})
{
    Server s;
    s.id = id;
    s.name = city;
    s.city = city;
    s.country_code = code;
    // Lower case without blanks: "New York" becomes "newyork.vpn.test", the text tileTexts expects
    // where a server has no IP.
    s.hostname = QStringLiteral("%1.vpn.test").arg(city.toLower().remove(QLatin1Char(' ')));
    // Without an address the field keeps its default instead of holding an empty string, which is
    // the case where the subtitle shows the host name.
    if (!ip.isEmpty())
        s.public_ip = ip;
    s.status = QStringLiteral("active");
    s.current_peers = id * 10;
    s.max_peers = 100;
    return s;
}

// Two German servers, a city holding "de", a name-only match, lower- and
// upper-case US, and a code the country table does not know (its name is
// the code itself, lower case, so it sorts after every capital).
QList<Server> fixture()
{
    // Ids run from 1 in list order, so the server with id n is at position n - 1. tileTexts relies
    // on this; a new entry belongs at the end with the next id, and kAllCountries must then change
    // too.
    return {
        server(1, QStringLiteral("Berlin"), QStringLiteral("DE"), QStringLiteral("10.0.0.1")),
        server(2, QStringLiteral("Frankfurt"), QStringLiteral("DE")),
        server(3, QStringLiteral("Nairobi"), QStringLiteral("KE")),
        server(4, QStringLiteral("Adelaide"), QStringLiteral("AU")),
        server(5, QStringLiteral("New York"), QStringLiteral("us")),
        server(6, QStringLiteral("Miami"), QStringLiteral("US")),
        server(7, QStringLiteral("Lagos"), QStringLiteral("NG")),
        server(8, QStringLiteral("Amsterdam"), QStringLiteral("NL")),
        server(9, QStringLiteral("Mombasa"), QStringLiteral("KE")),
        server(10, QStringLiteral("Stockholm"), QStringLiteral("se")),
    };
}

// The rows as "section/id".
QStringList rowsOf(const ServerListModel &model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        // Goes through data() and the roles, as a view would. A server that is also a favourite
        // gives two strings, such as "favourites/1" and "country:DE/1".
        rows << model.data(index, ServerListModel::SectionRole).toString() + QLatin1Char('/')
                + model.data(index, ServerListModel::ServerIdRole).toString();
    }
    return rows;
}

// The server of the list's first row, the one a window surely shows.
Server firstShown(ScreenWindow &window, const QList<Server> &servers)
{
    // Takes the model from the list item itself, so the answer follows the order on screen and not
    // the order of the catalogue. Callers wait for a count above 0 first, as row 0 must exist.
    auto *model = window.item(QStringLiteral("serversList"))->property("model").value<QAbstractItemModel *>();
    const qint64 id = model->data(model->index(0, 0), ServerListModel::ServerIdRole).toLongLong();
    for (const Server &s : servers) {
        if (s.id == id)
            return s;
    }
    // Throwing ends the test at once; a default server returned here would make later checks fail
    // on a tile name that never existed.
    throw std::runtime_error("the first row is no server of the catalogue");
}

// Drops order and duplicates: {9, 1} and {1, 9} give the model the same input, so the order of the
// favourites rows cannot come from the caller.
QSet<qint64> idSet(const QList<qint64> &ids)
{
    return QSet<qint64>(ids.begin(), ids.end());
}

// The order follows country names, not codes: Netherlands comes before Nigeria although NG sorts
// before NL. Within a country the catalogue order stays, so Nairobi (3) precedes Mombasa (9). The
// section key keeps the code as the server spells it, hence both country:us and country:US.
const QStringList kAllCountries {"country:AU/4", "country:DE/1", "country:DE/2", "country:KE/3", "country:KE/9",
    "country:NL/8", "country:NG/7", "country:us/5", "country:US/6", "country:se/10"};

} // namespace

// The favourites column of the data table below carries this type, and Qt Test stores columns as
// types the meta-object system knows.
Q_DECLARE_METATYPE(QList<qint64>)

// Holds a cell's computation back until the test opens it.
class Gate : public QObject
{
    Q_OBJECT
public:
    // A signal is not remembered: opening the gate before a coroutine waits on it wakes nobody,
    // and that coroutine would then wait for another call.
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

// The backend process lives as long as the test object and is shared by the tests that use
// m_backend, while the containers, windows and drivers are built anew in each test. A test that
// needs chosen answers or a request count runs a ScriptedBackend of its own instead.
class TestServersScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<BackendProcess> m_backend;

private Q_SLOTS:
    // Qt Test calls this once before the other slots. The seeded catalogue matters: the pick tests
    // take servers 0 and 1 from it, and the keyboard and pointer tests wait for at least three and
    // four rows.
    void initTestCase() { m_backend = std::make_unique<BackendProcess>(QStringList {QStringLiteral("--seed-demo")}); }

    // Search, favourites and sections over a small catalogue.
    void searchFavouritesAndSections_data()
    {
        // Column names and types must match the QFETCH lines of the test function, which looks
        // them up by name at run time.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<qint64>>("favourites");
        QTest::addColumn<QStringList>("expected");
        // A favourite adds a row on top and keeps the one in its country, so two favourites give
        // the ten country rows plus two.
        const QStringList favourites19 = QStringList {"favourites/1", "favourites/9"} + kAllCountries;
        QTest::newRow("blank query: everything, countries by name, us before US, se last")
            << QStringLiteral("   ") << QList<qint64>() << kAllCountries;
        // Berlin and Frankfurt match by their code, Adelaide by the letters inside its name.
        // Stockholm stays out because the country table does not know "se": the name Sweden, which
        // holds "de", is never searched.
        QTest::newRow("de: Germany by code, Adelaide by city")
            << QStringLiteral("de") << QList<qint64>() << QStringList {"country:AU/4", "country:DE/1", "country:DE/2"};
        QTest::newRow("a country name only")
            << QStringLiteral("nether") << QList<qint64>() << QStringList {"country:NL/8"};
        QTest::newRow("trimmed and case-blind")
            << QStringLiteral("  KENYA ") << QList<qint64>() << QStringList {"country:KE/3", "country:KE/9"};
        // The list gives 9 before 1, yet the rows come as 1, 9: the favourites follow the
        // catalogue, not the order in which they were named.
        QTest::newRow("favourites on top in list order, also in their country")
            << QString() << QList<qint64> {9, 1} << favourites19;
        // Server 1, Berlin, is a favourite too, but "ke" is in none of its texts. The query
        // filters the favourites section by the same match as the countries.
        QTest::newRow("a favourite the query leaves out is not shown") << QStringLiteral(
            "ke") << QList<qint64> {1, 3} << QStringList {"favourites/3", "country:KE/3", "country:KE/9"};
        QTest::newRow("a favourite outside the catalogue gives no tile and no section")
            << QString() << QList<qint64> {999} << kAllCountries;
        // Adelaide is here through its country name: "Australia" holds "us".
        QTest::newRow("us and US are two sections")
            << QStringLiteral("us") << QList<qint64>() << QStringList {"country:AU/4", "country:us/5", "country:US/6"};
        // Server 1 is a favourite but does not match, so no favourites header is left standing
        // over an empty section.
        QTest::newRow("nothing matches") << QStringLiteral("zzz") << QList<qint64> {1} << QStringList();
        // Read as a regular expression this would match every server; read as text it matches
        // none.
        QTest::newRow("pattern characters are plain text")
            << QStringLiteral("(.*)") << QList<qint64>() << QStringList();
        // Longer than any text of a server, so it must come back empty, and within the time a test
        // may take.
        QTest::newRow("a query of 100,000 characters")
            << QString(100000, QLatin1Char('d')) << QList<qint64> {1} << QStringList();
    }

    void searchFavouritesAndSections()
    {
        QFETCH(QString, query);
        QFETCH(QList<qint64>, favourites);
        QFETCH(QStringList, expected);
        ServerListModel model;
        // Attached while the model is still empty, so that every later insert, removal and change
        // signal is checked against the model's row count and indexes.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setServers(fixture());
        model.setFavourites(idSet(favourites));
        model.setQuery(query);
        QCOMPARE(rowsOf(model), expected);
        // The same list whichever comes first.
        ServerListModel other;
        // Here the query and the favourites arrive before there is any server. The model has to
        // keep both and apply them when the catalogue comes, because the setters may be called in
        // any order.
        other.setQuery(query);
        other.setFavourites(idSet(favourites));
        other.setServers(fixture());
        QCOMPARE(rowsOf(other), expected);
    }

    // Codes and cities the country table does not expect still list and
    // search: an empty code, a one-letter code, text outside Latin-1.
    void oddCataloguesStillList()
    {
        // The third city is two characters long, both outside Latin-1; the search below uses the
        // second one alone.
        QList<Server> servers {server(1, QStringLiteral("Zürich"), QString()),
            server(2, QString(), QStringLiteral("K")), server(3, QStringLiteral("\u6771\u4eac"), QStringLiteral("JP"))};
        ServerListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setServers(servers);
        // Sorted by title: the empty one first, then Japan, then "K", which stands for itself as
        // the table has no such country.
        QCOMPARE(rowsOf(model), (QStringList {"country:/1", "country:JP/3", "country:K/2"}));
        QCOMPARE(model.sectionInfo(QStringLiteral("country:")).value("title").toString(), QString());
        // A code that cannot be turned into a flag gets the globe sign instead. It lies above
        // U+FFFF, so the expected value is built from a 32-bit literal.
        QCOMPARE(
            model.sectionInfo(QStringLiteral("country:K")).value("flag").toString(), QString::fromUcs4(U"\U0001F30D"));
        // Ignoring case has to work beyond ASCII: the capital Ü must find the small one in
        // "Zürich".
        model.setQuery(QStringLiteral("ZÜR"));
        QCOMPARE(rowsOf(model), QStringList {"country:/1"});
        // A match in the middle of a city's name counts, not just one at its start.
        model.setQuery(QStringLiteral("\u4eac"));
        QCOMPARE(rowsOf(model), QStringList {"country:JP/3"});
    }

    void sectionHeadersAndLastRows()
    {
        ServerListModel model;
        model.setServers(fixture());
        // The two spellings share one title, so the user sees two headers that read alike; the
        // section key is what keeps them apart. An unknown code, as for "se" below, is its own
        // title, unchanged in case.
        QCOMPARE(model.sectionInfo(QStringLiteral("country:us")).value("title").toString(), QStringLiteral("USA"));
        QCOMPARE(model.sectionInfo(QStringLiteral("country:US")).value("title").toString(), QStringLiteral("USA"));
        QCOMPARE(model.sectionInfo(QStringLiteral("country:se")).value("title").toString(), QStringLiteral("se"));
        QVERIFY(model.sectionInfo(QStringLiteral("favourites")).value("favourites").toBool());
        QStringList lastRows;
        for (int row = 0; row < model.rowCount(); ++row) {
            // The role is read row by row and the matching "section/id" kept, so a missing mark
            // and a surplus one both show up in the comparison.
            if (model.data(model.index(row), ServerListModel::LastInSectionRole).toBool())
                lastRows << rowsOf(model).at(row);
        }
        // One row for each of the eight sections. Germany and Kenya have two servers each, and
        // just the second carries the mark; a section with a single server is its own last row.
        QCOMPARE(lastRows,
            (QStringList {"country:AU/4", "country:DE/2", "country:KE/9", "country:NL/8", "country:NG/7",
                "country:us/5", "country:US/6", "country:se/10"}));
    }

    void tileTexts_data()
    {
        // currentPeers replaces the fixture's figure and is out of 100, so it reads as a
        // percentage.
        QTest::addColumn<qint64>("id");
        QTest::addColumn<int>("currentPeers");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("grade");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("public IP, light load") << qint64(1) << 10 << QStringLiteral("DE-1  \u00b7  10.0.0.1")
                                               << QStringLiteral("Optimal") << QColor(0x10, 0xB9, 0x81);
        QTest::newRow("host name without an IP, lower-case code upper-cased")
            << qint64(5) << 95 << QStringLiteral("US-5  \u00b7  newyork.vpn.test") << QStringLiteral("Busy")
            << QColor(0xEF, 0x44, 0x44);
        // Pins the edge of the grade: at 70 of 100 the server is still Good with the amber colour,
        // not yet Busy as at 95.
        QTest::newRow("load of exactly 70") << qint64(3) << 70 << QStringLiteral("KE-3  \u00b7  nairobi.vpn.test")
                                            << QStringLiteral("Good") << QColor(0xF5, 0x9E, 0x0B);
    }

    void tileTexts()
    {
        QFETCH(qint64, id);
        QFETCH(int, currentPeers);
        QFETCH(QString, subtitle);
        QFETCH(QString, grade);
        QFETCH(QColor, colour);
        QList<Server> servers = fixture();
        // Only the load of the tested server changes, before the list goes to the model; the
        // others keep id * 10.
        for (Server &s : servers) {
            if (s.id == id)
                s.current_peers = currentPeers;
        }
        ServerListModel model;
        model.setServers(servers);
        // Searching for the server's own city brings it to row 0, whatever its country's place in
        // the full list. The position id - 1 holds because the fixture numbers its servers from 1.
        model.setQuery(servers.at(int(id) - 1).city);
        QVERIFY(model.rowCount() >= 1);
        const QModelIndex index = model.index(0);
        // Proves that row 0 is the intended server before its texts are compared.
        QCOMPARE(model.data(index, ServerListModel::ServerIdRole).toLongLong(), id);
        QCOMPARE(model.data(index, ServerListModel::SubtitleRole).toString(), subtitle);
        QCOMPARE(model.data(index, ServerListModel::QualityLabelRole).toString(), grade);
        QCOMPARE(model.data(index, ServerListModel::QualityColorRole).value<QColor>(), colour);
    }

    // Typing, deleting and starring change rows in place: the view keeps
    // the tiles that stay, and the rows always equal a list built afresh.
    void editsChangeRowsInPlace()
    {
        QList<Server> servers;
        // Codes in both cases and one odd code, "xx", so that edits also pass through sections
        // with equal or unknown titles.
        const QStringList codes {"DE", "de", "KE", "US", "us", "NL", "JP", "xx", "SG", "GB"};
        const QStringList cities {"Berlin", "Kisumu", "Denver", "Osaka", "Nairobi", "Lagos", "Leeds", "Delft"};
        auto *random = QRandomGenerator::global();
        // The draw differs from run to run. The suffix i % 7 makes cities repeat, as "Berlin0" can
        // be drawn for i = 0 and again for i = 7, so rows with equal names must keep a stable
        // order.
        for (int i = 0; i < 300; ++i)
            servers << server(i + 1, cities.at(random->bounded(cities.size())) + QString::number(i % 7),
                codes.at(random->bounded(codes.size())));
        ServerListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setServers(servers);
        // Watches only after the catalogue is in, so a reset caused by the first fill does not
        // count against the edits.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // Holds growing and shrinking words and the empty query, but the steps draw from it at
        // random, so the list also jumps from "lee" to "kis" or from everything to nothing.
        const QStringList queries {"d", "de", "den", "de", "d", "", "k", "ke", "kis", "l", "le", "lee", "x", ""};
        QSet<qint64> favourites;
        for (int step = 0; step < 200; ++step) {
            if (step % 3 == 0) {
                // Gives 1 to 319 while the catalogue ends at 300, so some favourites have no
                // server and must leave the rows alone.
                const qint64 id = random->bounded(1, 320);
                // remove() returns false when the id was not in the set, so this pair of lines
                // toggles it: added the first time, taken out the next.
                if (!favourites.remove(id))
                    favourites.insert(id);
                model.setFavourites(favourites);
            }
            const QString query = queries.at(random->bounded(queries.size()));
            model.setQuery(query);
            // Built from nothing with the same three inputs, this model serves as the reference:
            // whatever path of edits the first one took, its rows must end up equal.
            ServerListModel fresh;
            fresh.setServers(servers);
            fresh.setFavourites(favourites);
            fresh.setQuery(query);
            QCOMPARE(rowsOf(model), rowsOf(fresh));
        }
        // A reset would make a view drop all its tiles, so every change has to be announced as
        // rows inserted, removed or changed.
        QCOMPARE(resets.count(), 0);
    }

    // A pick, by the connection state read first.
    void pickingAServer_data()
    {
        QTest::addColumn<QString>("before"); // "disconnected", "connected to it", "connected to another"
        QTest::addColumn<bool>("embedded");
        QTest::addColumn<int>("tunnelStarts");
        QTest::addColumn<int>("tunnelStops");
        // A single connect already counts one stop. The counts cover the whole test, the connect
        // made in its setup included, so "connected to it" with one start means that the pick
        // itself started nothing.
        QTest::newRow("disconnected, tab: connects") << QStringLiteral("disconnected") << true << 1 << 1;
        QTest::newRow("disconnected, standalone: connects") << QStringLiteral("disconnected") << false << 1 << 1;
        QTest::newRow("connected to it: nothing more") << QStringLiteral("connected to it") << true << 1 << 1;
        QTest::newRow("connected to it, standalone: closes only")
            << QStringLiteral("connected to it") << false << 1 << 1;
        // Made before it breaks: the tunnel is replaced, never removed.
        QTest::newRow("connected to another: switches") << QStringLiteral("connected to another") << true << 2 << 1;
    }

    void pickingAServer()
    {
        QFETCH(QString, before);
        QFETCH(bool, embedded);
        QFETCH(int, tunnelStarts);
        QFETCH(int, tunnelStops);
        ConnectionWorld world(m_backend->baseUrl());
        const QList<Server> servers = world.servers();
        QVERIFY(servers.size() >= 2);
        const Server picked = servers.at(0);
        const Server other = servers.at(1);
        // "disconnected" matches neither branch and leaves the world as it was built.
        if (before == QLatin1String("connected to it"))
            world.connectTo(picked);
        else if (before == QLatin1String("connected to another"))
            world.connectTo(other);
        // Starts on tab 1, so that both results can be told apart: a move to tab 0 when embedded,
        // and an untouched tab when standalone.
        world.container.set(homeTabIndexProvider, 1);
        int closes = 0;
        std::function<void()> close = [&closes] { ++closes; };
        // Calls the handler directly, with no window. It is awaited to its end, so the counter
        // captured by reference is still alive whenever close runs.
        awaitTask(ServersView::_onServerSelected(world.container, picked, embedded, close));
        QCOMPARE(world.read(selectedServerProvider)->id, picked.id);
        // The two ways out exclude each other: the embedded form changes the tab and never closes,
        // the standalone form closes once and leaves the tab alone.
        QCOMPARE(world.read(homeTabIndexProvider), embedded ? 0 : 1);
        QCOMPARE(closes, embedded ? 0 : 1);
        QCOMPARE(world.state(), VpnConnectionState::connected);
        QCOMPARE(world.connection().connectedServer()->id, picked.id);
        QCOMPARE(world.driver->started.size(), tunnelStarts);
        QCOMPARE(world.driver->stops, tunnelStops);
    }

    // While a connect runs, a pick changes the selection at once and, the
    // latest choice winning, switches to it once the connect is up.
    void pickingWhileConnectingSwitchesAfterIt()
    {
        ConnectionWorld world(m_backend->baseUrl());
        const QList<Server> servers = world.servers();
        // The start takes five seconds on the world's clock, which the test moves by hand with
        // advance(); six seconds are enough to carry it past the end.
        world.driver->startTakes = std::chrono::seconds(5);
        // The task is kept, not awaited: waiting for it here would block before the clock is
        // moved, and the pick has to fall inside the connect.
        auto connecting = world.connection().connect(servers.at(1));
        // Makes sure that the driver has really begun to start the tunnel before the pick is made.
        QTRY_COMPARE(world.driver->started.size(), 1);
        QCOMPARE(world.state(), VpnConnectionState::connecting);
        std::function<void()> close = [] {};
        awaitTask(ServersView::_onServerSelected(world.container, servers.at(0), true, close));
        QCOMPARE(world.read(selectedServerProvider)->id, servers.at(0).id);
        world.clock->advance(std::chrono::seconds(6));
        awaitTask(std::move(connecting));
        // The running connect is not broken off: it finishes with the server it was given, and the
        // switch comes afterwards.
        QCOMPARE(world.connection().connectedServer()->id, servers.at(1).id);
        // No further call was made, so this second start comes from the remembered pick. It takes
        // its own five seconds, hence another advance.
        QTRY_COMPARE(world.driver->started.size(), 2);
        world.clock->advance(std::chrono::seconds(6));
        QTRY_COMPARE(world.state(), VpnConnectionState::connected);
        QCOMPARE(world.connection().connectedServer()->id, servers.at(0).id);
        QCOMPARE(world.driver->stops, 1);
    }

    // The standalone route: a click on a tile selects, connects and goes
    // back; Escape goes back without a pick.
    void standaloneRouteGoesBackAfterAPick()
    {
        ConnectionWorld world(m_backend->baseUrl());
        world.prefs->setBool(QStringLiteral("seen_onboarding"), true);
        const QList<Server> servers = world.servers();
        // A plain screen below, so that the home tab's own servers list is
        // not in the window as well.
        auto router = world.read(routerProvider);
        router->go(QStringLiteral("/nowhere"));
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("core/qml/RouterView.qml")));
        router->push(QStringLiteral("/servers"));
        // The list item must exist before the next line reads its property.
        QTRY_VERIFY(window.item(QStringLiteral("serversList")));
        QTRY_VERIFY(window.item(QStringLiteral("serversList"))->property("count").toInt() > 0);
        const Server picked = firstShown(window, servers);
        const QString tile = QStringLiteral("serverTile_%1").arg(picked.id);
        QTRY_VERIFY(window.visible(tile));
        QVERIFY(window.visible(QStringLiteral("serversBackButton")));
        // The click waits until the root item no longer reports itself busy after the push; the
        // Escape key below waits for the same.
        QTRY_VERIFY(!window.view.rootObject()->property("busy").toBool());
        QVERIFY(window.click(tile));
        // Back to one entry means that the servers route was popped, not covered by another one.
        QTRY_COMPARE(router->stack().size(), 1);
        QCOMPARE(router->current().path, QStringLiteral("/nowhere"));
        QCOMPARE(world.read(selectedServerProvider)->id, picked.id);
        QTRY_COMPARE(world.state(), VpnConnectionState::connected);
        QCOMPARE(world.connection().connectedServer()->id, picked.id);

        router->push(QStringLiteral("/servers"));
        QTRY_VERIFY(window.visible(QStringLiteral("serversSearchField")));
        QTRY_VERIFY(!window.view.rootObject()->property("busy").toBool());
        QTest::keyClick(&window.view, Qt::Key_Escape);
        QTRY_COMPARE(router->stack().size(), 1);
        // Still the one start from the pick: leaving with Escape has connected nothing.
        QCOMPARE(world.driver->started.size(), 1);
    }

    // The tab form: search narrows the list, a star toggles a favourite,
    // a pick goes to the connect tab.
    void tabFormSearchStarAndPick()
    {
        ConnectionWorld world(m_backend->baseUrl());
        const QList<Server> servers = world.servers();
        ScreenWindow window(world.container);
        world.container.set(homeTabIndexProvider, 1);
        QVERIFY(window.load(QStringLiteral("features/servers/ServersScreen.qml"), {{"embedded", true}}));
        QTRY_VERIFY(window.item(QStringLiteral("serversList"))->property("count").toInt() > 0);
        const Server first = firstShown(window, servers);
        QTRY_VERIFY(window.visible(QStringLiteral("serverTile_%1").arg(first.id)));
        QVERIFY(!window.visible(QStringLiteral("serversBackButton")));
        QVERIFY(!window.visible(QStringLiteral("serversClearSearchButton")));

        // Blanks only are no query.
        QQuickItem *field = window.item(QStringLiteral("serversSearchField"));
        field->setProperty("text", QStringLiteral("   "));
        QVERIFY(!window.visible(QStringLiteral("serversClearSearchButton")));
        field->setProperty("text", QStringLiteral("zzzz"));
        QTRY_VERIFY(window.visible(QStringLiteral("serversNoMatchText")));
        // QChar(0x22) is the straight double quote, so the text reads: No servers match "zzzz".
        QCOMPARE(window.text(QStringLiteral("serversNoMatchText")),
            QStringLiteral("No servers match %1zzzz%1").arg(QChar(0x22)));
        QVERIFY(window.click(QStringLiteral("serversClearSearchButton")));
        QTRY_VERIFY(window.visible(QStringLiteral("serverTile_%1").arg(first.id)));
        QCOMPARE(field->property("text").toString(), QString());

        QVERIFY(window.click(QStringLiteral("serverFavouriteButton_%1").arg(first.id)));
        // valueOr({}) stands for an empty set while the favourites are loading or failed, so the
        // check simply goes on until the id is there.
        QTRY_VERIFY(world.read(favouritesProvider).valueOr({}).contains(first.id));
        // The same server now shows twice: in the favourites and its country.
        auto *model = window.item(QStringLiteral("serversList"))->property("model").value<QAbstractItemModel *>();
        QTRY_COMPARE(
            model->data(model->index(0, 0), ServerListModel::SectionRole).toString(), QStringLiteral("favourites"));
        QCOMPARE(model->data(model->index(0, 0), ServerListModel::ServerIdRole).toLongLong(), first.id);
        QTRY_VERIFY(window.count(QStringLiteral("serverTile_%1").arg(first.id)) >= 2);

        // Two tiles carry this name now. Either will do, since both stand for the same server.
        QVERIFY(window.click(QStringLiteral("serverTile_%1").arg(first.id)));
        QTRY_COMPARE(world.read(homeTabIndexProvider), 0);
        QCOMPARE(world.read(selectedServerProvider)->id, first.id);
        QTRY_VERIFY(window.visible(QStringLiteral("serverSelectedMark")));
        QTRY_COMPARE(world.state(), VpnConnectionState::connected);
    }

    // A query pasted or typed at length stays in the message's own place:
    // it neither covers the search field nor runs off the window.
    void aLongQueryKeepsTheMessageInItsPlace_data()
    {
        QTest::addColumn<QString>("query");
        // One word of 3,000 letters offers no blank to wrap at, so it has to break inside the
        // word. The other row is 14 x 200 = 2,800 characters, 2,799 once the last blank is
        // trimmed, with plenty of places to wrap.
        QTest::newRow("one long word") << QString(3000, QLatin1Char('x'));
        QTest::newRow("many short words") << QStringLiteral("no such place ").repeated(200).trimmed();
    }

    void aLongQueryKeepsTheMessageInItsPlace()
    {
        QFETCH(QString, query);
        ConnectionWorld world(m_backend->baseUrl());
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/servers/ServersScreen.qml"), {{"embedded", true}}));
        QTRY_VERIFY(window.item(QStringLiteral("serversList"))->property("count").toInt() > 0);
        window.item(QStringLiteral("serversSearchField"))->setProperty("text", query);
        QTRY_VERIFY(window.visible(QStringLiteral("serversNoMatchText")));
        // The whole query is still the message's text.
        QCOMPARE(window.text(QStringLiteral("serversNoMatchText")),
            QStringLiteral("No servers match %1%2%1").arg(QChar(0x22), query));
        QQuickItem *field = window.item(QStringLiteral("serversSearchField"));
        QQuickItem *message = window.item(QStringLiteral("serversNoMatchText"));
        // Laid out: the layout gives the message the height its lines take.
        QTRY_COMPARE(message->height(), message->implicitHeight());
        // Both rectangles are mapped to the scene, as the two items may have different parents and
        // their own coordinates could not be compared.
        const QRectF fieldRect = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
        const QRectF messageRect = message->mapRectToScene(QRectF(0, 0, message->width(), message->height()));
        QVERIFY2(messageRect.top() >= fieldRect.bottom(),
            qPrintable(
                QStringLiteral("message from %1, field ends at %2").arg(messageRect.top()).arg(fieldRect.bottom())));
        // Together with the full text checked above, this means that the height is limited in how
        // the text is shown, not by shortening the string.
        QVERIFY(messageRect.bottom() <= window.view.height());
    }

    // Tab goes from the search field through the tiles and their stars in
    // list order; Space stars, Enter picks.
    void keyboardTabsThroughTheListAndActivates()
    {
        ConnectionWorld world(m_backend->baseUrl());
        const QList<Server> servers = world.servers();
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/servers/ServersScreen.qml")));
        // Key events and activeFocusItem() depend on the window being active, not merely shown.
        window.view.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window.view));
        QTRY_VERIFY(window.item(QStringLiteral("serversList"))->property("count").toInt() >= 3);
        auto *model = window.item(QStringLiteral("serversList"))->property("model").value<QAbstractItemModel *>();
        // Reads the live model, so the same row number can name another server once a favourite is
        // added on top.
        const auto idAt = [model](int row) {
            return model->data(model->index(row, 0), ServerListModel::ServerIdRole).toLongLong();
        };
        window.item(QStringLiteral("serversSearchField"))->forceActiveFocus(Qt::TabFocusReason);
        QStringList order;
        // Two stops for each row, the tile and then its star: six presses cover the first three
        // rows and end on the star of row 2.
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(&window.view, Qt::Key_Tab);
            order << window.view.activeFocusItem()->objectName();
        }
        QCOMPARE(order,
            (QStringList {QStringLiteral("serverTile_%1").arg(idAt(0)),
                QStringLiteral("serverFavouriteButton_%1").arg(idAt(0)), QStringLiteral("serverTile_%1").arg(idAt(1)),
                QStringLiteral("serverFavouriteButton_%1").arg(idAt(1)), QStringLiteral("serverTile_%1").arg(idAt(2)),
                QStringLiteral("serverFavouriteButton_%1").arg(idAt(2))}));
        // Taken before the star is pressed: the new favourites row then pushes this server down,
        // and idAt(2) would name a different one.
        const qint64 third = idAt(2);
        QTest::keyClick(&window.view, Qt::Key_Space);
        QTRY_COMPARE(world.read(favouritesProvider).valueOr({}), QSet<qint64> {third});
        // The new favourites row above leaves the focus on the star.
        QTRY_COMPARE(window.view.activeFocusItem()->objectName(), order.last());
        QTest::keyClick(&window.view, Qt::Key_Backtab);
        QTRY_COMPARE(window.view.activeFocusItem()->objectName(), QStringLiteral("serverTile_%1").arg(third));
        QTest::keyClick(&window.view, Qt::Key_Return);
        // The selection is an optional; the next line reads through it, so it must be filled
        // first.
        QTRY_VERIFY(world.read(selectedServerProvider).has_value());
        QCOMPARE(world.read(selectedServerProvider)->id, third);
    }

    // Starring a server adds its row to the favourites above it: the pressed
    // star stays under the pointer, so a second press there takes the same
    // server out again instead of starring its neighbour.
    void aStarStaysUnderThePointer()
    {
        ConnectionWorld world(m_backend->baseUrl());
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/servers/ServersScreen.qml")));
        QVERIFY(QTest::qWaitForWindowExposed(&window.view));
        QTRY_VERIFY(window.item(QStringLiteral("serversList"))->property("count").toInt() >= 4);
        // Favourites that arrive late could add rows and move the star away from the point
        // measured below.
        QTRY_VERIFY(!world.read(favouritesProvider).isLoading());
        QCOMPARE(world.read(favouritesProvider).valueOr({}), QSet<qint64>());
        auto *model = window.item(QStringLiteral("serversList"))->property("model").value<QAbstractItemModel *>();
        const qint64 third = model->data(model->index(2, 0), ServerListModel::ServerIdRole).toLongLong();
        const QString starName = QStringLiteral("serverFavouriteButton_%1").arg(third);
        QQuickItem *star = window.item(starName);
        QVERIFY(star);
        // Measured once and used for both presses. Looking the star up again before the second
        // press would follow it to a new place and hide the very jump this test is after.
        const QPoint at = star->mapToScene(QPointF(star->width() / 2, star->height() / 2)).toPoint();

        QTest::mouseClick(&window.view, Qt::LeftButton, {}, at);
        QTRY_COMPARE(world.read(favouritesProvider).valueOr({}), QSet<qint64> {third});
        QTRY_VERIFY(window.count(starName) >= 2);
        // Lets the event loop run a little longer, so that a late shift of the rows happens before
        // the second press.
        QTest::qWait(50);
        QTest::mouseClick(&window.view, Qt::LeftButton, {}, at);
        // Had the press hit a neighbour, the set would now hold two ids instead of none.
        QTRY_COMPARE(world.read(favouritesProvider).valueOr({}), QSet<qint64>());
    }

    // Every interactive item a user can reach has a name for assistive
    // tools.
    void interactiveItemsHaveAccessibleNames()
    {
        ConnectionWorld world(m_backend->baseUrl());
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/servers/ServersScreen.qml"), {{"embedded", false}}));
        QTRY_VERIFY(window.item(QStringLiteral("serversList"))->property("count").toInt() > 0);
        // Some text in the field brings up the clear button, which would otherwise be hidden.
        window.item(QStringLiteral("serversSearchField"))->setProperty("text", QStringLiteral("a"));
        QTRY_VERIFY(window.visible(QStringLiteral("serversClearSearchButton")));
        int checked = 0;
        QCOMPARE(unnamedInteractiveItems(window.view.rootObject(), &checked), QStringList());
        // An empty list of unnamed items also results from visiting nothing, so a minimum number
        // of visited items is required.
        QVERIFY(checked >= 4);
    }

    // Pulling the list down fetches the catalogue and the favourites again.
    void pullToRefresh()
    {
        ScriptedBackend backend;
        QByteArray servers = "{\"data\": [";
        // Builds three entries; the separator %1 is empty for the first, and %2 puts the id into
        // several fields, so id 2 gives "n2", "h2.test" and "City 2".
        for (int id = 1; id <= 3; ++id) {
            servers
                += QStringLiteral("%1{\"id\": %2, \"name\": \"n%2\", \"hostname\": \"h%2.test\", \"public_ip\": null, "
                                  "\"city\": \"City %2\", \"country_code\": \"KE\", \"region_code\": null, "
                                  "\"status\": \"active\", \"current_peers\": 1, \"max_peers\": 10, "
                                  "\"is_premium_only\": false}")
                       .arg(id > 1 ? QStringLiteral(",") : QString())
                       .arg(id)
                       .toUtf8();
        }
        servers += "]}";
        backend.on("GET /api/free/servers", 200, servers);
        ConnectionWorld world(backend.baseUrl());
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/servers/ServersScreen.qml")));
        QTRY_VERIFY(window.visible(QStringLiteral("serverTile_1")));
        // Counts by path alone, whatever the method or the answer, so a failed fetch counts as
        // well.
        const auto fetches = [&backend](const QString &path) {
            return std::count_if(backend.requests.cbegin(), backend.requests.cend(),
                [&path](const ScriptedBackend::Seen &seen) { return seen.path == path; });
        };
        QTRY_COMPARE(fetches(QStringLiteral("/api/favourites")), 1);
        QCOMPARE(fetches(QStringLiteral("/api/free/servers")), 1);
        QQuickItem *list = window.item(QStringLiteral("serversList"));
        const QPoint from = list->mapToScene(QPointF(list->width() / 2, 40)).toPoint();
        QTest::mousePress(&window.view, Qt::LeftButton, {}, from);
        // Twelve moves of 20 pixels with a short delay between them: a drag is recognised from
        // movement over time, which a single jump would not give.
        for (int dy = 20; dy <= 240; dy += 20)
            QTest::mouseMove(&window.view, from + QPoint(0, dy), 10);
        // Checked while the button is still down, before the release below.
        QVERIFY(window.visible(QStringLiteral("serversPullIndicator")));
        QTest::mouseRelease(&window.view, Qt::LeftButton, {}, from + QPoint(0, 240), 10);
        QTRY_COMPARE(fetches(QStringLiteral("/api/free/servers")), 2);
        QTRY_COMPARE(fetches(QStringLiteral("/api/favourites")), 2);
        QTRY_VERIFY(window.visible(QStringLiteral("serverTile_1")));
        // The favourites have settled by the end, so this fetch is not left open when the window,
        // the world and the backend are destroyed.
        QTRY_VERIFY(!world.read(favouritesProvider).isLoading());
    }

    // Loading, a failure with nothing cached, and an empty catalogue.
    void loadingErrorAndEmpty()
    {
        {
            // Declared before the world because the overriding function keeps a reference to it:
            // locals die in reverse order, so the gate outlives the container.
            Gate gate;
            // Replaces the catalogue for this container: the provider stays in its loading state
            // until the gate opens, however fast the machine is, and then yields an empty list.
            ConnectionWorld waiting(
                m_backend->baseUrl(), {serversProvider.overrideWith([&gate](Ref) -> QCoro::Task<QList<Server>> {
                    co_await qCoro(&gate, &Gate::opened);
                    co_return QList<Server>();
                })});
            ScreenWindow window(waiting.container);
            QVERIFY(window.load(QStringLiteral("features/servers/ServersScreen.qml")));
            // Needs no waiting, as the gate is still closed and the loading state cannot have
            // passed.
            QVERIFY(window.visible(QStringLiteral("serversLoading")));
            QVERIFY(!window.visible(QStringLiteral("serversList")));
            gate.open();
            QTRY_VERIFY(window.visible(QStringLiteral("serversEmpty")));
            QTRY_VERIFY(!waiting.read(favouritesProvider).isLoading());
        }

        ScriptedBackend backend;
        backend.on("GET /api/free/servers", 500, "{}");
        ConnectionWorld world(backend.baseUrl());
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/servers/ServersScreen.qml")));
        QTRY_VERIFY(window.visible(QStringLiteral("serversError")));
        QCOMPARE(window.text(QStringLiteral("serversErrorText")), QStringLiteral("Failed to load servers"));

        // Changes the answer for the same route before the retry is clicked, so the new fetch
        // succeeds and the screen goes from the error to the empty state.
        backend.on("GET /api/free/servers", 200, "{\"data\": []}");
        QVERIFY(window.click(QStringLiteral("serversErrorRetryButton")));
        QTRY_VERIFY(window.visible(QStringLiteral("serversEmpty")));
        QVERIFY(window.visible(QStringLiteral("serversEmptyRetryButton")));
    }
};

// The tests open windows and send input, which needs a GUI application object. The moc output is
// included below because the Q_OBJECT classes are defined in this source and not in a header.
QTEST_MAIN(TestServersScreen)
#include "tst_servers_screen.moc"
