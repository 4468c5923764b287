/*
 * Reads and writes server records, works out a server's availability and load, and turns country
 * codes into names and flags. JSON goes in through the strict readers and out either as an object
 * or as text with a fixed key order; the text is built from the object, so both carry the same
 * values. The country helpers share one table, which decides which codes are known.
 */
#include "server.h"

#include "json_reader.h"
#include "ordered_json.h"

#include <QHash>

#include <algorithm>

namespace vesk {

Server Server::fromJson(const QJsonObject &o)
{
    Server s;
    s.id = json::requireInt(o, QStringLiteral("id"));
    s.name = json::requireString(o, QStringLiteral("name"));
    s.hostname = json::requireString(o, QStringLiteral("hostname"));
    s.public_ip = json::optionalString(o, QStringLiteral("public_ip"));
    s.city = json::requireString(o, QStringLiteral("city"));
    s.country_code = json::requireString(o, QStringLiteral("country_code"));
    s.region_code = json::optionalString(o, QStringLiteral("region_code"));
    s.status = json::requireString(o, QStringLiteral("status"));
    // Missing peer counts read as 0 of 500, so an active server without them counts as available.
    s.current_peers = json::optionalInt(o, QStringLiteral("current_peers")).value_or(0);
    s.max_peers = json::optionalInt(o, QStringLiteral("max_peers")).value_or(500);
    s.is_premium_only = json::optionalBool(o, QStringLiteral("is_premium_only")).value_or(false);
    return s;
}

QJsonObject Server::toJson() const
{
    // Absent texts are written as null, which fromJson reads back as absent.
    const auto textOrNull
        = [](const std::optional<QString> &text) { return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null); };
    return QJsonObject {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("hostname"), hostname},
        {QStringLiteral("public_ip"), textOrNull(public_ip)},
        {QStringLiteral("city"), city},
        {QStringLiteral("country_code"), country_code},
        {QStringLiteral("region_code"), textOrNull(region_code)},
        {QStringLiteral("status"), status},
        {QStringLiteral("current_peers"), current_peers},
        {QStringLiteral("max_peers"), max_peers},
        {QStringLiteral("is_premium_only"), is_premium_only},
    };
}

QByteArray Server::toJsonText() const
{
    const QJsonObject o = toJson();
    OrderedJson ordered;
    // This list sets the order and must match the keys of toJson: a key left out here is not
    // written, and one unknown there comes out as null.
    for (const char *key : {"id", "name", "hostname", "public_ip", "city", "country_code", "region_code", "status",
             "current_peers", "max_peers", "is_premium_only"})
        ordered.add(QString::fromLatin1(key), o.value(QString::fromLatin1(key)));
    return ordered.toJson();
}

bool Server::isAvailable() const
{
    // A full server is unavailable: 500 of 500 fails, 499 of 500 passes.
    return status == QLatin1String("active") && current_peers < max_peers;
}

double Server::loadPercent() const
{
    // Keeps the division below away from a zero or negative limit.
    if (max_peers < 1)
        return 0;
    // 125 of 500 gives 25; 600 of 500 would be 120 and is held at 100.
    return std::clamp(double(current_peers) / double(max_peers) * 100.0, 0.0, 100.0);
}

namespace {

const QHash<QString, QString> &countryNames()
{
    static const QHash<QString, QString> names {
        {QStringLiteral("KE"), QStringLiteral("Kenya")},
        {QStringLiteral("US"), QStringLiteral("USA")},
        {QStringLiteral("GB"), QStringLiteral("UK")},
        {QStringLiteral("DE"), QStringLiteral("Germany")},
        {QStringLiteral("NL"), QStringLiteral("Netherlands")},
        {QStringLiteral("SG"), QStringLiteral("Singapore")},
        {QStringLiteral("JP"), QStringLiteral("Japan")},
        {QStringLiteral("ZA"), QStringLiteral("South Africa")},
        {QStringLiteral("NG"), QStringLiteral("Nigeria")},
        {QStringLiteral("FR"), QStringLiteral("France")},
        {QStringLiteral("CA"), QStringLiteral("Canada")},
        {QStringLiteral("AU"), QStringLiteral("Australia")},
    };
    return names;
}

} // namespace

QString CountryLookup::name(const QString &code)
{
    // The lookup ignores case; an unknown code comes back as it was given, not in upper case.
    return countryNames().value(code.toUpper(), code);
}

QString CountryLookup::flag(const QString &code)
{
    const QString upper = code.toUpper();
    // Unknown codes get a globe. The check also protects the letter arithmetic below, as the
    // table's keys are all two capital letters.
    if (!countryNames().contains(upper))
        return QString::fromUcs4(U"\U0001F30D");
    // Two regional indicator symbols, one per letter.
    const char32_t flag[]
        = {0x1F1E6 + char32_t(upper.at(0).unicode() - u'A'), 0x1F1E6 + char32_t(upper.at(1).unicode() - u'A')};
    // For "ke", K is 10 and E is 4 places after A, giving U+1F1F0 and U+1F1EA, which are shown
    // together as Kenya's flag.
    return QString::fromUcs4(flag, 2);
}

} // namespace vesk

namespace vesk {

QString Server::countryName() const
{
    return CountryLookup::name(country_code);
}

QString Server::flag() const
{
    return CountryLookup::flag(country_code);
}

} // namespace vesk
