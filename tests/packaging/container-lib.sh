# A booted systemd in a container, for tests that need a real service
# manager: a minimal bookworm root made once and kept outside the source tree,
# booted with systemd-nspawn as PID 1, entered with nsenter.
# shellcheck shell=bash

CONTAINER_CACHE=${VESKVPN_CONTAINER_CACHE:-/var/cache/veskvpn-test}
CONTAINER_SUITE=bookworm
# What the tests run inside, beside systemd; the package's own dependencies
# are added to the root when a package is installed into it.
CONTAINER_PACKAGES=systemd,systemd-sysv,dbus,iproute2,nftables,wireguard-go,wireguard-tools,iputils-ping,procps,ca-certificates
CONTAINER_LATE_PACKAGES=(polkitd pkexec)

container_log() { printf '[container] %s\n' "$*" >&2; }

# Why the container test cannot run here, or nothing when it can.
container_unavailable_reason() {
    [ "$(id -u)" -eq 0 ] || { echo "needs root"; return; }
    command -v systemd-nspawn >/dev/null || { echo "systemd-nspawn is not installed (package systemd-container)"; return; }
    command -v debootstrap >/dev/null || { echo "debootstrap is not installed"; return; }
    command -v nsenter >/dev/null || { echo "nsenter is not installed (package util-linux)"; return; }
    [ -c /dev/net/tun ] || { echo "/dev/net/tun is missing"; return; }
    [ -d /sys/fs/cgroup ] || { echo "no cgroup file system"; return; }
}

# The cached root, made once (under a lock, so parallel runs wait for the one
# that makes it). A root whose making was interrupted has no marker and is
# made again.
container_root() {
    local root=$CONTAINER_CACHE/$CONTAINER_SUITE-root
    mkdir -p "$CONTAINER_CACHE"
    (
        flock -w 900 9 || { container_log "waited 15 minutes for another run making the root"; exit 1; }
        # The marker lives beside the root: nothing of ours may be inside it.
        [ -f "$root.ready" ] && [ -d "$root" ] && exit 0
        rm -rf "$root" "$root.partial" "$root.ready"
        container_log "making the $CONTAINER_SUITE root once in $root (a few minutes)"
        timeout 900 debootstrap --variant=minbase --include="$CONTAINER_PACKAGES" \
            "$CONTAINER_SUITE" "$root.partial" http://deb.debian.org/debian >"$CONTAINER_CACHE/debootstrap.log" 2>&1 \
            || { container_log "debootstrap failed: see $CONTAINER_CACHE/debootstrap.log"; exit 1; }
        # Their maintainer scripts fail inside debootstrap; apt in the root works.
        container_apt "$root.partial" install -y --no-install-recommends "${CONTAINER_LATE_PACKAGES[@]}" \
            >>"$CONTAINER_CACHE/debootstrap.log" 2>&1 \
            || { container_log "installing ${CONTAINER_LATE_PACKAGES[*]} failed: see $CONTAINER_CACHE/debootstrap.log"; exit 1; }
        mv "$root.partial" "$root"
        touch "$root.ready"
    ) 9>"$CONTAINER_CACHE/.lock" || return 1
    echo "$root"
}

# apt-get inside the root without booting it (the host's network and DNS).
container_apt() {
    local root=$1 name=veskvpn-apt-$$-$RANDOM status=0
    shift
    container_cgroups "$name"
    (
        container_enter_cgroups
        exec timeout 900 systemd-nspawn --quiet --register=no --keep-unit --resolv-conf=copy-host \
            --machine="$name" -D "$root" env DEBIAN_FRONTEND=noninteractive apt-get -q "$@"
    ) || status=$?
    container_stop "$name"
    return $status
}

# Adds to the cached root what the package depends on, so it installs in the
# container without a network. Quick when nothing is missing.
container_add_dependencies() {
    local root=$1 deb=$2 missing=() dep
    local deps
    deps=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/ //g' | sed '/^$/d')
    for dep in $deps; do
        chroot "$root" dpkg-query -W -f='${Status}' "$dep" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$dep")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    container_log "adding ${missing[*]} to the cached root"
    (
        flock -w 900 9 || exit 1
        container_apt "$root" update -qq && container_apt "$root" install -y -qq --no-install-recommends "${missing[@]}"
    ) 9>"$CONTAINER_CACHE/.lock" >>"$CONTAINER_CACHE/dependencies.log" 2>&1 \
        || { container_log "installing the package's dependencies failed: see $CONTAINER_CACHE/dependencies.log"; return 1; }
}

# Boots the root as a container (its changes kept in memory only, the root
# stays as cached) with HOSTDIR bound at /root/t. Sets CONTAINER_NSPAWN_PID
# and CONTAINER_PID (the container's systemd) and waits until systemd says
# the system is up. nspawn runs in cgroups of its own, named after the
# container, so that parallel runs do not share one and all can be removed.
# Every wait is bounded.
container_boot() {
    local root=$1 hostdir=$2 name=$3 log=$2/nspawn.log i
    container_cgroups "$name"
    (
        container_enter_cgroups
        exec systemd-nspawn --boot --register=no --keep-unit --private-network --console=passive \
            --volatile=overlay --machine="$name" --bind="$hostdir:/root/t" -D "$root"
    ) >"$log" 2>&1 &
    CONTAINER_NSPAWN_PID=$!
    CONTAINER_PID=
    for i in $(seq 1 100); do
        CONTAINER_PID=$(cat /proc/"$CONTAINER_NSPAWN_PID"/task/*/children 2>/dev/null | awk '{print $1}') || true
        if [ -n "$CONTAINER_PID" ] && [ "$(cat /proc/"$CONTAINER_PID"/comm 2>/dev/null)" = systemd ]; then
            break
        fi
        CONTAINER_PID=
        kill -0 "$CONTAINER_NSPAWN_PID" 2>/dev/null || break
        sleep 0.2
    done
    if [ -z "$CONTAINER_PID" ]; then
        container_log "the container did not boot: $(tail -5 "$log" | tr '\n' ' ')"
        return 1
    fi
    # systemctl fails until the container's bus is up: ask again.
    local state=
    for i in $(seq 1 60); do
        state=$(container_exec timeout 30 systemctl is-system-running --wait 2>/dev/null) || true
        case $state in running | degraded) return 0 ;; esac
        sleep 0.5
    done
    container_log "systemd in the container did not come up (state: ${state:-none})"
    return 1
}

# The cgroups nspawn runs in, one per hierarchy, named after the container.
container_cgroups() {
    local name=$1 hierarchy
    CONTAINER_CGROUPS=()
    if [ -f /sys/fs/cgroup/cgroup.controllers ]; then
        CONTAINER_CGROUPS+=("/sys/fs/cgroup/$name")
    else
        for hierarchy in /sys/fs/cgroup/systemd /sys/fs/cgroup/unified; do
            [ -d "$hierarchy" ] && CONTAINER_CGROUPS+=("$hierarchy/$name")
        done
    fi
}

container_enter_cgroups() {
    local cgroup
    for cgroup in "${CONTAINER_CGROUPS[@]}"; do
        mkdir -p "$cgroup" && echo "$BASHPID" >"$cgroup/cgroup.procs"
    done
}

# Runs one command in the root as a container without booting it: no
# service manager, as in most containers and CI runners. The container ends
# with the command; bounded by `timeout`.
container_run() {
    local root=$1 hostdir=$2 name=$3
    shift 3
    container_cgroups "$name"
    (
        container_enter_cgroups
        exec systemd-nspawn --quiet --as-pid2 --register=no --keep-unit --private-network --console=pipe \
            --volatile=overlay --machine="$name" --bind="$hostdir:/root/t" -D "$root" \
            env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 timeout 300 "$@"
    ) </dev/null &
    CONTAINER_NSPAWN_PID=$!
    CONTAINER_PID=
    local status=0
    wait "$CONTAINER_NSPAWN_PID" || status=$?
    CONTAINER_NSPAWN_PID=
    return $status
}

# Runs a command inside the booted container, in a clean environment.
container_exec() {
    nsenter -t "$CONTAINER_PID" -a env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"
}

# Powers the container off (killing it when it does not go within 20 s) and
# removes what nspawn leaves on the host: its cgroups and run folder.
container_stop() {
    local name=$1 i cgroup
    container_cgroups "$name"
    if [ -n "${CONTAINER_NSPAWN_PID:-}" ]; then
        if kill -0 "$CONTAINER_NSPAWN_PID" 2>/dev/null; then
            if [ -n "${CONTAINER_PID:-}" ]; then
                container_exec systemctl poweroff --no-block >/dev/null 2>&1 || true
            fi
            for i in $(seq 1 100); do
                kill -0 "$CONTAINER_NSPAWN_PID" 2>/dev/null || break
                sleep 0.2
            done
            kill -TERM "$CONTAINER_NSPAWN_PID" 2>/dev/null || true
            for i in $(seq 1 25); do
                kill -0 "$CONTAINER_NSPAWN_PID" 2>/dev/null || break
                sleep 0.2
            done
            kill -KILL "$CONTAINER_NSPAWN_PID" 2>/dev/null || true
        fi
        wait "$CONTAINER_NSPAWN_PID" 2>/dev/null || true
        CONTAINER_NSPAWN_PID=
    fi
    for cgroup in "${CONTAINER_CGROUPS[@]}"; do
        [ -d "$cgroup" ] || continue
        # A process left in there (a killed container's) is killed first.
        find "$cgroup" -name cgroup.procs -exec cat {} + 2>/dev/null | xargs -r kill -KILL 2>/dev/null || true
        for _ in $(seq 1 25); do
            find "$cgroup" -depth -type d -exec rmdir {} + 2>/dev/null || true
            [ -d "$cgroup" ] || break
            sleep 0.2
        done
        if [ -d "$cgroup" ]; then container_log "could not remove the cgroup $cgroup"; fi
    done
    CONTAINER_CGROUPS=()
    rm -rf "/run/systemd/nspawn/unix-export/$name" "/run/systemd/nspawn/propagate/$name"
    # Empty ones only: another run's container may still use them.
    rmdir /run/systemd/nspawn/unix-export /run/systemd/nspawn/propagate /run/systemd/nspawn/locks \
        /run/systemd/nspawn 2>/dev/null || true
}

# Held (shared) while a container runs on the cached root: the root is the
# overlay's lower layer and must not change under it; adding dependencies
# takes the lock exclusively.
container_hold_root() {
    exec 8>"$CONTAINER_CACHE/.lock"
    flock -s -w 900 8 || { container_log "the cached root is being changed by another run"; return 1; }
}
