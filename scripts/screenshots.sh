#!/usr/bin/env bash
# Screenshots of every screen in both themes, taken from the real client
# under Xvfb with Mesa through its automation socket (docs/automation.md):
# OUTDIR/<theme>-<screen>.png, and the client's log as
# OUTDIR/<theme>-client.log. Exits 2 when a screen never showed (the rest
# are still written). SCALE (default 1) is the screen's pixel density, as a
# desktop scaled to 150 % or 200 % sets it: the pictures come out that many
# times larger.
#
#   scripts/screenshots.sh OUTDIR [SCALE]
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"

# One line per screen: its name in the file name, how to get there ("-" for
# where the client starts; else automation commands such as "go /path",
# "click name", "key Escape" or "wait name visible false 5000", separated by
# " ; "), and the objectName
# that shows it is up. The rows run in order on one client per theme, which
# starts on a first run (the slides) with a stand-in tunnel and driven time
# (a test build's automation stand-ins), so the connected screens and the
# end of a free session need neither root nor waiting.
# The splash screen has no row: it leaves as soon as it has decided where
# to go, before any picture of it can be taken.
SCREENS=(
    "onboarding          -                                              onboardingScreen"
    "not-found           go /nowhere                                    pageNotFoundPage"
    "home                go /                                           vpnHomePage"
    "drawer              click homeMenuButton                           appDrawer"
    "details-sheet       key Escape ; wait appDrawer visible false 5000 ; click connectionDetailsButton  connectionDetailsSheet"
    "servers-tab         key Escape ; wait connectionDetailsSheet visible false 5000 ; click serversTab  serversScreen"
    "stats-tab           click statsTab                                 statsScreen"
    "profile-tab         click profileTab                               profileScreen"
    "soft-paywall        window close ; clock advance 60000 ; tray Show Vesk VPN  softPaywallTitle"
    "servers             key Escape ; wait softPaywallSheet visible false 5000 ; push /servers  serversBackButton"
    # Connected with the kill switch on, so that the session's end leaves
    # the network blocked with its reason.
    "home-connected      pop ; click homeTab ; click connectionDetailsButton ; wait connectionDetailsSheet opened true 5000 ; click killSwitchToggle ; key Escape ; wait connectionDetailsSheet visible false 5000 ; click connectButton  connectionTimer"
    "stats-connected     click statsTab                                 statsScreen"
    "continue-sheet      click homeTab ; clock advance 5400000          sessionContinueSheet"
    "home-blocked        key Escape ; wait sessionContinueSheet visible false 5000  connectionBlockReason"
    "stats-blocked       click statsTab                                 statsBlockCard"
    # Devices, settings and about, signed out (the signed-in ones follow
    # the token screens below). Tab walks the settings from "Export Config"
    # down to its last button (the screen keeps the focused row in view).
    "devices-gate        go /devices                                    devicesAccountGate"
    "settings            push /settings                                 accountCard"
    "dns-dialog          click dnsServersRow                            dnsField"
    "dns-dialog-hint     type dnsField , dns.google                     dnsHint"
    "export-none         key Escape ; wait dnsField visible false 5000 ; click exportConfigRow  snackbarText"
    "settings-bottom     key Tab ; key Tab ; key Tab ; key Tab ; key Tab ; key Tab  logoutButton"
    "logout-dialog       key Return                                     logoutDialogConfirm"
    "about               key Escape ; wait logoutDialogConfirm visible false 5000 ; push /about  aboutMark"
    # Sign-up, sign-in, verification and recovery, each with its error state.
    "welcome             wait snackbar visible false 6000 ; go /welcome  welcomeScreen"
    "welcome-error       click welcomeContinueButton                    welcomeEmailError"
    "login               go /login                                      loginScreen"
    "login-error         type loginEmailField demo@veskvpn.test ; type loginPasswordField wrong-password ; click loginSignInButton ; wait loginErrorBox visible true 10000  loginErrorBox"
    "otp                 go /otp-verification {\"email\":\"ada@veskvpn.test\"}  otpVerificationScreen"
    "otp-error           type otpBox0 123 ; click otpVerifyButton       snackbar"
    "verification-success  wait snackbar visible false 6000 ; go /verification-success {\"accessToken\":\"VESK-7K3Q-M2XD-9PLA\"}  verificationTokenCard"
    "recovery            go /account-recovery                           accountRecoveryScreen"
    "recovery-error      click recoverySendButton                       recoveryEmailError"
    "recovery-otp        go /recovery-otp {\"email\":\"ada@veskvpn.test\"}  recoveryOtpScreen"
    "recovery-otp-error  type recoveryOtpBox0 12 ; click recoveryOtpVerifyButton  snackbar"
    "recovery-success    wait snackbar visible false 6000 ; go /recovery-success {\"accessToken\":\"VESK-7K3Q-M2XD-9PLA\",\"name\":\"Ada\",\"email\":\"ada@veskvpn.test\"}  recoveryDetailsCard"
)
THEMES=(light dark)

OUTDIR=${1:?usage: scripts/screenshots.sh OUTDIR [SCALE]}
SCALE=${2:-1}
[[ $SCALE =~ ^[1-4](\.[0-9]+)?$ ]] || { log "SCALE is a density from 1 to 4, such as 1.5 or 2"; exit 1; }
mkdir -p "$OUTDIR"
OUTDIR=$(cd "$OUTDIR" && pwd)

ensure_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" xvfb xauth libgl1-mesa-dri python3
BUILD_TARGETS="zarphvpn app veskvpn-backend" build_all -DVESKVPN_AUTOMATION=ON

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# A display of our own; Xvfb picks a free number.
exec 3>"$work/display"
# Room for the window at its density.
screen=$(awk -v s="$SCALE" 'BEGIN { printf "%dx%d", 1280 * s, 900 * s }')
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { log "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

# The reference backend on a free loopback port (it prints where).
"$BUILD_DIR/veskvpn-backend" --port 0 --data-dir "$work/backend" --seed-demo --dev-outbox >"$work/backend.out" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do grep -q '^listening on ' "$work/backend.out" && break; sleep 0.1; done
api=$(sed -n 's/^listening on //p' "$work/backend.out" | head -n1)
[ -n "$api" ] || { log "The backend did not start: $(cat "$work/backend.out")"; exit 1; }

# Access-token screens: the premium demo account's token (read back through
# recovery and the development outbox) with its device limit filled, so that
# activating it opens the device dialog.
post() { curl -sf -X POST -H 'Content-Type: application/json' ${3:+-H "Authorization: Bearer $3"} -d "$2" "$api$1"; }
json() { python3 -c 'import json, sys; print(eval("json.load(sys.stdin)" + sys.argv[1]))' "$1"; }
demo=premium@veskvpn.test
post /auth/recover "{\"email\":\"$demo\"}" >/dev/null
code=$(curl -sf "$api/dev/outbox?address=$demo" | json '["data"][0]["code"]')
token=$(post /auth/verify-recovery "{\"email\":\"$demo\",\"code\":\"$code\"}" | json '["access_token"]')
bearer=$(post /auth/login "{\"email\":\"$demo\",\"password\":\"demo-password\"}" | json '["bearer_token"]')
server=$(curl -sf -H "Authorization: Bearer $bearer" "$api/servers" | json '["data"][0]["id"]')
for device in "Office PC:windows" "Pixel 8:android" "ThinkPad:linux"; do
    post /peers "{\"server_id\":$server,\"device_name\":\"${device%%:*}\",\"device_type\":\"${device##*:}\"}" "$bearer" >/dev/null
done
SCREENS+=(
    "token-access        go /token-access                               tokenAccessScreen"
    "token-access-check  click tokenAccessActivateButton                tokenAccessFieldError"
    "token-access-error  type tokenAccessFieldInput vesk-not-issued ; click tokenAccessActivateButton  tokenAccessErrorBox"
    "token-access-no-camera  go /token-access ; click tokenAccessQrButton  snackbarText"
    "device-limit        type tokenAccessFieldInput ${token,,} ; click tokenAccessActivateButton  deviceDialogList"
    "remove-device       click deviceRemoveButton_1                     removeDeviceText"
    "activation          click removeDeviceCancelButton ; click deviceDialogCancelButton ; go /activation  activationScreen"
    "activation-error    type activationFieldInput zarph-not-issued ; click activationActivateButton  activationErrorBox"
)

# In front of the backend, a proxy that keeps a few requests waiting for the loading,
# typing and failed states; the rest passes straight through.
python3 "$REPO_ROOT/scripts/lib/slow_proxy.py" "$api" 4 GET:/api/plans:fail POST:/api/chat:hold \
    >"$work/proxy.out" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do grep -q '^listening on ' "$work/proxy.out" && break; sleep 0.1; done
api=$(sed -n 's/^listening on //p' "$work/proxy.out" | head -n1)
[ -n "$api" ] || { log "The proxy did not start: $(cat "$work/proxy.out")"; exit 1; }
SCREENS+=(
    # Purchase and assistant, last: the assistant's answer needs a sign-in.
    # The proxy holds the first plans request and fails it, and holds the
    # first question (see slow_proxy.py).
    "purchase-loading    wait snackbar visible false 10000 ; go /purchase  purchaseLoading"
    "purchase-error      wait purchaseError visible true 10000          purchaseError"
    "purchase            click purchaseRetryButton                      purchaseContent"
    "chat                push /chat                                     chatSuggestions"
    "chat-typing         click chatSuggestionConnect                    chatTypingIndicator"
    "chat-signed-out     wait chatMessage_2 visible true 10000          chatMessage_2"
    "chat-answer         key Escape ; signin demo@veskvpn.test demo-password ; push /chat ; click chatSuggestionPrivacy ; wait chatMessage_2 visible true 10000  chatMessage_2"
)

# Devices and settings, signed in to the backend's demo accounts through the
# real API (automation "signin"), after the token screens, which need a
# signed-out client: the premium account with the three devices above, then
# the free one, first without devices (the empty state and the upgrade
# banner), then connected (its configuration exported), and that device
# removed again, so that the next theme's walk finds the account empty.
SCREENS+=(
    "devices-list        signin premium@veskvpn.test demo-password ; go /devices  devicesList"
    "device-details      key Tab ; key Tab ; key Return                 deviceDetailsSheet"
    "remove-dialog       click removeDeviceButton                       removeDeviceDialogConfirm"
    "settings-premium    click removeDeviceDialogCancel ; push /settings  accountActiveBadge"
    "devices-empty       signin demo@veskvpn.test demo-password ; go /devices  devicesEmptyState"
    "export-dialog       go / ; click connectButton ; wait connectionTimer visible true 15000 ; push /settings ; click exportConfigRow  exportOkButton"
    "device-removed      go /devices ; key Tab ; key Tab ; key Return ; wait deviceDetailsSheet opened true 5000 ; click removeDeviceButton ; wait removeDeviceDialogConfirm visible true 5000 ; click removeDeviceDialogConfirm  devicesEmptyState"
    # Signed in, a link with another account's token asks before switching
    # ("link" hands it over as a second copy started by a browser would).
    "token-switch-dialog go / ; link veskvpn://activate?token=$token ; wait tokenSwitchDialog opened true 5000  switchTokenButton"
    # The home tabs of a signed-in premium user.
    "profile-premium     click keepCurrentButton ; wait tokenSwitchDialog visible false 5000 ; signin premium@veskvpn.test demo-password ; click profileTab  profileScreen"
    "stats-premium       click statsTab                                 statsScreen"
    "servers-premium     click serversTab                               serversScreen"
)

# Drawn through OpenGL (Mesa here), as on a desktop with a GPU. Without one
# the client picks Qt Quick's software renderer; QT_QUICK_BACKEND=software
# takes the pictures that way.
[ -n "${QT_QUICK_BACKEND:-}" ] || export QSG_RHI_BACKEND=${QSG_RHI_BACKEND:-opengl}

missing=0
for theme in "${THEMES[@]}"; do
    home="$work/$theme"
    mkdir -p "$home/config/veskvpn" "$home/data" "$home/runtime"
    chmod 700 "$home/config/veskvpn" "$home/runtime"
    # The remote ad configuration of an earlier run, with the resume
    # placement on, so that coming back to the client shows the soft paywall.
    printf '[General]\ntheme_mode=%s\nad_config_cache_v1="{\\"enabled\\":true,\\"placements\\":{\\"resume\\":true,\\"stats_native\\":true},\\"resume_min_background_seconds\\":30}"\n' \
        "$theme" >"$home/config/veskvpn/veskvpn.conf"
    log "Taking the $theme screens"
    HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" \
        DBUS_SESSION_BUS_ADDRESS=disabled: QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$SCALE" VESKVPN_API_BASE_URL="$api" \
        VESKVPN_AUTOMATION_SOCKET="$home/runtime/automation.sock" \
        VESKVPN_AUTOMATION_TUNNEL=fake VESKVPN_AUTOMATION_CLOCK=driven \
        "$BUILD_DIR/zarphvpn" >"$work/client-$theme.log" 2>&1 &
    client=$!
    pids+=("$client")
    status=0
    PYTHONPATH="$REPO_ROOT/tests/support" python3 - "$home/runtime/automation.sock" "$client" "$theme" "$OUTDIR" \
        "${SCREENS[@]}" <<'PY' || status=$?
import os, socket, sys, time
from automation import AutomationError, connect

path, pid, theme, outdir, *screens = sys.argv[1:]
alive = lambda: os.path.exists("/proc/" + pid)


def hand_over_link(link):
    # What a second copy started with the link does: one line to the
    # running copy's hand-over socket, answered "ok".
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(10)
        s.connect(os.path.join(os.path.dirname(path), "veskvpn", "links.sock"))
        s.sendall(link.encode() + b"\n")
        answer = s.makefile().readline().strip()
    if answer != "ok":
        raise AutomationError("link not taken: " + answer)


missing = 0
with connect(path, timeout=30, alive=alive) as ui:
    for row in screens:
        name, rest = row.split(None, 1)
        navigation, wait_for = rest.rsplit(None, 1)
        try:
            for command in navigation.split(" ; "):
                command = command.strip()
                if command.startswith("link "):
                    hand_over_link(command[5:])
                elif command != "-":
                    ui.request(command)
                    # A click may start a transition; the next step waits for it.
                    ui.wait("routerView", "busy", False, 10000)
            ui.wait(wait_for, "visible", True, 10000)
            # The screen before it stays on show until the transition ends.
            ui.wait("routerView", "busy", False, 10000)
            time.sleep(0.3)  # animations inside the screen settle
            picture = os.path.join(outdir, "%s-%s.png" % (theme, name))
            ui.screenshot(picture)
            # Still the same screen: the picture shows it, else it goes.
            try:
                ui.wait(wait_for, "visible", True, 0)
            except AutomationError:
                os.remove(picture)
                raise
        except AutomationError as error:
            print("screenshots: %s-%s not shown: %s" % (theme, name, error), file=sys.stderr)
            missing += 1
            continue
        print("screenshots: %s-%s.png" % (theme, name), file=sys.stderr)
sys.exit(2 if missing else 0)
PY
    kill "$client" 2>/dev/null || true
    wait "$client" 2>/dev/null || true
    # Its warnings (QML, bindings) stay beside the pictures for reading.
    cp "$work/client-$theme.log" "$OUTDIR/$theme-client.log"
    case $status in
        0) ;;
        2) missing=1 ;;
        *) log "The $theme walk failed; the client said:"; tail -n 20 "$work/client-$theme.log" >&2; exit 1 ;;
    esac
done

log "Screenshots in $OUTDIR"
[ "$missing" -eq 0 ] || { log "Some screens never showed (see above)"; exit 2; }
