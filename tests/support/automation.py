"""The client's automation socket (docs/automation.md) from Python.

    from automation import connect
    with connect("/run/user/1000/veskvpn.sock") as ui:
        ui.wait("startScreen", "visible", True, 10000)
        ui.screenshot("/tmp/start.png")

Every answer is awaited for a bounded time; an "error: ..." answer raises
AutomationError.
"""

import json
import socket
import time

MAX_WAIT_MS = 30000


class AutomationError(Exception):
    """The client answered "error: ...", or did not answer in time."""


class Automation:
    def __init__(self, sock, timeout=20.0):
        self._sock = sock
        self._timeout = timeout
        self._buffer = b""

    def close(self):
        self._sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def send(self, command, timeout=None):
        """Sends one command line and returns the raw answer line."""
        if "\n" in command:
            raise ValueError("a command is one line")
        self._sock.sendall(command.encode("utf-8") + b"\n")
        deadline = time.monotonic() + (timeout or self._timeout)
        while b"\n" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AutomationError("no answer to %r in time" % command)
            self._sock.settimeout(left)
            try:
                chunk = self._sock.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                raise AutomationError("the client closed the socket")
            self._buffer += chunk
        line, self._buffer = self._buffer.split(b"\n", 1)
        return line.decode("utf-8")

    def request(self, command, timeout=None):
        """The answer's JSON value (None for a bare "ok"); raises on an error."""
        answer = self.send(command, timeout)
        if answer == "ok":
            return None
        if answer.startswith("ok "):
            return json.loads(answer[3:])
        raise AutomationError("%s -> %s" % (command, answer))

    def exists(self, name):
        return self.request("exists " + name)

    def visible(self, name):
        return self.request("visible " + name)

    def get(self, name, prop):
        return self.request("get %s %s" % (name, prop))

    def text(self, name):
        return self.request("text " + name)

    def click(self, name):
        self.request("click " + name)

    def type(self, name, text):
        self.request("type %s %s" % (name, text))

    def key(self, sequence):
        self.request("key " + sequence)

    def wait(self, name, prop, value, timeout_ms=10000):
        timeout_ms = min(int(timeout_ms), MAX_WAIT_MS)
        command = "wait %s %s %s %d" % (name, prop, json.dumps(value), timeout_ms)
        self.request(command, timeout=timeout_ms / 1000 + self._timeout)

    def screenshot(self, path):
        self.request("screenshot " + path)

    def go(self, path, data=None):
        self.request("go %s %s" % (path, json.dumps(data)) if data else "go " + path)

    def push(self, path, data=None):
        self.request("push %s %s" % (path, json.dumps(data)) if data else "push " + path)

    def pop(self):
        self.request("pop")

    def route(self):
        return self.request("route")

    def stack(self):
        return self.request("stack")


def connect(path, timeout=30.0, alive=None):
    """Connects once the socket answers; `alive()` returning False gives up early."""
    deadline = time.monotonic() + timeout
    while True:
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.connect(path)
            return Automation(sock)
        except OSError:
            sock.close()
            if time.monotonic() > deadline or (alive is not None and not alive()):
                raise AutomationError("no automation socket at " + path)
            time.sleep(0.1)
