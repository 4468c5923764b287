/*
 * Finds QR codes by handing ZXing a view onto pixel memory. A frame whose format has a known
 * layout is mapped, scanned in place and unmapped. Other formats, and frames that cannot be
 * mapped, are converted to a QImage and then to 8-bit grey. Both routes end in readCodes, so
 * results are filtered alike.
 */
#include "qr_frame_decoder.h"

#include <ZXing/ReadBarcode.h>

namespace vesk {

namespace {

QStringList readCodes(const ZXing::ImageView &view)
{
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryDownscale(true);
    QStringList texts;
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid())
            continue;
        const QString text = QString::fromStdString(result.text());
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts;
}

// Where the luminance of a mapped frame lies, without converting it: the
// Y plane of the planar formats, every second or fourth byte of the packed
// ones, the colour channels of the RGB ones.
struct Layout
{
    int offset = 0;
    ZXing::ImageFormat format = ZXing::ImageFormat::None;
    int pixStride = 0;
};

// A pixStride of 0 leaves the step to ZXing, which takes it from the format. For YUYV the bytes
// run Y U Y V, so offset 0 and step 2 pick out the Y bytes; UYVY needs offset 1.
Layout layoutOf(QVideoFrameFormat::PixelFormat format)
{
    using F = QVideoFrameFormat;
    using Z = ZXing::ImageFormat;
    switch (format) {
    case F::Format_Y8:
    case F::Format_YUV420P:
    case F::Format_YUV422P:
    case F::Format_YV12:
    case F::Format_NV12:
    case F::Format_NV21:
    case F::Format_IMC1:
    case F::Format_IMC2:
    case F::Format_IMC3:
    case F::Format_IMC4:
        return {0, Z::Lum, 1};
    // 16-bit little-endian samples: the high byte is enough.
    case F::Format_Y16:
    case F::Format_P010:
    case F::Format_P016:
        return {1, Z::Lum, 2};
    case F::Format_YUYV:
        return {0, Z::Lum, 2};
    case F::Format_UYVY:
        return {1, Z::Lum, 2};
    case F::Format_AYUV:
    case F::Format_AYUV_Premultiplied:
        return {1, Z::Lum, 4};
    case F::Format_ARGB8888:
    case F::Format_ARGB8888_Premultiplied:
    case F::Format_XRGB8888:
        return {0, Z::XRGB, 0};
    case F::Format_BGRA8888:
    case F::Format_BGRA8888_Premultiplied:
    case F::Format_BGRX8888:
        return {0, Z::BGRX, 0};
    case F::Format_ABGR8888:
    case F::Format_XBGR8888:
        return {0, Z::XBGR, 0};
    case F::Format_RGBA8888:
    case F::Format_RGBX8888:
        return {0, Z::RGBX, 0};
    default:
        return {};
    }
}

} // namespace

QStringList QrFrameDecoder::decode(const QVideoFrame &source)
{
    // Mapping is not const, so it works on a copy, which shares the pixel data.
    QVideoFrame frame = source;
    const Layout layout = layoutOf(frame.pixelFormat());
    if (layout.format == ZXing::ImageFormat::None || !frame.map(QVideoFrame::ReadOnly))
        return decode(frame.toImage());
    const ZXing::ImageView view(frame.bits(0) + layout.offset, frame.width(), frame.height(), layout.format,
        frame.bytesPerLine(0), layout.pixStride);
    // The view only points into the mapped memory, so reading must finish before unmap.
    QStringList texts = readCodes(view);
    frame.unmap();
    return texts;
}

QStringList QrFrameDecoder::decode(const QImage &image)
{
    if (image.isNull())
        return {};
    // Rows may be padded to four bytes: a 101-pixel grey row takes 104, hence the explicit row
    // length below.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    return readCodes(ZXing::ImageView(
        grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum, int(grey.bytesPerLine())));
}

} // namespace vesk
