#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace vesk::test {

// The `ip` queries that show everything a tunnel may touch in a network
// namespace: links, addresses, rules and the routes of every table.
inline QList<QStringList> networkStateQueries()
{
    return {QStringList {QStringLiteral("-o"), QStringLiteral("link")},
        QStringList {QStringLiteral("-o"), QStringLiteral("addr")}, QStringList {QStringLiteral("rule")},
        QStringList {QStringLiteral("-6"), QStringLiteral("rule")},
        QStringList {QStringLiteral("route"), QStringLiteral("show"), QStringLiteral("table"), QStringLiteral("all")},
        QStringList {QStringLiteral("-6"), QStringLiteral("route"), QStringLiteral("show"), QStringLiteral("table"),
            QStringLiteral("all")}};
}

// Lines only in one of two snapshots of a system's state ("- " gone,
// "+ " new), for a failure message that shows what a run left behind.
inline QString snapshotDifference(const QString &before, const QString &after)
{
    const QStringList a = before.split(u'\n'), b = after.split(u'\n');
    QStringList lines;
    for (const QString &line : a)
        if (!b.contains(line))
            lines << QStringLiteral("- ") + line;
    for (const QString &line : b)
        if (!a.contains(line))
            lines << QStringLiteral("+ ") + line;
    return lines.join(u'\n');
}

} // namespace vesk::test
