#pragma once

#include "core/services/broadcast.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace vesk {

// The platform's deep-link facility: the link that started the process and
// the links that arrive while it runs. Links are handed on as text, unchecked;
// DeepLinkService decides what they mean.
class DeepLinkListener
{
public:
    virtual ~DeepLinkListener() = default;

    virtual QCoro::Task<std::optional<QString>> initialLink() = 0;
    Subscription listenLinks(Broadcast<QString>::Listener fn) { return m_links.listen(std::move(fn)); }
    bool hasLinkListeners() const { return m_links.hasListeners(); }

protected:
    void publishLink(const QString &link) { m_links.publish(link); }

private:
    Broadcast<QString> m_links;
};

} // namespace vesk
