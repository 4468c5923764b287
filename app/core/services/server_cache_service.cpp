/*
 * Stores the server list as one JSON array under a single preference key and reads it back.
 * Standard exceptions are logged and go no further, so a failed read looks like an absent cache
 * and a failed write is not reported to the caller.
 */
#include "server_cache_service.h"

#include "core/models/json_reader.h"
#include "core/services/preference_store.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>

namespace vesk {

void ServerCacheService::write(const QList<Server> &servers)
{
    try {
        QByteArray text = "[";
        for (const Server &server : servers) {
            // More than the opening bracket means a server precedes this one: two give [a,b], and
            // an empty list gives [].
            if (text.size() > 1)
                text += ',';
            text += server.toJsonText();
        }
        text += ']';
        m_store->setString(QString::fromLatin1(kKey), QString::fromUtf8(text));
    } catch (const std::exception &e) {
        qDebug().noquote() << "ServerCacheService: write failed:" << e.what();
    }
}

std::optional<QList<Server>> ServerCacheService::read()
{
    try {
        const auto text = m_store->getString(QString::fromLatin1(kKey));
        if (!text)
            return std::nullopt;
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
        // Valid JSON that is not an array is refused too; the catch below turns this into no
        // cache.
        if (error.error != QJsonParseError::NoError || !document.isArray())
            throw RecordFormatError(QStringLiteral("not a JSON list"));
        return json::readList<Server>(document.array(), &Server::fromJson);
    } catch (const std::exception &e) {
        qDebug().noquote() << "ServerCacheService: read failed:" << e.what();
        return std::nullopt;
    }
}

} // namespace vesk
