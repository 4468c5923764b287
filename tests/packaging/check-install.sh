#!/usr/bin/env bash
# Installs into a scratch folder and checks that the pieces point at each
# other: polkit's exec.path and the desktop entry name the installed program,
# which has its desktop and app libraries beside it, needs no GUI library for
# its windowless roles, and finds its desktop library where it was installed.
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
[ -f "$(dirname "$stage$exe")/data/libzarphvpn-desktop.so" ] || fail "no data/libzarphvpn-desktop.so beside $exe"
# The camera's QML module: its plugin finds the module's library in data/.
camera=$(dirname "$stage$exe")/data/qml/VeskVPN/Camera
[ -f "$camera/qmldir" ] || fail "no camera module in data/qml"
grep -q 'plugin app_cameraplugin$' "$camera/qmldir" || fail "the camera module names no plugin"
missing=$(ldd "$camera/libapp_cameraplugin.so" | grep 'not found' || true)
[ -z "$missing" ] || fail "the camera plugin does not find: $missing"
found=$(ldd "$camera/libapp_cameraplugin.so" | sed -n 's/.*libapp_camera\.so => \(.*\) (0x.*/\1/p')
[ "$(realpath "$found")" = "$(realpath "$(dirname "$stage$exe")/data/libapp_camera.so")" ] \
    || fail "the camera plugin loads ${found:-no module library}, not the installed one"

# No run path has an empty entry, built or installed: the loader reads one as
# the current folder, and would take libraries from wherever the program was
# started.
for file in "$build_dir/zarphvpn" "$build_dir"/data/*.so "$build_dir"/data/qml/VeskVPN/Camera/*.so \
    "$stage$exe" $(find "$(dirname "$stage$exe")" -name '*.so'); do
    runpath=$(readelf -d "$file" | sed -n 's/.*(R[UN]*PATH).*\[\(.*\)\]$/\1/p')
    [ -z "$runpath" ] && continue
    case ":$runpath:" in
        *::*) fail "$file searches the current folder for libraries (run path [$runpath])" ;;
    esac
done

# Root starts the program for every connect and disconnect: only Qt Core, not
# even by way of another library.
gui=$(ldd "$stage$exe" | grep -Eo 'lib(Qt6(Gui|Widgets|Quick|Qml|QmlModels|OpenGL|Network|DBus)|GL|EGL|OpenGL|X11|xcb)\.so[^ ]*' || true)
[ -z "$gui" ] || fail "the installed program loads $(echo $gui) for every role"
ldd "$stage$exe" | grep -q 'libQt6Core\.so' || fail "ldd does not see Qt Core: the check above proves nothing"

# The installed desktop role finds its library (and says why it cannot go on
# here: no display), and a windowless role works from the installed place.
scratch=$stage/scratch
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$stage$exe" 2>&1) && fail "the desktop role started without a display"
echo "$out" | grep -q 'needs a graphical desktop' || fail "the installed desktop role did not load: $out"
env VESKVPN_SERVICE_MANAGER=direct VESKVPN_STATE_DIR="$scratch/state" VESKVPN_RUN_DIR="$scratch/run" \
    VESKVPN_INTERFACE=vskpk$$ "$stage$exe" /svc-remove || fail "the installed remover failed with nothing installed"
grep -q '<annotate key="org.freedesktop.policykit.exec.argv1">/svc-install</annotate>' "$policy" || fail "no install action"
grep -q '<annotate key="org.freedesktop.policykit.exec.argv1">/svc-remove</annotate>' "$policy" || fail "no remove action"
grep -q '<allow_active>auth_admin_keep</allow_active>' "$policy" || fail "active sessions are not auth_admin_keep"
grep -qx "Exec=$exe %u" "$desktop" || fail "the desktop entry starts something else"
grep -qx 'MimeType=x-scheme-handler/veskvpn;' "$desktop" || fail "the veskvpn: scheme is not registered"
grep -qx "ExecStart=\"$exe\" /service \"/var/lib/veskvpn/veskvpn.conf\"" "$unit" || fail "the unit starts something else"
if command -v xmllint >/dev/null; then xmllint --noout "$policy" || fail "the policy is not well-formed XML"; fi
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop" || fail "invalid desktop entry"; fi
# What the desktop and software centres show: the icon in every size, the
# AppStream metadata naming the desktop entry, and the manual page.
share=$(dirname "$(dirname "$desktop")")
[ -f "$share/icons/hicolor/scalable/apps/veskvpn.svg" ] || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256 512; do
    png=$share/icons/hicolor/${size}x${size}/apps/veskvpn.png
    [ -f "$png" ] || fail "no ${size}px icon"
    [ "$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3 * 256 + $4, $7 * 256 + $8}')" = "$size $size" ] \
        || fail "the ${size}px icon has another size"
done
grep -qx 'Icon=veskvpn' "$desktop" || fail "the desktop entry does not use the installed icon"
metainfo=$share/metainfo/com.veskvpn.veskvpn.metainfo.xml
grep -q '<launchable type="desktop-id">veskvpn.desktop</launchable>' "$metainfo" || fail "metainfo does not name the desktop entry"
if command -v appstreamcli >/dev/null; then appstreamcli validate --no-net "$metainfo" >/dev/null || fail "invalid metainfo"; fi
[ -f "$share/man/man1/veskvpn.1.gz" ] || fail "no manual page"
echo "1 passed, 0 failed"
