#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace vesk {

// The soft shadow under a card: ShadowImage's nine-patch drawn around the
// item's own rectangle (lay it over the card, moved by the shadow's offset),
// reaching ShadowImage::extent beyond it. The image is drawn at the window's
// pixel density, so the shadow stays whole and sharp at any scale, and cards
// with the same corner and blur share one texture per window. The corners
// keep their size; the edges and the middle stretch.
class CardShadowItem : public QQuickItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(CardShadow)
    // The card's corner radius and the shadow's blur, in logical pixels;
    // both are held to 0…128 (anything larger is not a card's shadow).
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY blurChanged)

public:
    static constexpr qreal kLargest = 128;

    explicit CardShadowItem(QQuickItem *parent = nullptr);

    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    qreal blur() const { return m_blur; }
    void setBlur(qreal blur);

Q_SIGNALS:
    void radiusChanged();
    void blurChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *node, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    qreal m_radius = 0;
    qreal m_blur = 0;
};

} // namespace vesk
