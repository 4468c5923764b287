#pragma once

#include "core/models/server.h"

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QSet>

#include <optional>
#include <vector>

namespace vesk {

// The servers screen's list: a favourites section, then one section per
// country code, filtered by the search query.
//
// The catalogue is laid out once, when it arrives: every server gets its
// search keys and its place in the section order. A query or a favourite
// change then only decides which of those places are shown, and the view
// hears it as row removals and insertions, so a keystroke costs one pass over
// the catalogue and the delegates that stay on screen are kept.
class ServerListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The servers screen's view type owns its list")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        ServerIdRole = Qt::UserRole + 1,
        CityRole,
        SubtitleRole,
        QualityLabelRole,
        QualityColorRole,
        FavouriteRole,
        SelectedRole,
        SectionRole,
        LastInSectionRole,
    };
    Q_ENUM(Role)

    // The section of the favourites; a country's is "country:" and its code.
    static constexpr auto kFavouritesSection = "favourites";

    using QAbstractListModel::QAbstractListModel;

    // Trimmed and in lower case: what the servers are matched against.
    static QString normalisedQuery(const QString &text);

    void setServers(const QList<Server> &servers);
    void setFavourites(const QSet<qint64> &ids);
    // Takes the query as typed.
    void setQuery(const QString &text);
    void setSelectedId(std::optional<qint64> id);

    int count() const { return int(m_rows.size()); }
    qsizetype catalogueSize() const { return m_servers.size(); }
    const QString &query() const { return m_query; }
    std::optional<Server> serverById(qint64 id) const;

    // Header of a section: {title, flag, favourites}.
    Q_INVOKABLE QVariantMap sectionInfo(const QString &section) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    // A place in the section order: favourites first (by catalogue index),
    // then the countries' places (after the catalogue's size).
    struct Row
    {
        qsizetype rank;
        qsizetype server;
        bool favourite;
    };

    struct SearchKeys
    {
        QString code;
        QString countryName;
        QString city;
    };

    bool matches(qsizetype server) const;
    std::vector<Row> visibleRows() const;
    void show(std::vector<Row> next);
    QString sectionOf(const Row &row) const;
    void rolesChanged(const QList<int> &roles);

    QList<Server> m_servers;
    std::vector<SearchKeys> m_keys;
    // Catalogue indexes in country-section order.
    std::vector<qsizetype> m_countryOrder;
    QSet<qint64> m_favourites;
    QString m_query;
    std::optional<qint64> m_selectedId;
    std::vector<Row> m_rows;
};

} // namespace vesk
