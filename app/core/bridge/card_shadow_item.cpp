#include "card_shadow_item.h"

#include "core/shadow_image.h"

#include <QHash>
#include <QMutex>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>

namespace vesk {

namespace {

struct ShadowKey
{
    qreal radius;
    qreal blur;
    qreal scale;
    bool operator==(const ShadowKey &) const = default;
};

size_t qHash(const ShadowKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.radius, key.blur, key.scale);
}

// The shadow textures of each window: made on its render thread the first
// time a card of that corner and blur is drawn, and released with the
// window's scene graph.
class ShadowTextures
{
public:
    static QSGTexture *get(QQuickWindow *window, const ShadowKey &key)
    {
        QMutexLocker lock(&s_mutex);
        watch(window);
        QSGTexture *&texture = s_textures[window][key];
        if (!texture) {
            texture = window->createTextureFromImage(
                ShadowImage::render(key.radius, key.blur, key.scale), QQuickWindow::TextureCanUseAtlas);
        }
        return texture;
    }

private:
    static void watch(QQuickWindow *window)
    {
        if (s_watched.contains(window))
            return;
        s_watched.insert(window);
        QObject::connect(
            window, &QQuickWindow::sceneGraphInvalidated, window, [window] { release(window); }, Qt::DirectConnection);
        // The address may be taken by another window later.
        QObject::connect(window, &QObject::destroyed, [window] {
            QMutexLocker lock(&s_mutex);
            s_watched.remove(window);
        });
    }

    static void release(QQuickWindow *window)
    {
        QMutexLocker lock(&s_mutex);
        qDeleteAll(s_textures.take(window));
    }

    static inline QMutex s_mutex;
    static inline QHash<QQuickWindow *, QHash<ShadowKey, QSGTexture *>> s_textures;
    static inline QSet<QQuickWindow *> s_watched;
};

// Where the three parts of one side begin and end: in the item's logical
// pixels (the shadow reaches beyond the item) and in the image's pixels.
struct Cuts
{
    std::array<qreal, 4> target;
    std::array<qreal, 4> source;
};

// Along a side of `length`: both corners at their own size, the middle
// stretched. A card shorter than two corners shares the length between them.
Cuts cutsAlong(qreal length, int imageSize, int cornerPixels, int reachPixels, qreal scale)
{
    const qreal reach = reachPixels / scale;
    const qreal corner = std::min(cornerPixels / scale, length / 2 + reach);
    const qreal cornerInImage = corner * scale;
    return {{-reach, corner - reach, length + reach - corner, length + reach},
        {0, cornerInImage, imageSize - cornerInImage, qreal(imageSize)}};
}

qreal bounded(qreal value)
{
    return std::isnan(value) ? 0 : std::clamp(value, qreal(0), CardShadowItem::kLargest);
}

} // namespace

CardShadowItem::CardShadowItem(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void CardShadowItem::setRadius(qreal radius)
{
    radius = bounded(radius);
    if (radius == m_radius)
        return;
    m_radius = radius;
    update();
    Q_EMIT radiusChanged();
}

void CardShadowItem::setBlur(qreal blur)
{
    blur = bounded(blur);
    if (blur == m_blur)
        return;
    m_blur = blur;
    update();
    Q_EMIT blurChanged();
}

QSGNode *CardShadowItem::updatePaintNode(QSGNode *node, UpdatePaintNodeData *)
{
    if (width() <= 0 || height() <= 0) {
        delete node;
        return nullptr;
    }
    const qreal scale = window()->effectiveDevicePixelRatio();
    QSGTexture *texture = ShadowTextures::get(window(), {m_radius, m_blur, scale});
    if (!node) {
        node = new QSGNode;
        for (int i = 0; i < 9; ++i) {
            QSGImageNode *part = window()->createImageNode();
            part->setOwnsTexture(false);
            part->setFiltering(QSGTexture::Linear);
            node->appendChildNode(part);
        }
    }
    const int imageSize = texture->textureSize().width();
    const int corner = ShadowImage::border(m_radius, m_blur, scale);
    const int reach = ShadowImage::extent(m_blur, scale);
    const Cuts across = cutsAlong(width(), imageSize, corner, reach, scale);
    const Cuts down = cutsAlong(height(), imageSize, corner, reach, scale);
    QSGNode *child = node->firstChild();
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column, child = child->nextSibling()) {
            auto *part = static_cast<QSGImageNode *>(child);
            part->setTexture(texture);
            part->setRect(QRectF(QPointF(across.target[column], down.target[row]),
                QPointF(across.target[column + 1], down.target[row + 1])));
            part->setSourceRect(QRectF(QPointF(across.source[column], down.source[row]),
                QPointF(across.source[column + 1], down.source[row + 1])));
        }
    }
    return node;
}

void CardShadowItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    if (newGeometry.size() != oldGeometry.size())
        update();
    QQuickItem::geometryChange(newGeometry, oldGeometry);
}

void CardShadowItem::itemChange(ItemChange change, const ItemChangeData &value)
{
    // A window on another screen may have another pixel density.
    if (change == ItemDevicePixelRatioHasChanged)
        update();
    QQuickItem::itemChange(change, value);
}

} // namespace vesk
