#!/bin/bash
# Runs inside a container that was not booted (no service manager, as in
# most containers): the tunnel runs in the direct mode, and removing the
# package must still take it down with everything it set up.
#   container-test-direct.sh DEB
set -uo pipefail
source /root/t/tunnel-lab.sh
deb=$1
exe=/usr/lib/veskvpn/zarphvpn
passed=0
failed=0

check() {
    local what=$1
    shift
    if "$@"; then
        echo "PASS: $what"
        passed=$((passed + 1))
    else
        echo "FAIL: $what"
        failed=$((failed + 1))
    fi
}
lock_held() { ! flock -n /run/veskvpn/private/tunnel.pid true 2>/dev/null; }
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
# The status is for everyone; the lock is root's alone (whoever may open it
# may take it, and no tunnel could start).
run_folders_are_roots() {
    [ ! -L /run/veskvpn ] && [ "$(stat -c '%F %U %a' /run/veskvpn)" = "directory root 755" ] &&
        [ "$(stat -c '%F %U %a' /run/veskvpn/private)" = "directory root 700" ] &&
        [ "$(stat -c '%U %a' /run/veskvpn/private/tunnel.pid)" = "root 600" ]
}
others_see_the_status_not_the_lock() {
    as_nobody test -s /run/veskvpn/tunnel.status &&
        ! as_nobody flock -n /run/veskvpn/private/tunnel.pid true 2>/dev/null
}
nothing_of_ours_runs() { ! pgrep -f "$exe" >/dev/null && ! ip link show veskvpn0 >/dev/null 2>&1; }
network_as_before() {
    network_snapshot >/root/network.now
    diff -u /root/network.before /root/network.now
}
files_named_ours() {
    find / -xdev \( -path /proc -o -path /sys -o -path /root/t \) -prune -o -iname '*veskvpn*' -print 2>/dev/null
}

ip link set lo up
lab_up
network_snapshot >/root/network.before

check "no service manager here" test ! -d /run/systemd/system
check "the package installs" eval 'dpkg -i "$deb" >/dev/null'
check "/svc-install succeeds in the direct mode" "$exe" /svc-install /root/client.conf
check "the tunnel holds its lock and passes traffic" eval 'lock_held && lab_traffic_passes'
check "the run folders are root's, the lock folder root's alone" run_folders_are_roots
check "another user sees the status but cannot take the lock" others_see_the_status_not_the_lock
check "purging the package with the tunnel up succeeds" eval 'dpkg --purge veskvpn >/dev/null'
check "no tunnel process or device is left" nothing_of_ours_runs
check "the network (rules, routes, nft tables, resolv.conf) is as before" network_as_before
check "no file of ours is left" eval '[ -z "$(files_named_ours)" ]'
files_named_ours

echo "$passed passed, $failed failed (no service manager)"
[ "$failed" -eq 0 ]
