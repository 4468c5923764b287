#pragma once

#include "core/services/deep_link_listener.h"

#include <QStringList>

namespace vesk {

// The desktop's listener: the starting link is one of the command-line
// arguments (the desktop entry registers the veskvpn scheme, so a clicked
// link starts a copy with the link as its argument); later links are the ones
// another copy hands over (LinkHandoff) and are fed in with deliver().
class DesktopDeepLinkListener : public DeepLinkListener
{
public:
    explicit DesktopDeepLinkListener(QStringList arguments = {});

    QCoro::Task<std::optional<QString>> initialLink() override;
    void deliver(const QString &link) { publishLink(link); }

    // The first argument that has the shape of a link (a veskvpn or https
    // address within the size bound); none when no argument has.
    static std::optional<QString> linkAmong(const QStringList &arguments);

private:
    std::optional<QString> m_initialLink;
};

} // namespace vesk
