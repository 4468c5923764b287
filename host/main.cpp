#include "desktop_application.h"
#include "host_log.h"
#include "run_mode.h"

#include <QCoreApplication>

using namespace vesk::host;

namespace {

QStringList argumentsOf(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// The windowless roles run with a core application only: no display, no UI
// library.
int runPrivilegedMode(int argc, char **argv, const RunMode &mode)
{
    QCoreApplication application(argc, argv);
    Q_UNUSED(mode);
    hostLog(QStringLiteral("This build has no tunnel service yet."));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    const RunMode mode = parseRunMode(argumentsOf(argc, argv));
    if (mode.kind != RunMode::Kind::Desktop)
        return runPrivilegedMode(argc, argv, mode);
    return runDesktopApplication(argc, argv);
}
