#!/usr/bin/python3
"""A TLS front for a WebDAV share with switchable faults (standard library only).

Listens with TLS on --address:--port and passes every HTTP/1.1 request on to the share at
127.0.0.1:--upstream (plain HTTP), one request per connection on both sides (every answer
carries "Connection: close"). Before each request it reads the rules file (--rules, a JSON list;
a missing or empty file means no faults); the first rule whose "method" equals the request's
method and whose "suffix" ends the request path applies:

  {"action": "refuse"}                     answer 403, the share sees nothing
  {"action": "cut", "after": N}            pass the head and N bytes of the body on, then close
                                           both connections
  {"action": "hold", "after": N}           pass the head and N bytes of the body on, then wait
                                           until the rule is gone from the file (or 120 s), and
                                           go on with the rest
  {"action": "stall", "after": N, "seconds": S, "then": "rest" | "reset"}
                                           answer as the share does, but stop after N bytes of
                                           the answer's body for S seconds (without "seconds":
                                           until the rule is gone from the file, or 120 s), then
                                           send the rest, or reset the connection

Each fault is written to the events file (--events) as "<action> <method> <path>" when it
happens, and so are its ends: "release" (a hold let go), "gone" (the client left during a hold),
"resume" and "reset" (a stall's end). An unreachable share is answered with 502. Prints
"READY <port>" when it listens (--port 0 takes any free port).
"""
import argparse
import json
import os
import socket
import ssl
import struct
import sys
import threading
import time

sys.dont_write_bytecode = True


def read_rules(path):
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError:
        return []
    if not text.strip():
        return []
    try:
        rules = json.loads(text)
    except ValueError:
        return []
    return rules if isinstance(rules, list) else []


class Connection:
    """Buffered reads from one socket."""

    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

    def fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise EOFError()
        self.buffer += data

    def read_head(self):
        while b"\r\n\r\n" not in self.buffer:
            if len(self.buffer) > 65536:
                raise ValueError("head too long")
            self.fill()
        end = self.buffer.index(b"\r\n\r\n") + 4
        head, self.buffer = self.buffer[:end], self.buffer[end:]
        return head

    def read_some(self, limit):
        if not self.buffer:
            self.fill()
        data, self.buffer = self.buffer[:limit], self.buffer[limit:]
        return data

    def read_line(self):
        while b"\r\n" not in self.buffer:
            self.fill()
        end = self.buffer.index(b"\r\n") + 2
        line, self.buffer = self.buffer[:end], self.buffer[end:]
        return line


def parse_head(head):
    lines = head.decode("latin-1").split("\r\n")
    first = lines[0].split(" ")
    headers = []
    for line in lines[1:]:
        if not line:
            continue
        name, _, value = line.partition(":")
        headers.append((name.strip(), value.strip()))
    return first, headers


def header(headers, name):
    for key, value in headers:
        if key.lower() == name.lower():
            return value
    return None


def closing_head(first, headers):
    """The head again, with "Connection: close" in place of the sender's connection headers."""
    kept = [(k, v) for k, v in headers if k.lower() not in ("connection", "keep-alive")]
    kept.append(("Connection", "close"))
    text = " ".join(first) + "\r\n" + "".join("%s: %s\r\n" % kv for kv in kept) + "\r\n"
    return text.encode("latin-1")


def body_pieces(conn, headers):
    """The body as it arrives (raw bytes, chunk framing included), piece by piece."""
    length = header(headers, "Content-Length")
    if length is not None:
        left = int(length)
        while left > 0:
            piece = conn.read_some(min(left, 65536))
            left -= len(piece)
            yield piece
        return
    if (header(headers, "Transfer-Encoding") or "").lower() == "chunked":
        while True:
            line = conn.read_line()
            yield line
            size = int(line.split(b";")[0].strip(), 16)
            if size == 0:
                while True:
                    trailer = conn.read_line()
                    yield trailer
                    if trailer == b"\r\n":
                        return
            left = size + 2
            while left > 0:
                piece = conn.read_some(min(left, 65536))
                left -= len(piece)
                yield piece


class Front:
    def __init__(self, args):
        self.args = args
        self.events_lock = threading.Lock()

    def event(self, text):
        with self.events_lock:
            with open(self.args.events, "a", encoding="utf-8") as f:
                f.write(text + "\n")

    def rule_for(self, method, path):
        for index, rule in enumerate(read_rules(self.args.rules)):
            if rule.get("method") == method and path.endswith(rule.get("suffix", "")):
                return index, rule
        return None, None

    def rule_still_there(self, rule):
        return rule in read_rules(self.args.rules)

    @staticmethod
    def answer(client, status, reason):
        client.sendall(("HTTP/1.1 %d %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n" % (status, reason)).encode())

    @staticmethod
    def reset(sock):
        try:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
        sock.close()

    def serve(self, client):
        try:
            self.exchange(client)
        except (OSError, EOFError, ValueError, ssl.SSLError):
            pass
        finally:
            try:
                client.close()
            except OSError:
                pass

    def exchange(self, client):
        down = Connection(client)
        head = down.read_head()
        first, headers = parse_head(head)
        method, path = first[0], first[1]
        _, rule = self.rule_for(method, path)
        action = rule.get("action") if rule else None
        label = "%s %s" % (method, path)

        if action == "refuse":
            for _ in body_pieces(down, headers):
                pass
            self.event("refuse " + label)
            self.answer(client, 403, "Forbidden")
            return

        try:
            upstream = socket.create_connection(("127.0.0.1", self.args.upstream), timeout=10)
        except OSError:
            for _ in body_pieces(down, headers):
                pass
            self.answer(client, 502, "Bad Gateway")
            return
        upstream.settimeout(None)
        try:
            upstream.sendall(closing_head(first, headers))
            limit = int(rule.get("after", 0)) if action in ("cut", "hold") else None
            sent = 0
            for piece in body_pieces(down, headers):
                if limit is not None and sent + len(piece) >= limit:
                    upstream.sendall(piece[: limit - sent])
                    piece = piece[limit - sent:]
                    sent = limit
                    limit = None
                    if action == "cut":
                        self.event("cut " + label)
                        self.reset(client)
                        return
                    self.event("hold " + label)
                    if not self.hold(down, rule):
                        self.event("gone " + label)
                        return
                    self.event("release " + label)
                upstream.sendall(piece)
                sent += len(piece)
            self.relay_answer(Connection(upstream), client, rule if action == "stall" else None, label)
        finally:
            upstream.close()

    def hold(self, down, rule):
        """Waits while the rule is in force; false when the client went away meanwhile."""
        deadline = time.monotonic() + 120
        down.sock.settimeout(0.05)
        try:
            while self.rule_still_there(rule) and time.monotonic() < deadline:
                try:
                    down.fill()
                except (socket.timeout, ssl.SSLWantReadError):
                    pass
                except (EOFError, OSError):
                    return False
        finally:
            down.sock.settimeout(None)
        return True

    def relay_answer(self, up, client, stall, label):
        first, headers = parse_head(up.read_head())
        client.sendall(closing_head(first, headers))
        limit = int(stall.get("after", 0)) if stall else None
        sent = 0
        while True:
            try:
                piece = up.read_some(65536)
            except EOFError:
                return
            if limit is not None and sent + len(piece) >= limit:
                client.sendall(piece[: limit - sent])
                piece = piece[limit - sent:]
                sent = limit
                limit = None
                self.event("stall " + label)
                if "seconds" in stall:
                    time.sleep(float(stall["seconds"]))
                else:
                    deadline = time.monotonic() + 120
                    while self.rule_still_there(stall) and time.monotonic() < deadline:
                        time.sleep(0.05)
                if stall.get("then") == "reset":
                    self.event("reset " + label)
                    self.reset(client)
                    return
                self.event("resume " + label)
            client.sendall(piece)
            sent += len(piece)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--upstream", type=int, required=True)
    parser.add_argument("--rules", required=True)
    parser.add_argument("--events", required=True)
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.address, args.port))
    listener.listen(64)
    front = Front(args)
    # The port it bound (any free one for --port 0), for the fixture that started it.
    print("READY %d" % listener.getsockname()[1], flush=True)

    def handshake_and_serve(raw):
        try:
            raw.settimeout(30)
            client = context.wrap_socket(raw, server_side=True)
            client.settimeout(None)
        except (OSError, ssl.SSLError):
            raw.close()
            return
        front.serve(client)

    while True:
        raw, _ = listener.accept()
        threading.Thread(target=handshake_and_serve, args=(raw,), daemon=True).start()


if __name__ == "__main__":
    main()
