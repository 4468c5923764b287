/*
 * Writes each message as one prefixed UTF-8 line to standard error and flushes it.
 */
#include "host_log.h"

#include <cstdio>

namespace vesk::host {

void hostLog(const QString &message)
{
    const QByteArray line = "[VeskVPN] " + message.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace vesk::host
