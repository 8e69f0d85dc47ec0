#!/usr/bin/python3
"""A static HTTPS file server on 127.0.0.1 for the updater tests (standard library only).

Serves the files below --root by GET. Beside them:
  /moved/<path>   answers 302 with Location /<path> (a redirect that must not be followed);
  /stall/<...>    accepts the request and never answers (so does any file named "stall-...");
  missing files   answer 404.
Every request's path is appended to <root>/../requests.log. Prints "READY <port>" when it listens.
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time
import urllib.parse

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hospital_peer  # noqa: E402  (its TLS server)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def _record(self, path):
        with self.server.log_lock:
            with open(self.server.log_path, "a", encoding="utf-8") as log:
                log.write(path + "\n")

    def _answer(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        self._record(path)
        if path.startswith("/stall/") or os.path.basename(path).startswith("stall-"):
            while True:
                time.sleep(3600)
        if path.startswith("/moved/"):
            self._answer(302, b"<html>moved</html>", [("Location", path[len("/moved"):])])
            return
        relative = urllib.parse.unquote(path).lstrip("/")
        full = os.path.realpath(os.path.join(self.server.root, relative))
        if not full.startswith(self.server.root + os.sep) or not os.path.isfile(full):
            self._answer(404, b"not found")
            return
        with open(full, "rb") as f:
            body = f.read()
        self._answer(200, body, [("Content-Type", "application/octet-stream")])


class UpdateServer(hospital_peer.TlsServer):
    """The hospital peer's TLS server (handshake per request thread) with this file server's handler."""

    def __init__(self, address, context, root):
        http.server.ThreadingHTTPServer.__init__(self, address, Handler)
        self.context = context
        self.other_context = None
        self.root = os.path.realpath(root)
        self.state_dir = os.path.dirname(self.root)  # no script: always the one certificate
        self.log_path = os.path.join(os.path.dirname(self.root), "requests.log")
        self.log_lock = threading.Lock()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--root", required=True)
    args = parser.parse_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = UpdateServer(("127.0.0.1", 0), context, args.root)
    sys.stdout.write("READY %d\n" % server.server_address[1])
    sys.stdout.flush()
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
