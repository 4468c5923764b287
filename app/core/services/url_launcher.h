#pragma once

#include <QUrl>

#include <functional>
#include <optional>

namespace vesk {

// Opens web pages and mail links in the user's own programs. Only https,
// http and mailto addresses are ever handed on: anything else (a file, a
// custom scheme) is refused, whoever built the address. A mail link goes on
// as a new one holding only its one address, subject and body: a mail
// program may take other fields (attach, cc, bcc, other headers) as orders,
// such as attaching a file of the user's.
class UrlLauncher
{
public:
    // What finally hands an address to the desktop: QDesktopServices by
    // default; tests put a recorder there.
    using Opener = std::function<bool(const QUrl &)>;

    UrlLauncher();
    explicit UrlLauncher(Opener opener) : m_opener(std::move(opener)) { }
    virtual ~UrlLauncher() = default;

    static bool isLaunchable(const QUrl &url);
    // The address as it is handed on, or nullopt when it is refused.
    static std::optional<QUrl> safeForm(const QUrl &url);
    // False when refused or when the desktop could not open it.
    virtual bool launch(const QUrl &url);

    // Longest mail link taken; a longer one is refused.
    static constexpr qsizetype kMaxMailtoLength = 8 * 1024;

private:
    Opener m_opener;
};

} // namespace vesk
