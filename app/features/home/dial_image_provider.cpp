/*
 * Draws the layers of a round dial on request. requestImage splits the id into a layer name and a
 * colour, settles the side of the square image, and hands both to one of four static painters.
 * Each painter starts from a transparent square and works on local data only, which matters
 * because Qt may call an image provider outside the GUI thread.
 */
#include "dial_image_provider.h"

#include <QConicalGradient>
#include <QDebug>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace vesk {

namespace {

QImage blank(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before anything is painted over
    // it.
    image.fill(Qt::transparent);
    return image;
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

} // namespace

DialImageProvider::DialImageProvider() : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage DialImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const QStringList parts = id.split(QLatin1Char('/'));
    // value(1) gives an empty string when the id has no second part, so the colour can be built
    // before the check below rejects such an id.
    const QColor color(QLatin1Char('#') + parts.value(1));
    // The image is square, so the larger dimension counts: a request of 200 by 120 gives 200.
    // Without a valid requested size the default is used.
    const int side = requestedSize.isValid() ? qMax(requestedSize.width(), requestedSize.height()) : kDefaultSize;
    // Exactly six digits are asked for because QColor also accepts shorter and longer forms after
    // the hash. The side may be 1 to kLargest; the limit keeps a request from allocating a huge
    // image.
    if (parts.size() != 2 || parts.value(1).size() != 6 || !color.isValid() || side <= 0 || side > kLargest) {
        qWarning().noquote() << "DialImageProvider: bad id:" << id;
        return {};
    }
    QImage image;
    if (parts.first() == QLatin1String("radar"))
        image = radar(side, color);
    else if (parts.first() == QLatin1String("arcs"))
        image = arcs(side, color);
    else if (parts.first() == QLatin1String("glow"))
        image = glow(side, color);
    else if (parts.first() == QLatin1String("face"))
        image = face(side, color);
    else
        qWarning().noquote() << "DialImageProvider: bad id:" << id;
    // A layer name that matched nothing leaves a null image, so the size reported is 0 by 0.
    if (size)
        *size = image.size();
    return image;
}

QImage DialImageProvider::radar(int side, const QColor &color)
{
    QImage image = blank(side);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(side / 2.0, side / 2.0);
    const qreal radius = side / 2.0 - 1;

    // The sweep trails the leading edge at 12 o'clock, anticlockwise over a
    // quarter turn, so a clockwise rotation reads as a radar beam.
    QConicalGradient sweep(centre, 90);
    // Gradient positions run anticlockwise over the full turn, so 0.25 is the quarter where the
    // wedge below ends. The clear stop at 1 keeps the rest of the turn transparent.
    sweep.setColorAt(0, withAlpha(color, 0.35));
    sweep.setColorAt(0.25, withAlpha(color, 0));
    sweep.setColorAt(1, withAlpha(color, 0));
    QPainterPath wedge;
    wedge.moveTo(centre);
    // Starts at 90 degrees, 12 o'clock, and runs 90 degrees anticlockwise to 9 o'clock, the same
    // quarter as the gradient.
    wedge.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 90, 90);
    wedge.closeSubpath();
    painter.fillPath(wedge, sweep);

    QPen line(withAlpha(color, 0.28), qMax(1.0, side / 220.0));
    painter.setPen(line);
    painter.setBrush(Qt::NoBrush);
    for (qreal share : {0.55, 0.78, 1.0})
        painter.drawEllipse(centre, radius * share, radius * share);
    painter.drawLine(QPointF(centre.x() - radius, centre.y()), QPointF(centre.x() + radius, centre.y()));
    painter.drawLine(QPointF(centre.x(), centre.y() - radius), QPointF(centre.x(), centre.y() + radius));

    line.setColor(withAlpha(color, 0.45));
    // The painter holds its own copy of the pen, so the stronger colour takes effect only once the
    // pen is set again.
    painter.setPen(line);
    const qreal tick = radius * 0.06;
    // 24 ticks stand 15 degrees apart and point inwards from the outer ring. At side 256 the
    // radius is 127 and a tick about 7.6 pixels long.
    for (int i = 0; i < 24; ++i) {
        const qreal angle = i * M_PI / 12;
        const QPointF direction(std::cos(angle), std::sin(angle));
        painter.drawLine(centre + direction * radius, centre + direction * (radius - tick));
    }
    return image;
}

QImage DialImageProvider::arcs(int side, const QColor &color)
{
    QImage image = blank(side);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = qMax(2.0, side / 60.0);
    QPen pen(color, width, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // A pen paints half its width to either side of the line, so an inset of one full width keeps
    // the arcs and their round caps inside the image.
    const QRectF box(width, width, side - 2 * width, side - 2 * width);
    // QPainter angles are sixteenths of a degree.
    constexpr int span = 108 * 16;
    // Angles count anticlockwise from 3 o'clock: the arcs cover 36 to 144 and 216 to 324 degrees,
    // which leaves two gaps of 72 degrees.
    painter.drawArc(box, 36 * 16, span);
    painter.drawArc(box, (36 + 180) * 16, span);
    return image;
}

QImage DialImageProvider::glow(int side, const QColor &color)
{
    QImage image = blank(side);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(side / 2.0, side / 2.0);
    // Solid under the button (about 70 % of the side), then fading out.
    QRadialGradient halo(centre, side / 2.0);
    halo.setColorAt(0, color);
    halo.setColorAt(0.62, color);
    // Full transparency falls exactly on the edge of the ellipse drawn below, so the halo ends
    // without a visible rim.
    halo.setColorAt(1, withAlpha(color, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(halo);
    painter.drawEllipse(centre, side / 2.0, side / 2.0);
    return image;
}

QImage DialImageProvider::face(int side, const QColor &color)
{
    QImage image = blank(side);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, side, side));
    return image;
}

} // namespace vesk
