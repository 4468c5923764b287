/*
 * Stores the running free session as one JSON record in the preference store and restores it.
 * write() replaces the record; read() hands its text to decode(), which returns a filled session
 * or throws, and a throw makes read() drop the record. Expiry is not judged on reading, so a
 * caller can receive an expired session and has to ask isExpired() with the current time.
 */
#include "free_session_cache_service.h"

#include "core/models/json_reader.h"
#include "core/models/ordered_json.h"
#include "core/services/preference_store.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>

namespace vesk {

namespace {

CachedFreeSession decode(const QString &text)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw RecordFormatError(QStringLiteral("not a JSON object"));
    const QJsonObject o = document.object();
    CachedFreeSession session;
    session.session_token = json::requireString(o, QStringLiteral("session_token"));
    session.server = Server::fromJson(json::requireObject(o, QStringLiteral("server")));
    const QString startedAt = json::requireString(o, QStringLiteral("started_at"));
    const auto parsed = LocalTimestamp::parse(startedAt);
    if (!parsed)
        throw RecordFormatError(QStringLiteral("started_at is not a date-time"));
    session.started_at = *parsed;
    session.cap_minutes = json::requireInt(o, QStringLiteral("cap_minutes"));
    // Accepts 1 to 527040 minutes (60 * 24 * 366). Checking here keeps expiresAt() within bounds
    // for every session that read() returns.
    if (session.cap_minutes < 1 || session.cap_minutes > CachedFreeSession::kLongestCapMinutes)
        throw RecordFormatError(QStringLiteral("cap_minutes is out of range"));
    // The configuration may be absent: such a record still yields a session, just without one.
    session.config = json::optionalString(o, QStringLiteral("config"));
    return session;
}

} // namespace

LocalTimestamp CachedFreeSession::expiresAt() const
{
    // A session started at 10:00 with a cap of 30 expires at 10:30; at exactly 10:30 isExpired()
    // is still false.
    return started_at.plus(std::chrono::minutes(cap_minutes));
}

bool CachedFreeSession::isExpired(const LocalTimestamp &now) const
{
    return now > expiresAt();
}

// The cap is stored unchecked, so callers must keep it within the range decode() accepts;
// otherwise the next read() removes the record. Exceptions from the store reach the caller.
void FreeSessionCacheService::write(qint64 capMinutes, const QString &config, const Server &server,
    const QString &sessionToken, const LocalTimestamp &startedAt)
{
    // The server goes in as raw JSON because it is already serialised; added as a string it would
    // be quoted, and decode() expects an object there.
    const QByteArray record = OrderedJson()
                                  .add(QStringLiteral("session_token"), sessionToken)
                                  .addRaw(QStringLiteral("server"), server.toJsonText())
                                  .add(QStringLiteral("started_at"), startedAt.toIsoString())
                                  .add(QStringLiteral("cap_minutes"), capMinutes)
                                  .add(QStringLiteral("config"), config)
                                  .toJson();
    m_store->setString(QString::fromLatin1(kKey), QString::fromUtf8(record));
}

std::optional<CachedFreeSession> FreeSessionCacheService::read()
{
    const QString key = QString::fromLatin1(kKey);
    try {
        // The lookup sits inside the try, so an exception from the store is handled like an
        // unreadable record.
        const auto text = m_store->getString(key);
        if (!text)
            return std::nullopt;
        return decode(*text);
    } catch (const std::exception &e) {
        // A record that does not read heals itself: remove it.
        qDebug().noquote() << "FreeSessionCacheService: read failed:" << e.what();
        // Removal has its own try so that its failure does not escape read(); the caller still
        // gets none, and a record left behind meets the same check next time.
        try {
            m_store->remove(key);
        } catch (const std::exception &removeError) {
            qDebug().noquote() << "FreeSessionCacheService: removal failed:" << removeError.what();
        }
        return std::nullopt;
    }
}

void FreeSessionCacheService::clear()
{
    m_store->remove(QString::fromLatin1(kKey));
}

} // namespace vesk
