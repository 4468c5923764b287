#!/usr/bin/env bash
# Builds and starts the client against its built-in backend address (or
# VESKVPN_API_BASE_URL when set).
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}"
build_all

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    log "Vesk VPN is a desktop application and no display was found (DISPLAY and WAYLAND_DISPLAY are unset)."
    log "Run this command from a desktop session, or under a virtual display: xvfb-run -a $0"
    exit 1
fi

log "Starting Vesk VPN"
exec "$BUILD_DIR/zarphvpn" "$@"
