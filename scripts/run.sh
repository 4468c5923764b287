#!/usr/bin/env bash
# Builds and starts the client against the reference backend on loopback
# (its built-in default address). With VESKVPN_API_BASE_URL set, the client
# uses that backend instead and none is started here.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" curl
# Only what runs: the tests are built by scripts/test.sh.
BUILD_TARGETS=${BUILD_TARGETS:-zarphvpn veskvpn-backend} build_all

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    log "Vesk VPN is a desktop application and no display was found (DISPLAY and WAYLAND_DISPLAY are unset)."
    log "Run this command from a desktop session, or under a virtual display: xvfb-run -a $0"
    exit 1
fi

backend_pid=
cleanup() { [ -n "$backend_pid" ] && kill "$backend_pid" 2>/dev/null || true; }
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

if [ -z "${VESKVPN_API_BASE_URL:-}" ]; then
    port=8765
    if curl -fsS -o /dev/null "http://127.0.0.1:$port/api/plans" 2>/dev/null; then
        log "A backend already answers on 127.0.0.1:$port; using it"
    else
        data_dir=${XDG_DATA_HOME:-$HOME/.local/share}/veskvpn-backend
        log "Starting the reference backend on 127.0.0.1:$port (data in $data_dir)"
        "$BUILD_DIR/veskvpn-backend" --port "$port" --data-dir "$data_dir" --seed-demo --dev-outbox \
            >"$BUILD_DIR/backend.log" 2>&1 &
        backend_pid=$!
        for _ in $(seq 1 50); do
            curl -fsS -o /dev/null "http://127.0.0.1:$port/api/plans" 2>/dev/null && break
            kill -0 "$backend_pid" 2>/dev/null || { cat "$BUILD_DIR/backend.log" >&2; exit 1; }
            sleep 0.1
        done
        log "Demo accounts: demo@veskvpn.test and premium@veskvpn.test, password demo-password."
        log "One-time codes: curl 'http://127.0.0.1:$port/api/dev/outbox?address=you@example.com'"
    fi
fi

log "Starting Vesk VPN"
"$BUILD_DIR/zarphvpn" "$@"
