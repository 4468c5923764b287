#!/bin/bash
# Inside the booted container (bench/package): install times, and a connect's
# /svc-install until the first packet, under systemd and in the direct mode.
# Prints "name value" lines in milliseconds.
#   package-inside.sh DEB RUNS
set -euo pipefail
source /root/t/tunnel-lab.sh
deb=$1
runs=$2
exe=/usr/lib/veskvpn/zarphvpn
lab_up >/dev/null

for _ in $(seq 1 "$runs"); do
    t0=$(now_ms)
    dpkg -i "$deb" >/dev/null
    echo "install $(($(now_ms) - t0))"
    t0=$(now_ms)
    dpkg --purge veskvpn >/dev/null
    echo "purge $(($(now_ms) - t0))"
done
dpkg -i "$deb" >/dev/null

connect() {
    local mode=$1 t0 t1 t2
    t0=$(now_ms)
    env ${mode:+VESKVPN_SERVICE_MANAGER=$mode} "$exe" /svc-install /root/client.conf >/dev/null 2>&1
    t1=$(now_ms)
    t2=$(first_packet_ms) || { echo "no packet passed in mode ${mode:-systemd}" >&2; exit 1; }
    env ${mode:+VESKVPN_SERVICE_MANAGER=$mode} "$exe" /svc-remove >/dev/null 2>&1
    echo "${mode:-systemd}-answer $((t1 - t0))"
    echo "${mode:-systemd}-packet $((t2 - t1))"
    echo "${mode:-systemd}-total $((t2 - t0))"
}
for _ in $(seq 1 "$runs"); do
    connect ""
    connect direct
done
dpkg --purge veskvpn >/dev/null
