# Shared by the run and test commands: packages, build folder, build.
# shellcheck shell=bash

REPO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD_DIR=${VESKVPN_BUILD_DIR:-$REPO_ROOT/build}
# Lets ccache reuse objects between clones in different folders.
export CCACHE_BASEDIR=$REPO_ROOT CCACHE_NOHASHDIR=1
# Without these ccache passes every file built with a precompiled header
# straight to the compiler (two thirds of the build).
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

BUILD_PACKAGES=(
    cmake ninja-build g++ ccache pkg-config
    qt6-base-dev qt6-declarative-dev qt6-svg-dev qt6-httpserver-dev libqt6sql6-sqlite
    qcoro-qt6-dev qtkeychain-qt6-dev libsecret-1-0 libsodium-dev libfontconfig-dev
    qml6-module-qtquick-controls qml6-module-qtquick-templates qml6-module-qtquick-layouts
    qml6-module-qtquick-window qml6-module-qtqml-workerscript qml6-module-qtquick
    qml6-module-qtqml qml6-module-qtqml-models qt6-qpa-plugins
    # The Inter faces are copied into the app's resources at build time.
    fonts-inter
    # The token screen's QR scanner: camera frames and the QR reader.
    qt6-multimedia-dev qml6-module-qtmultimedia libzxing-dev
)
RUN_PACKAGES=(libgl1-mesa-dri fonts-inter fonts-noto-color-emoji xdg-utils dbus-x11
    libqt6multimedia6 qml6-module-qtmultimedia libzxing2
    wireguard-go wireguard-tools iproute2 nftables pkexec polkitd)
TEST_PACKAGES=(dbus gnome-keyring xvfb xauth libgl1-mesa-dri x11-utils imagemagick
    wireguard-go wireguard-tools iproute2 nftables iputils-ping wrk libxml2-utils desktop-file-utils systemd openssl)

# scripts/package.sh: the Debian package and its checks.
PACKAGE_PACKAGES=(dpkg-dev lintian appstream desktop-file-utils gzip)
# The systemd container test (tests/packaging): a booted systemd in
# systemd-nspawn over a debootstrapped root. Without recommends: the
# recommended libnss-mymachines edits the host's nsswitch.conf.
CONTAINER_TEST_PACKAGES=(systemd-container debootstrap util-linux)

log() { printf '==> %s\n' "$*" >&2; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        log "Installing packages needs root: run this command as root or install sudo."
        return 1
    fi
}

# Installs the Debian packages that are missing; does nothing (quickly) when
# all are present.
ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    log "Installing ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Options given here (-DVESKVPN_AUTOMATION=ON) configure again every time:
# a build folder keeps the options of its first configure otherwise.
build_all() {
    if [ ! -f "$BUILD_DIR/build.ninja" ] || [ $# -gt 0 ]; then
        log "Configuring in $BUILD_DIR"
        cmake -S "$REPO_ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    fi
    log "Building"
    # BUILD_TARGETS="a b" builds only those.
    # shellcheck disable=SC2086
    cmake --build "$BUILD_DIR" ${BUILD_TARGETS:+--target $BUILD_TARGETS}
}
