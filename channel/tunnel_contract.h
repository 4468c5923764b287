#pragma once

// The tunnel control channel as both sides see it: its name, its methods,
// the keys of their arguments and answers, and the error codes an answer may
// carry. The executable serves it; the app's tunnel client calls it. Also the
// switches that start the executable's privileged roles: the channel runs
// them elevated, the executable's entry reads them, and the polkit policy
// (generated from this file) names them.

namespace vesk::channel::tunnel {

inline constexpr auto kChannel = "com.veskvpn.vpn/tunnel";

namespace method {
// {"config": text, "allow": [text "ip:port" | "[ip6]:port"], "lan": bool} → true;
// "allow" and "lan" are optional. With a tunnel running, it is replaced.
inline constexpr auto kStartTunnel = "startTunnel";
// none → true
inline constexpr auto kStopTunnel = "stopTunnel";
// none → bool: the tunnel service runs
inline constexpr auto kGetStatus = "getStatus";
// none → {"rx_bytes": int, "tx_bytes": int, "last_handshake": int}: the
// running tunnel's byte counters and its latest handshake in seconds since
// the epoch (0 before the first); all three -1 when no tunnel runs or it has
// not told them yet
inline constexpr auto kGetStats = "getStats";
} // namespace method

namespace key {
inline constexpr auto kConfig = "config";
// The backend API's addresses and ports that the kill switch lets out while
// it holds the network closed, and whether it lets out the local networks.
inline constexpr auto kAllow = "allow";
inline constexpr auto kLan = "lan";
inline constexpr auto kRxBytes = "rx_bytes";
inline constexpr auto kTxBytes = "tx_bytes";
inline constexpr auto kLastHandshake = "last_handshake";
} // namespace key

namespace error {
// The argument is missing or of the wrong type.
inline constexpr auto kInvalidArgs = "INVALID_ARGS";
// The configuration could not be handed to the installer.
inline constexpr auto kConfigWrite = "CONFIG_WRITE";
// The user dismissed the administrator prompt.
inline constexpr auto kCancelled = "CANCELLED";
// The service could not be started or stopped.
inline constexpr auto kTunnelError = "TUNNEL_ERROR";
} // namespace error

// The first argument of an elevated or service run. CMake reads these three
// lines to write the polkit policy: keep each on one line, as it is.
namespace verb {
// "/service <file>": the tunnel service itself (started by the service manager)
inline constexpr auto kService = "/service";
// "/svc-install <file> [<allow-list>]": install and start the service, replacing a running one (elevated)
inline constexpr auto kInstall = "/svc-install";
// "/svc-remove": stop and remove it (elevated)
inline constexpr auto kRemove = "/svc-remove";
} // namespace verb

} // namespace vesk::channel::tunnel
