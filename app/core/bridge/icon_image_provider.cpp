/*
 * Turns an icon id into a tinted picture by editing the SVG's text before rendering it.
 * requestImage() splits the id into name and colour, and iconSource() loads the artwork. A
 * rejected name, an unreadable file and a malformed colour all end in the same null image and
 * debug line.
 */
#include "icon_image_provider.h"

#include <QColor>
#include <QDebug>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

namespace vesk {

namespace {

constexpr int kDefaultSize = 24;
constexpr int kLargestSize = 1024;

QByteArray iconSource(const QString &name)
{
    // No slash or dot gets through, so the name cannot lead out of the icon folder.
    static const QRegularExpression plainName(QStringLiteral("^[a-z0-9_-]{1,40}$"));
    if (!plainName.match(name).hasMatch())
        return {};
    QFile file(QStringLiteral(":/assets/icons/outline/%1.svg").arg(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

IconImageProvider::IconImageProvider() : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage IconImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const QString name = id.section(QLatin1Char('/'), 0, 0);
    // Takes everything after the first slash, so "home/ff0000/x" fails the colour pattern instead
    // of losing its tail.
    const QString hex = id.section(QLatin1Char('/'), 1);
    static const QRegularExpression hexColour(QStringLiteral("^([0-9a-fA-F]{6}|[0-9a-fA-F]{8})$"));
    const QColor colour = hexColour.match(hex).hasMatch() ? QColor(QLatin1Char('#') + hex) : QColor();
    QByteArray svg = iconSource(name);
    if (svg.isEmpty() || !colour.isValid()) {
        qDebug().noquote() << QStringLiteral("IconImageProvider: unknown icon: ") + id.left(80);
        return {};
    }
    // The artwork is drawn in black; opacity is applied when painting.
    svg.replace("#000000", colour.name(QColor::HexRgb).toLatin1());
    // Each side is settled alone: 0 or -1 becomes 24, and 5000 becomes 1024.
    const QSize target(std::clamp(requestedSize.width() > 0 ? requestedSize.width() : kDefaultSize, 1, kLargestSize),
        std::clamp(requestedSize.height() > 0 ? requestedSize.height() : kDefaultSize, 1, kLargestSize));
    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    QPainter painter(&image);
    painter.setOpacity(colour.alphaF());
    renderer.render(&painter);
    painter.end();
    if (size)
        *size = target;
    return image;
}

} // namespace vesk
