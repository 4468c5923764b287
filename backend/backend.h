#pragma once

#include "http/connection_guard.h"
#include "http/router.h"
#include "services/accounts.h"
#include "services/backend_options.h"
#include "services/catalogue.h"
#include "services/favourites.h"
#include "services/outbox.h"
#include "services/tunnels.h"
#include "storage/database.h"

#include <QHttpServer>

#include <memory>

namespace vesk::backend {

// The provider's REST API: every path under /api, JSON in and out, errors as
// non-2xx answers with a "message".
class Backend
{
public:
    explicit Backend(BackendOptions options);

    // Listens as configured; returns the port, 0 on failure.
    quint16 listen();
    // Answers one request; the future finishes at once unless the route
    // hands work (password hashing) to other threads.
    QFuture<ApiResponse> answer(const QByteArray &method, const QString &path, const QString &query,
        const QHash<QByteArray, QByteArray> &headers, const QByteArray &body, const QHostAddress &remote = {});
    // Answers one request without the network (for the fuzz target), running
    // the event loop until the answer is there.
    ApiResponse handle(const QByteArray &method, const QString &path, const QString &query,
        const QHash<QByteArray, QByteArray> &headers, const QByteArray &body, const QHostAddress &remote = {});

    Database &database() { return m_db; }
    Accounts &accounts() { return m_accounts; }

private:
    void addRoutes();
    void seedDemoAccounts();

    BackendOptions m_options;
    Database m_db;
    Outbox m_outbox;
    Catalogue m_catalogue;
    Tunnels m_tunnels;
    Accounts m_accounts;
    Favourites m_favourites;
    Router m_router;
    QHttpServer m_server;
};

} // namespace vesk::backend
