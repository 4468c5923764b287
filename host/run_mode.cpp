/*
 * Scans the argument list once to decide which role the process takes, and hands back the word
 * after a switch as a path without checking it.
 */
#include "run_mode.h"

namespace vesk::host {

RunMode parseRunMode(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        const bool hasNext = i + 1 < arguments.size();
        if (argument == QLatin1String("/service") && hasNext)
            return {RunMode::Kind::Service, arguments.at(i + 1)};
        if (argument == QLatin1String("/svc-install") && hasNext)
            return {RunMode::Kind::Install, arguments.at(i + 1)};
        if (argument == QLatin1String("/svc-remove"))
            return {RunMode::Kind::Remove, {}};
    }
    // A default RunMode is Desktop with an empty path.
    return {};
}

} // namespace vesk::host
