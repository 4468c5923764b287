/*
 * Turns a caught exception into one translated sentence about a failed connect. The exception is
 * rethrown to recover its type: a tunnel error is sorted by its code first, and what is left is
 * tried as an API error and sorted by HTTP status. Whatever matches neither falls through to the
 * shared retry text, so an unknown failure still gets a sentence.
 */
#include "connection_error_text.h"

#include "core/services/api_error.h"
#include "core/services/tunnel_client.h"
#include "core/services/tunnel_driver.h"
#include "tunnel_contract.h"

#include <optional>

namespace vesk {

namespace {

namespace errors = channel::tunnel::error;

// The tunnel channel's error code the failure carries, if it is one.
std::optional<QString> tunnelCodeOf(const std::exception_ptr &error)
{
    try {
        // The pointer must hold an exception: rethrowing a null one is undefined behaviour.
        std::rethrow_exception(error);
    } catch (const TunnelDriverError &e) {
        return e.code();
    } catch (const TunnelChannelError &e) {
        return e.code();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

QString ConnectionErrorText::_retry()
{
    return tr("Couldn't connect \u2014 please try again");
}

QString ConnectionErrorText::forTunnelCode(const QString &code)
{
    if (code == QLatin1String(errors::kCancelled))
        return tr("Connection cancelled");
    if (code == QLatin1String(errors::kTunnelError))
        return tr("Couldn't start the VPN tunnel \u2014 please try again");
    if (code == QLatin1String(errors::kConfigWrite))
        return tr("Couldn't prepare the VPN configuration \u2014 please try again");
    // INVALID_ARGS and an unreadable answer are faults between this app and
    // its own executable: nothing the user could do differently.
    return _retry();
}

bool ConnectionErrorText::isCancelled(const std::exception_ptr &error)
{
    const std::optional<QString> tunnelCode = tunnelCodeOf(error);
    // A failure that carries no tunnel code counts as not cancelled.
    return tunnelCode && *tunnelCode == QLatin1String(errors::kCancelled);
}

QString ConnectionErrorText::of(const std::exception_ptr &error)
{
    if (const std::optional<QString> tunnelCode = tunnelCodeOf(error))
        return forTunnelCode(*tunnelCode);
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        const auto status = e.statusCode();
        // Past this check the status is set and can be dereferenced: 403 gives the device limit
        // text, 503 the server text, 404 the retry text.
        if (e.kind() != ApiErrorKind::BadResponse || !status)
            return _retry();
        if (*status == 403)
            return tr("Device limit reached \u2014 disconnect another device or go Premium");
        if (*status >= 500)
            return tr("Server unavailable right now \u2014 try another location");
        return _retry();
    } catch (...) {
        return _retry();
    }
}

} // namespace vesk
