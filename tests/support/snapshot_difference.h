#pragma once

#include <QString>
#include <QStringList>

namespace vesk::test {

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
