/*
 * Serves HTTP without registering routes, so each request lands in the missing handler, which
 * records it in `requests` before choosing the reply. Replies are looked up per request, so a test
 * can change the script between two calls. The handler runs in the event loop of the owning
 * thread, which must keep turning for answers to go out.
 */
#pragma once

// A backend on loopback that answers from a script (a canned reply per
// "METHOD /path", or a default one) and records every request: for answers a
// healthy backend never gives.

#include <QHash>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

namespace vesk::test {

class ScriptedBackend
{
public:
    struct Seen
    {
        QByteArray method;
        QString path;
        QString query;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        bool hasAuthorization = false;
        // A body that is not a JSON object gives an empty object.
        QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    };

    struct Reply
    {
        int status = 200;
        QByteArray body = R"({"ok":true})";
    };

    ScriptedBackend()
    {
        m_server.setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
            Seen seen;
            seen.method = QVariant::fromValue(request.method()).toByteArray().toUpper();
            seen.path = request.url().path();
            seen.query = request.url().query();
            for (const auto &[name, value] : request.headers()) {
                // A repeated header keeps only its last value.
                seen.headers.insert(name.toLower(), value);
                seen.hasAuthorization |= name.toLower() == "authorization";
            }
            seen.body = request.body();
            requests << seen;
            // The query is not part of the key: "/api/servers?x=1" fetched with GET looks up "GET
            // /api/servers".
            const Reply reply = replies.value(seen.method + ' ' + seen.path.toUtf8(), defaultReply);
            responder.write(
                reply.body, "application/json", static_cast<QHttpServerResponder::StatusCode>(reply.status));
        });
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
    }

    void on(const QByteArray &methodAndPath, int status, const QByteArray &body)
    {
        // The key needs the "/api" that baseUrl() ends in; a second call for the same key replaces
        // the first.
        replies.insert(methodAndPath, {status, body});
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(m_port); }
    // Needs at least one recorded request.
    const Seen &last() const { return requests.constLast(); }

    QList<Seen> requests;
    QHash<QByteArray, Reply> replies;
    Reply defaultReply;

private:
    QHttpServer m_server;
    quint16 m_port = 0;
};

} // namespace vesk::test
