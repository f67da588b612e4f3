#!/usr/bin/env python3
"""Loopback stand-in for the platform's account and telemetry endpoints, used by the platform
client tests. Binds a free port on 127.0.0.1 and writes it to <dir>/port; every request is
appended to <dir>/requests.log (path, query, content type, encoding, body in hex, tab-separated)
before the reply is sent; <dir>/mode.json, read per request, changes how replies look."""
import argparse
import json
import os
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

ACCOUNTS = {"zy": "secret", "player@example.com": "pa ss&word"}
PLAIN_CODE = "4711"

lock = threading.Lock()
state = {"next": 1, "codes": {}, "tokens": {}}


def next_id():
    with lock:
        n = state["next"]
        state["next"] += 1
        return n


def unhex(value):
    try:
        return bytes.fromhex(value).decode("utf-8")
    except ValueError:
        return None


def account_of(form):
    email = unhex(form.get("email", ""))
    password = unhex(form.get("password", ""))
    if email is None:
        return None
    for name, secret in ACCOUNTS.items():
        if name.lower() == email.lower() and secret == password:
            return name
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def mode(self):
        try:
            with open(os.path.join(self.server.folder, "mode.json")) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def record(self, parts, body):
        line = "\t".join([parts.path, parts.query, self.headers.get("Content-Type", "-"),
                          self.headers.get("Content-Encoding", "-"), body.hex()])
        with lock:
            with open(os.path.join(self.server.folder, "requests.log"), "a") as f:
                f.write(line + "\n")

    def reply(self, status, payload, mode):
        data = json.dumps(payload, separators=(",", ":")).encode()
        self.send_response(status)
        self.send_header("Content-Type", mode.get("contentType", "application/json"))
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if mode.get("chunked"):
            for i in range(0, len(data), 7):
                self.wfile.write(data[i:i + 7])
                self.wfile.flush()
                time.sleep(0.02)
        else:
            self.wfile.write(data)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        parts = urlsplit(self.path)
        self.record(parts, body)
        mode = self.mode()
        # Holds the reply until the test clears "hold" from the mode, so a transfer is known to
        # be in flight for as long as the test needs; a safety limit keeps a lost test from
        # holding the server forever.
        for _ in range(6000):
            if not mode.get("hold"):
                break
            time.sleep(0.01)
            mode = self.mode()
        if mode.get("hang"):
            time.sleep(60)
            return
        if mode.get("close"):
            self.close_connection = True
            return
        form = {k: v[0] for k, v in parse_qs(body.decode("latin-1"), keep_blank_values=True).items()}
        path = parts.path
        if path == "/2.0/telemetry":
            self.reply(200, {}, mode)
        elif path == "/2.0/user/auth":
            name = account_of(form)
            if name is None:
                self.reply(401, {"errorCode": 265, "message": "invalid credentials"}, mode)
                return
            enc = "E%d" % next_id()
            with lock:
                state["codes"][enc] = name
            payload = {"encCode": enc}
            if mode.get("dbgPlainCode"):
                payload["dbgPlainCode"] = PLAIN_CODE
            self.reply(200, payload, mode)
        elif path == "/2.0/user/verify":
            with lock:
                name = state["codes"].get(form.get("encCode"))
            if name is None or form.get("plainCode") != PLAIN_CODE:
                self.reply(400, {"errorCode": 265, "message": "wrong code"}, mode)
                return
            token = "MT%d/+" % next_id()
            with lock:
                state["tokens"][token] = (name, form.get("machineId"))
            self.reply(200, {"machineToken": token}, mode)
        elif path == "/2.0/user/login":
            name = account_of(form)
            if name is None:
                self.reply(401, {"errorCode": 265, "message": "invalid credentials"}, mode)
                return
            with lock:
                known = state["tokens"].get(form.get("machineToken"))
            if known != (name, form.get("machineId")):
                self.reply(403, {"errorCode": 300, "message": "unknown device"}, mode)
                return
            token = "AT%d" % next_id()
            payload = {"authToken": token, "registeredName": "Zed"}
            if mode.get("nested"):
                payload = {"outer": {"authToken": "NESTED"}, "list": [{"authToken": "INARRAY"}],
                           "authToken": token, "registeredName": "Zed"}
            self.reply(200, payload, mode)
        else:
            self.reply(404, {"errorCode": 404, "message": "no such endpoint"}, mode)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.folder = args.dir
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    port_file = os.path.join(args.dir, "port")
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
