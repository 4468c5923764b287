#include "renderer_choice.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace vesk::host {

namespace {

bool rendererChosenByUser(const QProcessEnvironment &environment)
{
    return !environment.value(QStringLiteral("QT_QUICK_BACKEND")).isEmpty()
        || !environment.value(QStringLiteral("QSG_RHI_BACKEND")).isEmpty();
}

// Mesa told to draw on the CPU even where a GPU exists.
bool openGlForcedToSoftware(const QProcessEnvironment &environment)
{
    const QString value = environment.value(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"));
    return !value.isEmpty() && value != QLatin1String("0")
        && value.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

// Mesa opens the device for reading and writing; a user outside its group
// (a remote session, a container) gets llvmpipe even where a GPU is.
bool mayOpen(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
}

} // namespace

bool hasGraphicsDevice(const QString &deviceRoot)
{
    const QDir dri(deviceRoot + QStringLiteral("/dri"));
    const QStringList renderNodes = dri.entryList({QStringLiteral("renderD*")}, QDir::AllEntries | QDir::System);
    for (const QString &node : renderNodes) {
        if (mayOpen(dri.filePath(node)))
            return true;
    }
    return mayOpen(deviceRoot + QStringLiteral("/nvidiactl"));
}

Renderer chooseRenderer(const QProcessEnvironment &environment, const QString &deviceRoot)
{
    if (rendererChosenByUser(environment))
        return Renderer::QtDefault;
    if (openGlForcedToSoftware(environment) || !hasGraphicsDevice(deviceRoot))
        return Renderer::Software;
    return Renderer::QtDefault;
}

} // namespace vesk::host
