#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build_all -DVESKVPN_AUTOMATION=ON

log "Running the tests"
cd "$BUILD_DIR"
ctest --output-on-failure --parallel "$(nproc)" "$@"
