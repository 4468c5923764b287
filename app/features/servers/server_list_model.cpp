/*
 * Lays the catalogue out once into search keys and a country order, then derives the visible rows
 * from that layout, the query and the favourites. Each possible row has a fixed rank, and rows are
 * kept in rising rank, which lets a change of filter be told to the view as runs of removals and
 * insertions. A new catalogue changes what the ranks mean and therefore resets the model. A
 * favourite server takes two rows, one among the favourites and one under its country.
 */
#include "server_list_model.h"

#include "core/providers/catalogue_providers.h"

#include <QColor>
#include <QHash>

#include <algorithm>

namespace vesk {

namespace {

// An empty code gives the bare prefix, which sectionInfo() uses to measure how much to cut off.
QString countrySection(const QString &code)
{
    return QStringLiteral("country:") + code;
}

} // namespace

QString ServerListModel::normalisedQuery(const QString &text)
{
    return text.trimmed().toLower();
}

void ServerListModel::setServers(const QList<Server> &servers)
{
    // A reset and not show(), because ranks are built from catalogue indexes and the catalogue's
    // size and can't be compared between two catalogues. The stored query and favourites still
    // apply to the new rows.
    beginResetModel();
    m_servers = servers;
    m_keys.clear();
    m_keys.reserve(servers.size());
    for (const Server &server : servers) {
        // Entry i belongs to server i, so both lists must be filled together. The keys are in
        // lower case because the query is too.
        m_keys.push_back(
            {server.country_code.toLower(), CountryLookup::name(server.country_code).toLower(), server.city.toLower()});
    }
    // Groups by the code exactly as sent (us and US are two), in the order
    // their first server comes; then by display name, in code-unit order.
    QHash<QString, qsizetype> groupOf;
    // Each group holds catalogue indexes. Codes de, us, de give {0, 2} and {1}.
    std::vector<std::vector<qsizetype>> groups;
    for (qsizetype i = 0; i < servers.size(); ++i) {
        const QString &code = servers.at(i).country_code;
        auto found = groupOf.constFind(code);
        if (found == groupOf.constEnd()) {
            // The size is taken before the group is added, so it is the index the new group is
            // about to get.
            found = groupOf.insert(code, qsizetype(groups.size()));
            groups.emplace_back();
        }
        groups[size_t(*found)].push_back(i);
    }
    std::vector<QString> names;
    names.reserve(groups.size());
    // A group is created together with its first member, so front() always exists.
    for (const auto &group : groups)
        names.push_back(CountryLookup::name(servers.at(group.front()).country_code));
    std::vector<size_t> order(groups.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorts group numbers and leaves the groups in place. Being stable, it keeps codes with the
    // same display name in the order they first came.
    std::stable_sort(order.begin(), order.end(),
        [&names](size_t a, size_t b) { return QString::compare(names[a], names[b], Qt::CaseSensitive) < 0; });
    m_countryOrder.clear();
    m_countryOrder.reserve(size_t(servers.size()));
    // Flattens the sorted groups: {0, 2} before {1} becomes 0, 2, 1.
    for (size_t group : order)
        m_countryOrder.insert(m_countryOrder.end(), groups[group].begin(), groups[group].end());
    m_rows = visibleRows();
    endResetModel();
    Q_EMIT countChanged();
}

void ServerListModel::setFavourites(const QSet<qint64> &ids)
{
    if (ids == m_favourites)
        return;
    m_favourites = ids;
    // Rows come and go in the favourites section first; the role change then reaches the country
    // rows, which stay in place but must redraw their mark.
    show(visibleRows());
    rolesChanged({FavouriteRole});
}

void ServerListModel::setQuery(const QString &text)
{
    QString query = normalisedQuery(text);
    // Compared after normalising, so an added trailing space or a change of case costs no pass
    // over the catalogue.
    if (query == m_query)
        return;
    m_query = std::move(query);
    show(visibleRows());
}

void ServerListModel::setSelectedId(std::optional<qint64> id)
{
    if (id == m_selectedId)
        return;
    m_selectedId = id;
    // Selection never adds or removes rows. All rows are told, since the old and the new server
    // may each be shown twice.
    rolesChanged({SelectedRole});
}

std::optional<Server> ServerListModel::serverById(qint64 id) const
{
    // Searches the whole catalogue, so a server hidden by the query is found as well.
    for (const Server &server : m_servers) {
        if (server.id == id)
            return server;
    }
    return std::nullopt;
}

QVariantMap ServerListModel::sectionInfo(const QString &section) const
{
    if (section == QLatin1String(kFavouritesSection))
        return {{QStringLiteral("favourites"), true}, {QStringLiteral("title"), tr("Favourites")},
            {QStringLiteral("flag"), QString()}};
    // Cuts the eight characters of "country:", so "country:US" gives "US".
    const QString code = section.mid(countrySection(QString()).size());
    return {{QStringLiteral("favourites"), false}, {QStringLiteral("title"), CountryLookup::name(code)},
        {QStringLiteral("flag"), CountryLookup::flag(code)}};
}

bool ServerListModel::matches(qsizetype server) const
{
    if (m_query.isEmpty())
        return true;
    const SearchKeys &keys = m_keys[size_t(server)];
    return keys.code.contains(m_query) || keys.countryName.contains(m_query) || keys.city.contains(m_query);
}

std::vector<ServerListModel::Row> ServerListModel::visibleRows() const
{
    const qsizetype size = m_servers.size();
    // Matched once per server, as both sections below need the answer.
    std::vector<char> match(static_cast<size_t>(size));
    for (qsizetype i = 0; i < size; ++i)
        match[size_t(i)] = matches(i);
    std::vector<Row> rows;
    rows.reserve(size_t(size));
    if (!m_favourites.isEmpty()) {
        for (qsizetype i = 0; i < size; ++i) {
            if (match[size_t(i)] && m_favourites.contains(m_servers.at(i).id))
                rows.push_back({i, i, true});
        }
    }
    // The rank is the place in the full order, not among the matches, so filtering never renumbers
    // a row. With three servers in order 0, 2, 1 and server 2 a favourite, the ranks are 2 for the
    // favourite, then 3, 4 and 5.
    for (size_t place = 0; place < m_countryOrder.size(); ++place) {
        const qsizetype server = m_countryOrder[place];
        if (match[size_t(server)])
            rows.push_back({size + qsizetype(place), server, false});
    }
    return rows;
}

// Both lists follow the same section order, so one walk over them finds the
// runs of rows that go and the runs that come.
void ServerListModel::show(std::vector<Row> next)
{
    // Both lists must rise by rank and come from the same catalogue. From ranks 3, 4, 5 to 2, 3, 5
    // the walk inserts 2, keeps 3, removes 4 and keeps 5.
    const int before = count();
    size_t row = 0;
    size_t j = 0;
    while (row < m_rows.size() || j < next.size()) {
        const bool oldFirst = row < m_rows.size() && (j >= next.size() || m_rows[row].rank < next[j].rank);
        const bool newFirst = j < next.size() && (row >= m_rows.size() || next[j].rank < m_rows[row].rank);
        if (oldFirst) {
            size_t end = row;
            while (end < m_rows.size() && (j >= next.size() || m_rows[end].rank < next[j].rank))
                ++end;
            // The view must hear of the removal before m_rows changes, and the last row it is
            // given is inclusive. Afterwards row stays put, because the next old row has moved
            // into its place.
            beginRemoveRows({}, int(row), int(end) - 1);
            m_rows.erase(m_rows.begin() + qsizetype(row), m_rows.begin() + qsizetype(end));
            endRemoveRows();
        } else if (newFirst) {
            size_t end = j;
            while (end < next.size() && (row >= m_rows.size() || next[end].rank < m_rows[row].rank))
                ++end;
            beginInsertRows({}, int(row), int(row + (end - j)) - 1);
            m_rows.insert(m_rows.begin() + qsizetype(row), next.begin() + qsizetype(j), next.begin() + qsizetype(end));
            endInsertRows();
            // The inserted rows are now part of m_rows, so row has to step over them or they would
            // be compared again.
            row += end - j;
            j = end;
        } else {
            ++row;
            ++j;
        }
    }
    // Which row ends its section may have changed anywhere.
    rolesChanged({LastInSectionRole});
    if (count() != before)
        Q_EMIT countChanged();
}

void ServerListModel::rolesChanged(const QList<int> &roles)
{
    // With no rows, count() - 1 would be -1 and give an invalid index.
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0), index(count() - 1), roles);
}

QString ServerListModel::sectionOf(const Row &row) const
{
    return row.favourite ? QString::fromLatin1(kFavouritesSection)
                         : countrySection(m_servers.at(row.server).country_code);
}

int ServerListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ServerListModel::data(const QModelIndex &index, int role) const
{
    // Turns away indexes outside the list before they are used on m_rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[size_t(index.row())];
    const Server &server = m_servers.at(row.server);
    switch (role) {
    case ServerIdRole:
        return server.id;
    case Qt::DisplayRole:
    case CityRole:
        return server.city;
    case SubtitleRole:
        // Code "de" and id 7 give "DE-7", a dot, then the public address, or the host name when
        // there is none.
        return server.country_code.toUpper() + QLatin1Char('-') + QString::number(server.id)
            + QStringLiteral("  \u00b7  ") + server.public_ip.value_or(server.hostname);
    case QualityLabelRole:
        return serverQualityFor(server.loadPercent()).label;
    case QualityColorRole:
        return QColor::fromRgba(serverQualityFor(server.loadPercent()).color);
    case FavouriteRole:
        return m_favourites.contains(server.id);
    case SelectedRole:
        // Comparing an empty optional with an id is false, so nothing is marked without a
        // selection.
        return m_selectedId == server.id;
    case SectionRole:
        return sectionOf(row);
    case LastInSectionRole: {
        // The final row always ends its section; the others do when the next row's section
        // differs.
        const size_t next = size_t(index.row()) + 1;
        return next >= m_rows.size() || sectionOf(m_rows[next]) != sectionOf(row);
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> ServerListModel::roleNames() const
{
    return {
        {ServerIdRole, "serverId"},
        {CityRole, "city"},
        {SubtitleRole, "subtitle"},
        {QualityLabelRole, "qualityLabel"},
        {QualityColorRole, "qualityColor"},
        {FavouriteRole, "favourite"},
        {SelectedRole, "selected"},
        {SectionRole, "section"},
        {LastInSectionRole, "lastInSection"},
    };
}

} // namespace vesk
