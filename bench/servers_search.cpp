// Keystroke to updated list on the servers screen, with 1,000 servers.
//
// Types and erases a set of queries one character at a time and times each
// keystroke three ways:
//   model   the screen's ServerListModel (one pass, rows removed and
//           inserted in place) with a ListView showing it, when --view;
//   reset   the same filter rebuilt into a fresh list and the model reset,
//           the usual way such a screen is written;
//   copy    the same filter over a plain QList copy of the catalogue, no
//           model at all;
//   floor   the bare match over search keys lower-cased in advance, keeping
//           indexes only: what any search must at least spend.
// Prints median and worst microseconds per keystroke for each.

#include "core/models/server.h"
#include "features/servers/server_list_model.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

using namespace vesk;

namespace {

QList<Server> catalogue(int count)
{
    const QStringList codes {"KE", "US", "us", "GB", "DE", "NL", "SG", "JP", "ZA", "NG", "FR", "CA", "AU", "xx"};
    const QStringList cities {"Nairobi", "Mombasa", "New York", "Denver", "London", "Leeds", "Berlin", "Frankfurt",
        "Amsterdam", "Singapore", "Tokyo", "Osaka", "Cape Town", "Lagos", "Paris", "Toronto", "Sydney", "Adelaide"};
    QRandomGenerator random(7);
    QList<Server> servers;
    for (int i = 0; i < count; ++i) {
        Server s;
        s.id = i + 1;
        s.city = cities.at(random.bounded(cities.size())) + QLatin1Char(' ') + QString::number(i % 40);
        s.country_code = codes.at(random.bounded(codes.size()));
        s.hostname = QStringLiteral("node%1.vpn.example").arg(i);
        s.public_ip = QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg((i / 256) % 256).arg(i % 256);
        s.status = QStringLiteral("active");
        s.current_peers = random.bounded(500);
        s.max_peers = 500;
        servers << s;
    }
    return servers;
}

// Every prefix of each query, then back down to empty.
QStringList keystrokes()
{
    const QStringList queries {"nairobi", "de", "united", "new york 1", "singapore", "usa", "zz"};
    QStringList texts;
    for (const QString &query : queries) {
        for (int n = 1; n <= query.size(); ++n)
            texts << query.left(n);
        for (int n = int(query.size()) - 1; n >= 0; --n)
            texts << query.left(n);
    }
    return texts;
}

bool matches(const Server &server, const QString &query)
{
    return query.isEmpty() || server.country_code.toLower().contains(query)
        || CountryLookup::name(server.country_code).toLower().contains(query) || server.city.toLower().contains(query);
}

// A list model that is rebuilt and reset on every keystroke.
class ResetModel : public QAbstractListModel
{
public:
    int rowCount(const QModelIndex & = {}) const override { return int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int) const override { return m_rows.at(index.row()).city; }
    QHash<int, QByteArray> roleNames() const override { return {{Qt::UserRole + 1, "city"}}; }
    void show(QList<Server> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }

private:
    QList<Server> m_rows;
};

struct Figures
{
    qint64 median;
    qint64 worst;
};

Figures summarise(QList<qint64> samples)
{
    std::sort(samples.begin(), samples.end());
    return {samples.at(samples.size() / 2), samples.last()};
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption serversOption(
        QStringLiteral("servers"), QStringLiteral("Catalogue size."), QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Times the keystrokes are typed."),
        QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption viewOption(QStringLiteral("view"), QStringLiteral("Show the models in a ListView."));
    parser.addOptions({serversOption, roundsOption, viewOption});
    parser.process(app);
    const QList<Server> servers = catalogue(parser.value(serversOption).toInt());
    const int rounds = parser.value(roundsOption).toInt();
    const QStringList texts = keystrokes();

    ServerListModel model;
    model.setServers(servers);
    ResetModel reset;

    // With --view, each model drives a ListView of the window's size, so
    // that the figures include the view's own reaction to the change.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\n"
                      "ListView { width: 420; height: 640; property int built: 0\n"
                      "  delegate: Text { text: city; height: 64; Component.onCompleted: ListView.view.built++ } }",
        QUrl());
    std::unique_ptr<QObject> modelView;
    std::unique_ptr<QObject> resetView;
    if (parser.isSet(viewOption)) {
        modelView.reset(component.create());
        resetView.reset(component.create());
        if (!modelView || !resetView) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return 1;
        }
        modelView->setProperty("model", QVariant::fromValue(static_cast<QObject *>(&model)));
        resetView->setProperty("model", QVariant::fromValue(static_cast<QObject *>(&reset)));
    }
    // A view lays out on its next frame; this runs that layout now, so the
    // time includes building and dropping delegates.
    const auto settle = [](QObject *view) {
        if (auto *item = qobject_cast<QQuickItem *>(view))
            item->ensurePolished();
    };

    struct Keys
    {
        QString code, name, city;
    };
    std::vector<Keys> keys;
    for (const Server &server : servers)
        keys.push_back(
            {server.country_code.toLower(), CountryLookup::name(server.country_code).toLower(), server.city.toLower()});

    QList<qint64> modelTimes, resetTimes, copyTimes, floorTimes;
    QElapsedTimer timer;
    qint64 kept = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const QString &text : texts) {
            timer.start();
            model.setQuery(text);
            settle(modelView.get());
            modelTimes << timer.nsecsElapsed();

            timer.start();
            const QString query = ServerListModel::normalisedQuery(text);
            QList<Server> rows;
            for (const Server &server : servers) {
                if (matches(server, query))
                    rows << server;
            }
            reset.show(std::move(rows));
            settle(resetView.get());
            resetTimes << timer.nsecsElapsed();

            timer.start();
            const QString floorQuery = ServerListModel::normalisedQuery(text);
            const QList<Server> copy = servers;
            QList<Server> matching;
            for (const Server &server : copy) {
                if (matches(server, floorQuery))
                    matching << server;
            }
            kept += matching.size();
            copyTimes << timer.nsecsElapsed();

            timer.start();
            const QString keyQuery = ServerListModel::normalisedQuery(text);
            std::vector<int> indexes;
            indexes.reserve(keys.size());
            for (size_t i = 0; i < keys.size(); ++i) {
                const Keys &k = keys[i];
                if (keyQuery.isEmpty() || k.code.contains(keyQuery) || k.name.contains(keyQuery)
                    || k.city.contains(keyQuery))
                    indexes.push_back(int(i));
            }
            kept += qint64(indexes.size());
            floorTimes << timer.nsecsElapsed();
        }
    }
    const Figures m = summarise(modelTimes), r = summarise(resetTimes), c = summarise(copyTimes),
                  f = summarise(floorTimes);
    std::printf("servers=%lld keystrokes=%lld view=%d kept=%lld\n", qlonglong(servers.size()),
        qlonglong(modelTimes.size()), int(parser.isSet(viewOption)), qlonglong(kept));
    std::printf("model median_us=%.1f worst_us=%.1f\n", m.median / 1000.0, m.worst / 1000.0);
    std::printf("reset median_us=%.1f worst_us=%.1f\n", r.median / 1000.0, r.worst / 1000.0);
    std::printf("copy median_us=%.1f worst_us=%.1f\n", c.median / 1000.0, c.worst / 1000.0);
    std::printf("floor median_us=%.1f worst_us=%.1f\n", f.median / 1000.0, f.worst / 1000.0);
    if (modelView)
        std::printf("delegates_built model=%d reset=%d\n", modelView->property("built").toInt(),
            resetView->property("built").toInt());
    return 0;
}
