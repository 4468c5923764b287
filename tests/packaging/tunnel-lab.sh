# Inside the container: a WireGuard server (wireguard-go) in a network
# namespace of its own, reached over a veth pair from the container's own
# namespace, where the client's tunnel runs. The server has an "internet"
# address on its loopback that only the tunnel reaches.
# shellcheck shell=bash

LAB_NS=vsrv
LAB_SERVER_IF=wgsrv0
LAB_UNDERLAY_CLIENT=10.213.0.1
LAB_UNDERLAY_SERVER=10.213.0.2
LAB_TUNNEL_SERVER=10.214.0.1
LAB_TUNNEL_CLIENT=10.214.0.2
LAB_INTERNET=10.215.0.1
LAB_DNS=10.214.0.53
LAB_PORT=51820

lab_up() {
    local server_key client_key
    server_key=$(wg genkey)
    client_key=$(wg genkey)
    ip netns add "$LAB_NS"
    ip link add vclient0 type veth peer name vserver0
    ip link set vserver0 netns "$LAB_NS"
    ip addr add "$LAB_UNDERLAY_CLIENT/24" dev vclient0
    ip link set vclient0 up
    ip -n "$LAB_NS" addr add "$LAB_UNDERLAY_SERVER/24" dev vserver0
    ip -n "$LAB_NS" link set vserver0 up
    ip -n "$LAB_NS" link set lo up
    ip -n "$LAB_NS" addr add "$LAB_INTERNET/32" dev lo
    ip netns exec "$LAB_NS" wireguard-go "$LAB_SERVER_IF" >/dev/null 2>&1
    local i
    for i in $(seq 1 100); do
        [ -S "/var/run/wireguard/$LAB_SERVER_IF.sock" ] && break
        sleep 0.05
    done
    printf '%s' "$server_key" >/root/server.key
    ip netns exec "$LAB_NS" wg set "$LAB_SERVER_IF" private-key /root/server.key listen-port "$LAB_PORT" \
        peer "$(printf '%s' "$client_key" | wg pubkey)" allowed-ips "$LAB_TUNNEL_CLIENT/32"
    ip -n "$LAB_NS" addr add "$LAB_TUNNEL_SERVER/24" dev "$LAB_SERVER_IF"
    ip -n "$LAB_NS" link set "$LAB_SERVER_IF" up
    # The whole of the client's traffic goes through the tunnel (kill switch,
    # policy routing and DNS are all in play).
    cat >/root/client.conf <<CONF
[Interface]
PrivateKey = $client_key
Address = $LAB_TUNNEL_CLIENT/32
DNS = $LAB_DNS

[Peer]
PublicKey = $(printf '%s' "$server_key" | wg pubkey)
Endpoint = $LAB_UNDERLAY_SERVER:$LAB_PORT
AllowedIPs = 0.0.0.0/0
PersistentKeepalive = 25
CONF
    chmod 0600 /root/client.conf
}

# True once a ping through the tunnel is answered (within about 10 s).
lab_traffic_passes() {
    for _ in $(seq 1 10); do
        ping -c 1 -W 1 "$LAB_INTERNET" >/dev/null 2>&1 && return 0
    done
    return 1
}

# Milliseconds since the epoch.
now_ms() { date +%s%3N; }

# Waits (at most about 10 s) for the first answered ping; prints the time.
first_packet_ms() {
    local deadline=$(($(now_ms) + 10000))
    while [ "$(now_ms)" -lt "$deadline" ]; do
        if ping -c 1 -W 0.2 "$LAB_INTERNET" >/dev/null 2>&1; then
            now_ms
            return 0
        fi
    done
    return 1
}

# What the machine's network looks like, to compare before and after.
network_snapshot() {
    ip rule show
    ip -6 rule show 2>/dev/null || true
    ip route show table all | grep -v '^local\|^broadcast\|^multicast\|fe80::\|ff00::' || true
    ip link show | sed -n 's/^[0-9]*: \([^:@]*\).*/\1/p'
    nft list tables
    sha256sum /etc/resolv.conf 2>/dev/null || echo "no resolv.conf"
}
