#pragma once

#include <QImage>

namespace vesk {

// A drop shadow as a nine-patch image: a rounded rectangle blurred with a
// Gaussian, in black with full alpha inside (the drawing item applies the
// shadow colour's own opacity). Drawn once per radius and blur and stretched
// to any card: one texture and one quad per card, no blur pass per frame.
//
// Layout: the rounded rectangle sits extent(blur) pixels inside the image's
// edges; the image's middle row and column are the stretchable part, and
// border(radius, blur) pixels on each side are its fixed corners.
//
// `scale` is the screen's pixel density: radius and blur are given in
// logical pixels, and the image and its sizes come in device pixels.
class ShadowImage
{
public:
    // The Gaussian's standard deviation for a blur radius, by the usual
    // conversion of design tools (radius × 1/√3 + 0.5), in logical pixels.
    static qreal deviation(qreal blur);
    // How far the shadow reaches beyond the rectangle: three deviations.
    static int extent(qreal blur, qreal scale = 1);
    static int border(qreal radius, qreal blur, qreal scale = 1);
    static QImage render(qreal radius, qreal blur, qreal scale = 1);
};

} // namespace vesk
