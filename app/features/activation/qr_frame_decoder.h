#pragma once

#include <QImage>
#include <QStringList>
#include <QVideoFrame>

namespace vesk {

// Finds the QR codes in a camera frame or an image and returns their texts,
// in the order the reader reports them. Pure and thread-safe: the scanner
// runs it off the UI thread. Codes without text are left out.
class QrFrameDecoder
{
public:
    static QStringList decode(const QVideoFrame &frame);
    static QStringList decode(const QImage &image);
};

} // namespace vesk
