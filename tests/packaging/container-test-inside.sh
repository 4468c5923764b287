#!/bin/bash
# Runs inside the booted container: the package's life with a real systemd.
#   container-test-inside.sh DEB
set -uo pipefail
source /root/t/tunnel-lab.sh
deb=$1
exe=/usr/lib/veskvpn/zarphvpn
unit=veskvpn-tunnel.service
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
prop() { systemctl show -p "$1" --value "$unit"; }
is_active() { [ "$(systemctl is-active "$unit")" = active ]; }
is_inactive() { [ "$(systemctl is-active "$unit")" != active ]; }
not_enabled() { [ "$(systemctl is-enabled "$unit" 2>/dev/null)" != enabled ]; }
is_enabled() { [ "$(systemctl is-enabled "$unit" 2>/dev/null)" = enabled ]; }
same() { [ "$1" = "$2" ]; }
nothing_of_ours_runs() { ! pgrep -f "$exe" >/dev/null && ! ip link show veskvpn0 >/dev/null 2>&1; }
network_as_before() {
    network_snapshot >/root/network.now
    diff -u /root/network.before /root/network.now
}
files_named_ours() {
    find / -xdev \( -path /proc -o -path /sys -o -path /root/t -o -path /home \) -prune -o \
        -iname '*veskvpn*' -print 2>/dev/null
}

lab_up
network_snapshot >/root/network.before

echo "--- install"
check "the package installs without a network" dpkg -i "$deb"
check "installing starts and enables nothing" eval 'is_inactive && not_enabled'
check "the unit is valid for systemd" systemd-analyze verify "/lib/systemd/system/$unit"
check "the network is untouched by the install" network_as_before

echo "--- connect through /svc-install, as root"
check "/svc-install succeeds" "$exe" /svc-install /root/client.conf
check "the unit is active (Type=notify reached READY)" eval 'is_active && same "$(prop Type)" notify && same "$(prop SubState)" running'
check "the unit is enabled (comes back at boot)" is_enabled
check "traffic passes through the tunnel" lab_traffic_passes
check "the lock folder is root's alone" eval '[ "$(stat -c "%F %U %a" /run/veskvpn/private)" = "directory root 700" ]'
check "the kill switch and the tunnel's DNS are in place" \
    eval '[[ "$(nft list tables)" == *veskvpn_killswitch* ]] && grep -q "$LAB_DNS" /etc/resolv.conf'
pid=$(prop MainPID)
since=$(prop ActiveEnterTimestampMonotonic)
# A second install is a switch: the running tunnel hands over to a new one
# without its kill switch ever leaving.
check "a second /svc-install succeeds" "$exe" /svc-install /root/client.conf
check "a second /svc-install hands the tunnel over to a new process" \
    eval 'is_active && ! same "$(prop MainPID)" "$pid" && ! same "$(prop ActiveEnterTimestampMonotonic)" "$since"'
check "the unit stays enabled" is_enabled
check "traffic passes after the hand-over" lab_traffic_passes
check "the kill switch is still in place" eval '[[ "$(nft list tables)" == *veskvpn_killswitch* ]]'
pid=$(prop MainPID)

echo "--- systemctl restart"
check "systemctl restart brings the tunnel back" systemctl restart "$unit"
check "it is active again, as a new process" eval 'is_active && ! same "$(prop MainPID)" "$pid"'
check "traffic passes after the restart" lab_traffic_passes

echo "--- disconnect through /svc-remove"
check "/svc-remove succeeds" "$exe" /svc-remove
check "the unit is stopped and disabled" eval 'is_inactive && not_enabled'
check "the network is as before the connect" network_as_before
check "no tunnel process or device is left" nothing_of_ours_runs
check "the stored configuration is gone" test ! -e /var/lib/veskvpn/veskvpn.conf
check "/svc-remove with nothing installed succeeds" "$exe" /svc-remove

echo "--- pkexec as an ordinary user (a polkit rule allows it; no agent)"
useradd -m -s /bin/bash alice
useradd -m -s /bin/bash mallory
mkdir -p /etc/polkit-1/rules.d
cat >/etc/polkit-1/rules.d/50-veskvpn-test.rules <<'RULES'
polkit.addRule(function(action, subject) {
    if ((action.id == "com.veskvpn.tunnel.install" || action.id == "com.veskvpn.tunnel.remove")
        && subject.user == "alice")
        return polkit.Result.YES;
});
RULES
for user in alice mallory; do
    install -o "$user" -g "$user" -m 0600 /root/client.conf "/home/$user/client.conf"
done
# polkitd reads new rules when it starts and when they change.
systemctl restart polkit.service
runuser -u mallory -- pkexec "$exe" /svc-install /home/mallory/client.conf </dev/null >/dev/null 2>&1
code=$?
check "a user the rule does not name is refused (127: no agent to ask)" same "$code" 127
check "and nothing was started for them" is_inactive
check "pkexec /svc-install as alice succeeds" runuser -u alice -- pkexec "$exe" /svc-install /home/alice/client.conf
check "alice's tunnel is up and passes traffic" eval 'is_active && lab_traffic_passes'
check "pkexec /svc-remove as alice succeeds" runuser -u alice -- pkexec "$exe" /svc-remove
check "alice's tunnel is down" eval 'is_inactive && not_enabled'
rm -f /etc/polkit-1/rules.d/50-veskvpn-test.rules
userdel -r alice 2>/dev/null
userdel -r mallory 2>/dev/null

echo "--- upgrade with the tunnel up"
"$exe" /svc-install /root/client.conf
pid=$(prop MainPID)
check "upgrading to a higher version succeeds" dpkg -i /root/t/veskvpn-next.deb
check "the new version is installed" eval '[[ "$(dpkg-query -W -f="\${Version}" veskvpn)" == *+next ]]'
check "the tunnel stayed up across the upgrade (same process)" eval 'is_active && same "$(prop MainPID)" "$pid"'
check "traffic passes after the upgrade" lab_traffic_passes
check "reinstalling the same version keeps it up too" \
    eval 'dpkg -i /root/t/veskvpn-next.deb >/dev/null && is_active && same "$(prop MainPID)" "$pid"'

echo "--- purge with the tunnel up"
check "purging the package succeeds" dpkg --purge veskvpn
# Outputs are taken whole: grep -q in a pipeline could end it early (SIGPIPE).
check "no unit of ours is known to systemd" \
    eval '[[ "$(systemctl list-unit-files --no-legend; systemctl list-units --all --no-legend)" != *veskvpn* ]]'
check "no tunnel process or device is left" nothing_of_ours_runs
check "the network (rules, routes, nft tables, resolv.conf) is as before" network_as_before
check "no file of ours is left" eval '[ -z "$(files_named_ours)" ]'
check "/var/lib/veskvpn and /run/veskvpn are gone" eval '[ ! -e /var/lib/veskvpn ] && [ ! -e /run/veskvpn ]'
files_named_ours

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
