#!/usr/bin/env bash
# Builds the Debian package veskvpn_<version>_amd64.deb into OUTDIR from a
# Release build (its own build folder, without the test-only automation
# code), then checks it with lintian and appstreamcli.
#   scripts/package.sh OUTDIR
# VESKVPN_API_BASE_URL=https://... sets the backend address built in.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"

[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
mkdir -p "$1"
out=$(cd "$1" && pwd)
release_dir=${VESKVPN_RELEASE_BUILD_DIR:-$REPO_ROOT/build-release}

ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"

log "Configuring the Release build in $release_dir"
options=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DVESKVPN_BUILD_TESTS=OFF -DVESKVPN_AUTOMATION=OFF)
[ -n "${VESKVPN_API_BASE_URL:-}" ] && options+=("-DVESKVPN_API_BASE_URL=$VESKVPN_API_BASE_URL")
cmake -S "$REPO_ROOT" -B "$release_dir" -G Ninja "${options[@]}" >&2
log "Building"
cmake --build "$release_dir" --target zarphvpn app_icons package_docs >&2

log "Packaging"
(cd "$release_dir" && cpack -G DEB -B "$out/.cpack" >/dev/null)
deb=$(find "$out/.cpack" -maxdepth 1 -name 'veskvpn_*_amd64.deb' -print -quit)
[ -n "$deb" ] || { log "cpack made no veskvpn_*_amd64.deb"; exit 1; }
mv -f "$deb" "$out/"
rm -rf "$out/.cpack"
deb=$out/$(basename "$deb")

log "Checking $deb"
# Errors fail the build; warnings are shown.
lintian --fail-on error "$deb" >&2 || {
    log "lintian found errors in $deb"
    exit 1
}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
dpkg-deb -x "$deb" "$stage"
appstreamcli validate --no-net "$stage"/usr/share/metainfo/*.metainfo.xml >/dev/null || {
    appstreamcli validate --no-net "$stage"/usr/share/metainfo/*.metainfo.xml >&2
    exit 1
}
desktop-file-validate "$stage/usr/share/applications/veskvpn.desktop" >&2
log "Built $deb ($(du -k "$deb" | cut -f1) KiB)"
echo "$deb"
