#pragma once

#include <QColor>
#include <QImage>
#include <QQuickImageProvider>

namespace vesk {

// Serves the connect button's turning faces, drawn once per size and colour
// and then only rotated on the render thread:
//   image://dial/radar/<rrggbb>  rings, cross-hair, ticks and a fading sweep
//   image://dial/arcs/<rrggbb>   two opposite arcs of 108 degrees
//   image://dial/glow/<rrggbb>   a soft halo (its strength is the item's opacity)
//   image://dial/face/<rrggbb>   the button's disc: an image, so that it stays
//                                smooth when scaled (the software renderer
//                                pixel-doubles a scaled rounded rectangle)
class DialImageProvider : public QQuickImageProvider
{
public:
    static constexpr auto kId = "dial";
    static constexpr int kLargest = 1024;
    static constexpr int kDefaultSize = 256;

    DialImageProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    static QImage radar(int side, const QColor &color);
    static QImage arcs(int side, const QColor &color);
    static QImage glow(int side, const QColor &color);
    static QImage face(int side, const QColor &color);
};

} // namespace vesk
