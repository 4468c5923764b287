#pragma once

#include "core/models/server.h"
#include "core/providers/provider_container.h"
#include "server_list_model.h"

#include <QCoro/QCoroQmlTask>
#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <functional>
#include <vector>

namespace vesk {

// What the servers screen shows and does: the catalogue's phase, the list
// for the current query, favourites and the pick of a server. In QML:
// ServersView { embedded: true; query: searchField.text }.
class ServersView : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // True for the home tab, false for the standalone route.
    Q_PROPERTY(bool embedded READ embedded WRITE setEmbedded NOTIFY embeddedChanged)
    // The search field's text as typed.
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool hasQuery READ hasQuery NOTIFY queryChanged)
    // The query the servers are matched against: trimmed, lower case.
    Q_PROPERTY(QString normalisedQuery READ normalisedQuery NOTIFY queryChanged)
    // "loading", "error", "empty", "noMatch" or "list".
    Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)
    // True while a refresh runs behind a list already shown.
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY phaseChanged)
    Q_PROPERTY(vesk::ServerListModel *model READ model CONSTANT)
public:
    explicit ServersView(QObject *parent = nullptr);
    ~ServersView() override;

    bool embedded() const { return m_embedded; }
    void setEmbedded(bool embedded);
    QString query() const { return m_text; }
    void setQuery(const QString &text);
    bool hasQuery() const { return !m_model.query().isEmpty(); }
    QString normalisedQuery() const { return m_model.query(); }
    QString phase() const { return m_phase; }
    bool refreshing() const { return m_refreshing; }
    ServerListModel *model() { return &m_model; }

    // Binds to the cells of `container` (QML: done when the screen is built).
    void attach(ProviderContainer &container);

    Q_INVOKABLE void pick(qint64 serverId);
    Q_INVOKABLE QCoro::QmlTask toggleFavourite(qint64 serverId);
    // The error and empty states' button.
    Q_INVOKABLE void retry();
    // Pull-to-refresh: the catalogue and the favourites.
    Q_INVOKABLE void refresh();

    // Makes `server` the selected one and, by the connection state read
    // first, connects to it or moves the tunnel to it. The tab form goes to
    // the connect tab; the standalone form calls `close`.
    static QCoro::Task<> _onServerSelected(
        ProviderContainer &container, Server server, bool embedded, std::function<void()> close);

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void embeddedChanged();
    void queryChanged();
    void phaseChanged();

private:
    void updatePhase();
    // Leaves the standalone screen unless something else was opened over it.
    void closeIfShown();

    ProviderContainer *m_container = nullptr;
    std::vector<Subscription> m_subscriptions;
    ServerListModel m_model;
    bool m_embedded = true;
    QString m_text;
    QString m_phase = QStringLiteral("loading");
    bool m_refreshing = false;
    // Where the standalone screen sits in the router's stack.
    qsizetype m_stackDepth = -1;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vesk
