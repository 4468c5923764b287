/*
 * Answers at once with locally cached ad settings and fetches newer ones in the background, which
 * go into the cache and not into the value already returned. Failures while reading, fetching or
 * writing are logged and do not reach the caller.
 */
#include "ad_config_service.h"

#include "core/models/json_reader.h"
#include "core/providers/async_value.h"
#include "core/services/api_client.h"
#include "core/services/preference_store.h"
#include "core/services/task_lifetime.h"

#include <QDebug>
#include <QJsonDocument>

namespace vesk {

namespace {

void logFailure(const char *what, const std::exception_ptr &error)
{
    qDebug().noquote() << QStringLiteral("AdConfigService: %1: ").arg(QLatin1String(what)) + describeError(error);
}

} // namespace

RemoteAdConfig AdConfigService::loadAndRefresh()
{
    // Read before the refresh is started, so this result cannot already contain what the refresh
    // brings.
    const RemoteAdConfig config = _readCached().value_or(RemoteAdConfig::defaults());
    spawn(QStringLiteral("AdConfigService: refresh"), _refresh());
    return config;
}

QCoro::Task<> AdConfigService::_refresh()
{
    std::exception_ptr failure;
    try {
        const QJsonObject body = co_await m_api->getPublic(QStringLiteral("/ad-config"));
        const QJsonValue data = body.value(QStringLiteral("data"));
        // An answer without "data", or with null, leaves the cache as it was and logs nothing; any
        // other non-object is logged as a failure.
        if (data.isUndefined() || data.isNull())
            co_return;
        if (!data.isObject())
            throw RecordFormatError(QStringLiteral("data is not an object"));
        // The answer is parsed before anything is written, so one that fromJson() rejects by
        // throwing leaves the old cache in place.
        _writeCache(RemoteAdConfig::fromJson(data.toObject()));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logFailure("refresh failed", failure);
}

std::optional<RemoteAdConfig> AdConfigService::_readCached()
{
    try {
        const auto text = m_store->getString(QString::fromLatin1(kCacheKey));
        if (!text)
            return std::nullopt;
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
        // Text such as "[]" is valid JSON but no object; it is logged and, like a missing entry,
        // makes loadAndRefresh() use the defaults.
        if (error.error != QJsonParseError::NoError || !document.isObject())
            throw RecordFormatError(QStringLiteral("not a JSON object"));
        return RemoteAdConfig::fromJson(document.object());
    } catch (...) {
        logFailure("cache read error", std::current_exception());
        return std::nullopt;
    }
}

void AdConfigService::_writeCache(const RemoteAdConfig &config)
{
    try {
        m_store->setString(QString::fromLatin1(kCacheKey),
            QString::fromUtf8(QJsonDocument(config.toJson()).toJson(QJsonDocument::Compact)));
    } catch (...) {
        logFailure("cache write error", std::current_exception());
    }
}

} // namespace vesk
