#include "app_fonts.h"

#include "core/app_theme.h"

#include <QDebug>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace vesk {

QStringList AppFonts::install()
{
    QStringList failed;
    const QDir faces(QStringLiteral(":/fonts"));
    for (const QString &name : faces.entryList(QDir::Files, QDir::Name)) {
        // Stored uncompressed, so FreeType maps the resource in place.
        if (QFontDatabase::addApplicationFont(faces.filePath(name)) < 0) {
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
