/*
 * Checks an address against a short list of schemes before passing it to the desktop through
 * QDesktopServices.
 */
#include "url_launcher.h"

#include <QDebug>
#include <QDesktopServices>

namespace vesk {

bool UrlLauncher::isLaunchable(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !url.host().isEmpty();
}

bool UrlLauncher::launch(const QUrl &url)
{
    if (!isLaunchable(url)) {
        qDebug().noquote() << QStringLiteral("UrlLauncher: refused: ") + url.scheme();
        return false;
    }
    return QDesktopServices::openUrl(url);
}

} // namespace vesk
