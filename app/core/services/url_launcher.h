#pragma once

#include <QUrl>

namespace vesk {

// Opens web pages and mail links in the user's own programs. Only https,
// http and mailto addresses are ever handed on: anything else (a file, a
// custom scheme) is refused, whoever built the address.
class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;
    static bool isLaunchable(const QUrl &url);
    // False when refused or when the desktop could not open it.
    virtual bool launch(const QUrl &url);
};

} // namespace vesk
