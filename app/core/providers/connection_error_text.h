#pragma once

#include <QCoreApplication>
#include <QString>

#include <exception>

namespace vesk {

// The one place where a failed connect becomes the sentence the user reads:
// the backend's answers by their status, the tunnel control channel's by
// their error code (channel/tunnel_contract.h, and TunnelClient::kBadAnswer).
// Whatever else failed, and a code this client does not know, gets the plain
// retry text. The texts are translated as the screens' are.
class ConnectionErrorText
{
    Q_DECLARE_TR_FUNCTIONS(ConnectionErrorText)
public:
    ConnectionErrorText() = delete;

    static QString of(const std::exception_ptr &error);
    // A tunnel start the executable answered with the error `code`.
    static QString forTunnelCode(const QString &code);
    // The user dismissed the administrator prompt: nothing failed.
    static bool isCancelled(const std::exception_ptr &error);

private:
    static QString _retry();
};

} // namespace vesk
