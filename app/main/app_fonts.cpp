#include "app_fonts.h"

#include "core/app_theme.h"

#include <QDebug>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QResource>

namespace vesk {

QStringList AppFonts::install()
{
    QStringList failed;
    const QDir faces(QStringLiteral(":/fonts"));
    for (const QString &name : faces.entryList(QDir::Files, QDir::Name)) {
        // The faces are stored uncompressed, so FreeType can read them where
        // they lie in the library; adding them by path would copy each one
        // (a megabyte and more in all) onto the heap for the whole run.
        const QResource face(faces.filePath(name));
        const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(face.data()),
                                                         face.isValid() ? face.size() : 0);
        if (face.compressionAlgorithm() != QResource::NoCompression
            || QFontDatabase::addApplicationFontFromData(bytes) < 0) {
            qWarning().noquote() << "AppFonts: load failed:" << name;
            failed << name;
        }
    }
    QFont font(AppTheme::fontFamily);
    // Colour emoji (country flags) come from the desktop's fallback fonts.
    font.setStyleStrategy(QFont::PreferAntialias);
    QGuiApplication::setFont(font);
    return failed;
}

} // namespace vesk
