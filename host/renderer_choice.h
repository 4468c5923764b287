#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace vesk::host {

enum class Renderer { QtDefault, Software };

// Qt Quick draws through OpenGL unless told otherwise. On a machine without
// a graphics device that is Mesa's llvmpipe, which compiles every kind of
// item it draws into machine code at each start: for this client's screens
// that costs about 80 MiB and 80 ms more than Qt Quick's own software
// renderer, which draws a window of this size just as well. A renderer the
// user asked for through Qt's or Mesa's own variables holds.
Renderer chooseRenderer(const QProcessEnvironment &environment, const QString &deviceRoot = QStringLiteral("/dev"));

// A GPU that OpenGL can draw with, which this user may open: a DRM render
// node, or NVIDIA's own driver (which may offer none). A display-only device
// (card0 of simpledrm or a virtual screen) does not count.
bool hasGraphicsDevice(const QString &deviceRoot);

} // namespace vesk::host
