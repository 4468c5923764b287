#include "shadow_image.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vesk {

namespace {

std::vector<float> gaussianKernel(qreal sigma, int reach)
{
    std::vector<float> kernel(2 * reach + 1);
    float sum = 0;
    for (int i = -reach; i <= reach; ++i) {
        kernel[i + reach] = static_cast<float>(std::exp(-(i * i) / (2 * sigma * sigma)));
        sum += kernel[i + reach];
    }
    for (float &weight : kernel)
        weight /= sum;
    return kernel;
}

// One pass of the separable blur over an alpha plane, along x or y; beyond the
// plane's edges is transparent. Each row gathers its weighted neighbours one
// whole row at a time, which the compiler vectorises: the cards' shadows are
// drawn while the first screen is built.
std::vector<float> blurPass(
    const std::vector<float> &in, int width, int height, const std::vector<float> &kernel, bool horizontal)
{
    const int reach = static_cast<int>(kernel.size() / 2);
    std::vector<float> out(in.size(), 0.f);
    for (int y = 0; y < height; ++y) {
        float *__restrict target = out.data() + static_cast<size_t>(y) * width;
        for (int k = -reach; k <= reach; ++k) {
            const float weight = kernel[k + reach];
            if (horizontal) {
                const float *__restrict row = in.data() + static_cast<size_t>(y) * width;
                for (int x = std::max(0, -k); x < std::min(width, width - k); ++x)
                    target[x] += row[x + k] * weight;
            } else if (y + k >= 0 && y + k < height) {
                const float *__restrict row = in.data() + static_cast<size_t>(y + k) * width;
                for (int x = 0; x < width; ++x)
                    target[x] += row[x] * weight;
            }
        }
    }
    return out;
}

} // namespace

qreal ShadowImage::deviation(qreal blur)
{
    return blur > 0 ? blur * 0.57735 + 0.5 : 0;
}

int ShadowImage::extent(qreal blur, qreal scale)
{
    return static_cast<int>(std::ceil(3 * deviation(blur) * scale));
}

int ShadowImage::border(qreal radius, qreal blur, qreal scale)
{
    // The corner plus the blur's reach on both sides of the rectangle's edge,
    // so the stretched middle sees only straight edges.
    return static_cast<int>(std::ceil(radius * scale)) + 2 * extent(blur, scale);
}

QImage ShadowImage::render(qreal radius, qreal blur, qreal scale)
{
    const int reach = extent(blur, scale);
    const int fixed = border(radius, blur, scale);
    const int size = 2 * fixed + 1;
    const int rectSize = size - 2 * reach;

    QImage shape(size, size, QImage::Format_Alpha8);
    shape.fill(0);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(reach, reach, rectSize, rectSize), radius * scale, radius * scale);
        painter.fillPath(path, Qt::black);
    }
    std::vector<float> alpha(size * size);
    for (int y = 0; y < size; ++y) {
        const uchar *line = shape.constScanLine(y);
        for (int x = 0; x < size; ++x)
            alpha[y * size + x] = line[x] / 255.f;
    }
    if (reach > 0) {
        const auto kernel = gaussianKernel(deviation(blur) * scale, reach);
        alpha = blurPass(blurPass(alpha, size, size, kernel, true), size, size, kernel, false);
    }

    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size; ++x)
            line[x] = qRgba(0, 0, 0, qBound(0, qRound(alpha[y * size + x] * 255), 255));
    }
    return image;
}

} // namespace vesk
