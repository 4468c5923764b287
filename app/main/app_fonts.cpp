#include "app_fonts.h"

#include "core/app_theme.h"

#include <QDebug>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QResource>

namespace vesk {

namespace {

// The faces are stored uncompressed, so FreeType reads them where they lie in
// the library. Adding one by its path would copy it onto the heap for the
// whole run (a megabyte and more for the four); a face that is ever stored
// compressed still goes that way.
int addFace(const QString &path)
{
    const QResource face(path);
    if (!face.isValid() || face.compressionAlgorithm() != QResource::NoCompression)
        return QFontDatabase::addApplicationFont(path);
    return QFontDatabase::addApplicationFontFromData(
        QByteArray::fromRawData(reinterpret_cast<const char *>(face.data()), face.size()));
}

} // namespace

QStringList AppFonts::install()
{
    QStringList failed;
    const QDir faces(QStringLiteral(":/fonts"));
    for (const QString &name : faces.entryList(QDir::Files, QDir::Name)) {
        if (addFace(faces.filePath(name)) < 0) {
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
