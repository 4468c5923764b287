#pragma once

#include <QQuickImageProvider>

namespace vesk {

// Outlined icons in any theme colour: "image://icons/<name>/<rrggbb or
// aarrggbb>" renders assets/icons/outline/<name>.svg with its strokes and
// fills in that colour, at the size asked for. Names are plain words only,
// so an id can never reach another resource.
class IconImageProvider : public QQuickImageProvider
{
public:
    static constexpr auto kId = "icons";

    IconImageProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

} // namespace vesk
