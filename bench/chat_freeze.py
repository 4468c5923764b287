#!/usr/bin/env python3
"""How long the real client's window stops answering while the assistant's
answer is a 64 KiB hostile Markdown text.

    chat_freeze.py <zarphvpn> [rounds] [hostile|short]

Starts a scripted backend on loopback (every call answered with an empty
success, POST /api/chat with the hostile answer), starts the client on it
with its own home and automation socket, opens the chat, asks a question,
and meanwhile pings the automation socket from a second connection (one
`exists chatList` after the other). A ping is served by the window's own
thread, so the longest round trip is the longest time the window did not
answer. Prints one line per round: "<longest ms> <median ms> <pings>
<answer shown ms> <theme longest ms>": the pings from sending the question
to three seconds after the answer's bubble is there, and the longest one
in the three seconds after switching to the dark look (on the settings
screen, the conversation still open below it). "short" answers "OK." instead: the floor (the
first rich text, fonts, the typing indicator).
"""

import http.server
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from automation import connect  # noqa: E402

SIZE = 64 * 1024


def hostile_answer():
    """Markdown built to be slow: every construct a renderer may rescan for,
    then one block of short lines, each with code and emphasis."""
    parts = [
        # Emphasis that never closes.
        "**b *i _u ~~s " * 150,
        # Brackets that never close, and brackets with parentheses.
        "[" * 1000 + "[](" * 300,
        # Backtick runs of lengths that never close, longest first.
        "".join("`" * n + "x" for n in range(60, 0, -1)),
        # Raw HTML, images of a remote host among it.
        '<img src="https://tracker.example/p.png"><b>bold</b>' * 40,
        "![pixel](https://tracker.example/p.png) " * 50,
        # Deep quotes and deep lists.
        ">" * 1500 + " quoted",
        "".join("  " * d + "- item\n" for d in range(40)),
    ]
    only = os.environ.get("CHAT_FREEZE_PARTS")
    if only:
        parts = [parts[int(i)] for i in only.split(",")]
    text = "\n\n".join(parts) + "\n\n"
    line = "`a` **b**\n"
    while len(text.encode("utf-8")) < SIZE:
        text += line
    return text[:SIZE]


class Backend(http.server.ThreadingHTTPServer):
    daemon_threads = True


def handler_for(answer):
    body = json.dumps({"response": answer}).encode("utf-8")

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def reply(self, payload):
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)

        def do_GET(self):
            self.reply(b'{"ok":true}')

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            self.rfile.read(length)
            self.reply(body if self.path.startswith("/api/chat") else b'{"ok":true}')

        do_DELETE = do_GET

    return Handler


def one_round(client_path, backend_url):
    home = tempfile.mkdtemp(prefix="chat-freeze-")
    try:
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700)
        os.makedirs(os.path.join(home, "config", "veskvpn"))
        with open(os.path.join(home, "config", "veskvpn", "veskvpn.conf"), "w") as f:
            f.write("[General]\nseen_onboarding=true\n")
        sock = os.path.join(runtime, "automation.sock")
        env = dict(os.environ)
        env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_RUNTIME_DIR": runtime,
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
            "QT_QPA_PLATFORM": "xcb",
            "VESKVPN_API_BASE_URL": backend_url,
            "VESKVPN_PUBLIC_IP_SERVICES": " ".join(["http://127.0.0.1:9"] * 4),
            "VESKVPN_AUTOMATION_SOCKET": sock,
            "VESKVPN_AUTOMATION_TUNNEL": "fake",
            "VESKVPN_AUTOMATION_LAUNCHER": "record",
        })
        client = subprocess.Popen([client_path], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            ui = connect(sock, timeout=30, alive=lambda: client.poll() is None)
            ui.wait("connectButton", "visible", True, 20000)
            ui.wait("routerView", "busy", False, 20000)
            ui.push("/chat")
            ui.wait("routerView", "busy", False, 20000)
            ui.wait("chatInput", "visible", True, 20000)
            ui.type("chatInput", "Tell me everything")

            pinger = connect(sock, timeout=10)
            pinger._timeout = 120.0
            gaps = []
            stop = threading.Event()

            def ping():
                while not stop.is_set():
                    start = time.monotonic()
                    pinger.request("exists chatList")
                    gaps.append(time.monotonic() - start)

            thread = threading.Thread(target=ping)
            thread.start()
            time.sleep(1.0)
            gaps.clear()  # only what follows the question counts
            sent = time.monotonic()
            ui.key("Return")
            ui.wait("chatMessage_2", "visible", True, 30000)
            shown = time.monotonic() - sent
            time.sleep(3.0)
            answer_gaps = list(gaps)

            # A switch of look with the answer in the conversation below.
            ui.push("/settings")
            ui.wait("routerView", "busy", False, 20000)
            ui.wait("themeSegment_dark", "visible", True, 20000)
            time.sleep(0.5)
            gaps.clear()
            ui.click("themeSegment_dark")
            time.sleep(3.0)
            stop.set()
            thread.join(timeout=130)
            theme_gaps = list(gaps)
            pinger.close()
            ui.close()
            return (max(answer_gaps) * 1000, statistics.median(answer_gaps) * 1000, len(answer_gaps), shown * 1000,
                    max(theme_gaps) * 1000)
        finally:
            client.terminate()
            try:
                client.wait(timeout=10)
            except subprocess.TimeoutExpired:
                client.kill()
                client.wait()
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    client_path = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    answer = hostile_answer() if len(sys.argv) <= 3 or sys.argv[3] == "hostile" else "OK."
    server = Backend(("127.0.0.1", 0), handler_for(answer))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/api" % server.server_address[1]
    for _ in range(rounds):
        print("%.0f %.1f %d %.0f %.0f" % one_round(client_path, url), flush=True)
    server.shutdown()


if __name__ == "__main__":
    main()
