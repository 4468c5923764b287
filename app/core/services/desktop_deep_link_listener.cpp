/*
 * Picks the starting link out of the command-line arguments once, at construction, and answers
 * each later request from that stored result, so asking twice gives the same link.
 */
#include "desktop_deep_link_listener.h"

#include "core/services/deep_link_service.h"

namespace vesk {

DesktopDeepLinkListener::DesktopDeepLinkListener(QStringList arguments) : m_initialLink(linkAmong(arguments))
{
}

QCoro::Task<std::optional<QString>> DesktopDeepLinkListener::initialLink()
{
    co_return m_initialLink;
}

std::optional<QString> DesktopDeepLinkListener::linkAmong(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (DeepLinkService::looksLikeLink(argument))
            return argument;
    }
    return std::nullopt;
}

} // namespace vesk
