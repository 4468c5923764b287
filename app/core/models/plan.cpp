/*
 * Reads a plan from JSON and words its price and duration for display. Reading also checks keys
 * that the record does not keep, so a plan with a malformed one is refused as a whole.
 */
#include "plan.h"

#include "json_reader.h"

#include <cmath>

namespace vesk {

namespace {

// These defaults stand in for keys that are missing or null; a present 0 is kept as it is.
constexpr auto kDefaultCurrency = "KES";
constexpr qint64 kDefaultDurationDays = 30;
constexpr qint64 kDefaultMaxDevices = 3;

// Every element of `features` must be text; the list itself is not kept.
void checkFeatures(const QJsonObject &object)
{
    // An absent or empty list passes; a null element inside the list does not.
    const auto features = json::optionalArray(object, QStringLiteral("features"));
    if (!features)
        return;
    for (qsizetype i = 0; i < features->size(); ++i) {
        if (!features->at(i).isString())
            throw RecordFormatError(QStringLiteral("\"features\"[%1]: expected text").arg(i));
    }
}

} // namespace

Plan Plan::fromJson(const QJsonObject &o)
{
    Plan plan;
    // The id must be an integer, though its value is dropped.
    json::requireInt(o, QStringLiteral("id"));
    plan.name = json::requireString(o, QStringLiteral("name"));
    plan.code = json::requireString(o, QStringLiteral("code"));
    plan.price = json::requireNumber(o, QStringLiteral("price"));
    // A price the screen cannot write as digits is no price.
    if (!std::isfinite(plan.price))
        throw RecordFormatError(QStringLiteral("\"price\": expected a finite number"));
    plan.currency = json::optionalString(o, QStringLiteral("currency")).value_or(QString::fromLatin1(kDefaultCurrency));
    plan.duration_days = json::optionalInt(o, QStringLiteral("duration_days")).value_or(kDefaultDurationDays);
    plan.max_devices = json::optionalInt(o, QStringLiteral("max_devices")).value_or(kDefaultMaxDevices);
    json::optionalString(o, QStringLiteral("description"));
    checkFeatures(o);
    json::optionalBool(o, QStringLiteral("is_active"));
    return plan;
}

QString Plan::formattedPrice() const
{
    // Half away from zero (499.5 gives 500); "+ 0.0" turns a rounded -0 into 0.
    const double whole = std::round(price) + 0.0;
    // No decimals and no exponent: 1234567.2 in KES gives "KES 1234567", without group separators.
    return currency + QLatin1Char(' ') + QString::number(whole, 'f', 0);
}

QString Plan::durationLabel() const
{
    // Only these exact lengths have a name; 31 gives "31 days".
    switch (duration_days) {
    case 7:
        return QStringLiteral("Weekly");
    case 30:
        return QStringLiteral("Monthly");
    case 365:
        return QStringLiteral("Yearly");
    default:
        return QStringLiteral("%1 days").arg(duration_days);
    }
}

bool Plan::isHighlighted() const
{
    // A match anywhere in the code counts, so "premium_monthly" is highlighted and "Monthly" is
    // not.
    return code.contains(QLatin1String("monthly"), Qt::CaseSensitive);
}

} // namespace vesk
