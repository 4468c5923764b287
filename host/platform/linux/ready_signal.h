#pragma once

namespace vesk::host {

// Tells whoever started the tunnel that it is up: systemd through
// NOTIFY_SOCKET ("READY=1"), the direct-mode installer through the pipe named
// by VESKVPN_READY_FD.
void notifyReady();

} // namespace vesk::host
