#include "desktop_entry.h"
#include "host_log.h"
#include "platform/linux/elevated_operations.h"
#include "platform/linux/tunnel_paths.h"
#include "platform/linux/tunnel_runner.h"
#include "run_mode.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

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
// library. Each exits 0 on success and 1 on failure.
int runPrivilegedMode(int argc, char **argv, const RunMode &mode)
{
    QCoreApplication application(argc, argv);
    bool ok = false;
    switch (mode.kind) {
    case RunMode::Kind::Service:
        ok = RunTunnelService(mode.path);
        break;
    case RunMode::Kind::Install:
        announceElevatedStart();
        ok = InstallAndStartTunnel(mode.path, mode.allowPath);
        break;
    case RunMode::Kind::Remove:
        announceElevatedStart();
        ok = StopAndRemoveTunnel();
        break;
    case RunMode::Kind::Desktop:
        break;
    }
    return ok ? 0 : 1;
}

// The GUI stack comes in only here, with the desktop library beside us. It
// stays loaded until the process ends: Qt's own clean-up runs after main.
int runDesktopRole(int argc, char **argv)
{
    const QString library = QFileInfo(ownExecutablePath()).absolutePath() + u'/' + QString::fromLatin1(kDesktopLibrary);
    void *handle = ::dlopen(QFile::encodeName(library).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        hostLog(QStringLiteral("Loading the desktop library failed: ") + QString::fromLocal8Bit(::dlerror()));
        return 1;
    }
    const auto desktopMain = reinterpret_cast<DesktopMain>(::dlsym(handle, kDesktopMainSymbol));
    if (!desktopMain) {
        hostLog(QStringLiteral("The desktop library has no entry point: ") + library);
        return 1;
    }
    return desktopMain(argc, argv);
}

} // namespace

int main(int argc, char **argv)
{
    const RunMode mode = parseRunMode(argumentsOf(argc, argv));
    if (mode.kind != RunMode::Kind::Desktop)
        return runPrivilegedMode(argc, argv, mode);
    return runDesktopRole(argc, argv);
}
