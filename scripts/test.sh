#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build_all -DVESKVPN_AUTOMATION=ON

log "Running the tests"
cd "$BUILD_DIR"
status=0
ctest --output-on-failure --parallel "$(nproc)" "$@" || status=$?

# The Debian package under a real systemd in a container, with the whole
# suite only (not with ctest options such as -R). It says SKIP, and why,
# where it cannot run.
if [ $# -eq 0 ]; then
    if [ -n "${VESKVPN_SKIP_CONTAINER_TEST:-}" ]; then
        log "SKIP: systemd container test: VESKVPN_SKIP_CONTAINER_TEST is set"
    elif ! ensure_packages "${PACKAGE_PACKAGES[@]}" "${CONTAINER_TEST_PACKAGES[@]}"; then
        log "SKIP: systemd container test: ${CONTAINER_TEST_PACKAGES[*]} could not be installed"
    else
        log "Building the package and testing it under systemd"
        if deb=$("$REPO_ROOT/scripts/package.sh" "$BUILD_DIR/package" | tail -1); then
            "$REPO_ROOT/tests/packaging/systemd-container-test.sh" "$deb" || status=1
        else
            log "scripts/package.sh failed"
            status=1
        fi
    fi
fi
exit $status
