#!/usr/bin/env bash
# Installs into a scratch folder and checks that the pieces point at each
# other: polkit's exec.path and the desktop entry name the installed program,
# which has its app library beside it.
set -euo pipefail
build_dir=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build_dir" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
policy=$(find "$stage" -name com.veskvpn.tunnel.policy)
desktop=$(find "$stage" -name veskvpn.desktop)
unit=$(find "$stage" -name veskvpn-tunnel.service)
[ -n "$policy" ] && [ -n "$desktop" ] && [ -n "$unit" ] || fail "policy, desktop entry or unit not installed"

exe=$(sed -n 's:.*exec.path">\(.*\)</annotate>.*:\1:p' "$policy" | sort -u)
[ "$(echo "$exe" | wc -l)" = 1 ] || fail "the actions name different programs"
[ -x "$stage$exe" ] || fail "exec.path $exe is not the installed program"
[ -f "$(dirname "$stage$exe")/data/libapp.so" ] || fail "no data/libapp.so beside $exe"
grep -q '<annotate key="org.freedesktop.policykit.exec.argv1">/svc-install</annotate>' "$policy" || fail "no install action"
grep -q '<annotate key="org.freedesktop.policykit.exec.argv1">/svc-remove</annotate>' "$policy" || fail "no remove action"
grep -q '<allow_active>auth_admin_keep</allow_active>' "$policy" || fail "active sessions are not auth_admin_keep"
grep -qx "Exec=$exe %u" "$desktop" || fail "the desktop entry starts something else"
grep -qx 'MimeType=x-scheme-handler/veskvpn;' "$desktop" || fail "the veskvpn: scheme is not registered"
grep -qx "ExecStart=\"$exe\" /service \"/var/lib/veskvpn/veskvpn.conf\"" "$unit" || fail "the unit starts something else"
if command -v xmllint >/dev/null; then xmllint --noout "$policy" || fail "the policy is not well-formed XML"; fi
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop" || fail "invalid desktop entry"; fi
echo "1 passed, 0 failed"
