#include "shadow_image_provider.h"

#include "core/shadow_image.h"

#include <QDebug>

namespace vesk {

namespace {
// Anything larger is not a card's shadow; refusing it bounds the work.
constexpr qreal kLargest = 128;
} // namespace

ShadowImageProvider::ShadowImageProvider() : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage ShadowImageProvider::requestImage(const QString &id, QSize *size, const QSize &)
{
    const QStringList parts = id.split(QLatin1Char('/'));
    bool radiusOk = false;
    bool blurOk = false;
    const qreal radius = parts.value(0).toDouble(&radiusOk);
    const qreal blur = parts.value(1).toDouble(&blurOk);
    // Written so that NaN fails too.
    const auto sane = [](qreal value) { return value >= 0 && value <= kLargest; };
    if (parts.size() != 2 || !radiusOk || !blurOk || !sane(radius) || !sane(blur)) {
        qWarning().noquote() << "ShadowImageProvider: bad id:" << id;
        return {};
    }
    QImage image = ShadowImage::render(radius, blur);
    if (size)
        *size = image.size();
    return image;
}

} // namespace vesk
