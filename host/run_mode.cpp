/*
 * Scans the arguments once, left to right, so the position of a switch decides between two that
 * are both present.
 */
#include "run_mode.h"

#include "tunnel_contract.h"

namespace vesk::host {

namespace verb = channel::tunnel::verb;

RunMode parseRunMode(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        const bool hasNext = i + 1 < arguments.size();
        if (argument == QLatin1String(verb::kService) && hasNext)
            return {RunMode::Kind::Service, arguments.at(i + 1)};
        // The allow list is optional: value() yields an empty string past the end, so allowPath is
        // empty when only the configuration path follows.
        if (argument == QLatin1String(verb::kInstall) && hasNext)
            return {RunMode::Kind::Install, arguments.at(i + 1), arguments.value(i + 2)};
        if (argument == QLatin1String(verb::kRemove))
            return {RunMode::Kind::Remove, {}};
    }
    return {};
}

} // namespace vesk::host
