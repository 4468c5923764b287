#!/usr/bin/env python3
"""A loopback proxy in front of the reference backend that keeps chosen
requests waiting, so that screenshots can show the states a fast backend
never lets a person see (a list still loading, the assistant still typing,
a failed load).

    slow_proxy.py BACKEND_URL HOLD_SECONDS RULE...

BACKEND_URL is the backend's API base (http://127.0.0.1:PORT/api). A RULE
is METHOD:PATH:ACTION, ACTION "hold" (wait, then pass on) or "fail" (wait,
then answer 503). A rule applies to every odd occurrence of its request
(the first, the third, ...), so each of two walks in a row meets it once;
everything else passes straight through. Prints "listening on <api base>"
once ready. Listens on 127.0.0.1 only.
"""
import http.client
import http.server
import json
import sys
import threading
import time
import urllib.parse

backend = urllib.parse.urlsplit(sys.argv[1])
hold_seconds = float(sys.argv[2])
rules = {}
for rule in sys.argv[3:]:
    method, path, action = rule.split(":", 2)
    rules[(method, path)] = action
seen = {}
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def relay(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else None
        path = urllib.parse.urlsplit(self.path).path
        key = (self.command, path)
        with lock:
            seen[key] = seen.get(key, 0) + 1
            odd = seen[key] % 2 == 1
        action = rules.get(key) if odd else None
        if action:
            time.sleep(hold_seconds)
        if action == "fail":
            self.answer(503, json.dumps({"message": "The plans are not available right now"}).encode(), {})
            return
        headers = {k: v for k, v in self.headers.items() if k.lower() not in ("host", "connection")}
        connection = http.client.HTTPConnection(backend.hostname, backend.port, timeout=30)
        try:
            connection.request(self.command, self.path, body=body, headers=headers)
            reply = connection.getresponse()
            self.answer(reply.status, reply.read(), dict(reply.getheaders()))
        finally:
            connection.close()

    def answer(self, status, body, headers):
        self.send_response(status)
        self.send_header("Content-Type", headers.get("Content-Type", "application/json"))
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_GET = do_POST = do_DELETE = do_PUT = relay


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print("listening on http://127.0.0.1:%d/api" % server.server_address[1], flush=True)
server.serve_forever()
