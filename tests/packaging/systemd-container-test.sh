#!/usr/bin/env bash
# The package's whole life under a real systemd: boots a minimal bookworm
# (made once, cached in /var/cache/veskvpn-test) as a container with systemd
# as PID 1, and inside it installs the package, connects through
# /svc-install against a wireguard-go server in a network namespace, checks
# the unit, restart, pkexec as an ordinary user, upgrade and purge.
#   tests/packaging/systemd-container-test.sh veskvpn_<version>_amd64.deb
# Says SKIP, with the reason, and exits 0 where it cannot run (not root, no
# nspawn, no mirror to make the root from).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/container-lib.sh"

[ $# -eq 1 ] && [ -f "$1" ] || { echo "usage: $0 DEB" >&2; exit 2; }
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
skip() { echo "SKIP: systemd container test: $*"; exit 0; }

reason=$(container_unavailable_reason)
[ -z "$reason" ] || skip "$reason"
root=$(container_root) || skip "no $CONTAINER_SUITE root could be made (is the Debian mirror reachable?): see $CONTAINER_CACHE/debootstrap.log"
container_add_dependencies "$root" "$deb" \
    || skip "the package's dependencies could not be added to the container: see $CONTAINER_CACHE/dependencies.log"
container_hold_root

name=veskvpn-ct-$$-$RANDOM
work=$(mktemp -d /var/tmp/veskvpn-ct.XXXXXX)
cleanup() {
    container_stop "$name"
    container_stop "$name-direct"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
cp "$deb" "$work/veskvpn.deb"
# The same package under a higher version, for a real upgrade.
unpacked=$work/next
dpkg-deb -R "$deb" "$unpacked"
sed -i "s/^Version: .*/Version: $(dpkg-deb -f "$deb" Version)+next/" "$unpacked/DEBIAN/control"
dpkg-deb -b --root-owner-group "$unpacked" "$work/veskvpn-next.deb" >/dev/null
rm -rf "$unpacked"
cp "$here/tunnel-lab.sh" "$here/container-test-inside.sh" "$here/container-test-direct.sh" "$work/"

container_boot "$root" "$work" "$name" || { echo "FAIL: the container did not boot"; exit 1; }
# The whole run inside is bounded; a hang fails the test instead of CI. In
# the background, so that a signal stops the test (and its container) at once.
container_exec timeout 600 bash /root/t/container-test-inside.sh /root/t/veskvpn.deb &
status=0
wait $! || status=$?
container_stop "$name"

# The same package where nothing manages services.
echo "--- without a service manager (direct mode)"
container_run "$root" "$work" "$name-direct" bash /root/t/container-test-direct.sh /root/t/veskvpn.deb || status=1
exit $status
