#pragma once

#include <QQuickImageProvider>

namespace vesk {

// Serves "image://shadow/<radius>/<blur>": the nine-patch drop shadow of
// ShadowImage, drawn once per id (the engine caches the texture).
class ShadowImageProvider : public QQuickImageProvider
{
public:
    static constexpr auto kId = "shadow";

    ShadowImageProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

} // namespace vesk
