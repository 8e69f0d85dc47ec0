#!/usr/bin/python3
"""A scripted hospital web service on 127.0.0.1 over HTTPS, for the tests.

Every answer is scripted by the test through <dir>/script.json, read again at each request:

  {"routes": [{"method": "GET", "path": "/wsDev/api/TestAuth",
               "status": 200, "body": "[]", "content_type": "application/json",
               "delay_ms": 0, "close": false}]}

The first route whose method ("*" for any) and path (without the query) match answers the
request; "close": true drops the connection without an answer, "delay_ms" waits first;
"epoch_offset_s": N answers the current time in whole seconds since the epoch plus N instead of
"body"; "body_bytes": N answers N bytes of filler ('[' then blanks) instead of "body", announced
in Content-Length unless "announce": false (then the end of the connection ends the body). A
route whose path is "*" matches every path. A request no route matches gets 404 with a small
JSON body.

Faults of the whole service, also in script.json: "certificate": "other" shows the certificate
given with --other-cert (one of another CA) to every new connection instead of the normal one.
A service that is not reachable at all is a stopped peer: --port starts it again on the port it
had.

Every request is appended to <dir>/requests.jsonl before it is answered, one JSON object a line:
method, target, path, query, headers (list of [name, value] in arrival order) and body_b64;
a monitoring item's POST also carries "problems" (see monitoring_item_problems).

A ward (<dir>/ward.json, see _ward_answer) answers the ward lists, medication applications and
tag assignments when no scripted route matches, as a service with state would.

Prints "READY <port>" on stdout once it listens. Python standard library only.
"""

import argparse
import base64
import http.server
import json
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse

_record_lock = threading.Lock()


# ---- monitoring items ("api/MonitoringItem") ----
# The service's view of a monitoring item: every member with its JSON type. Each POST to that
# endpoint is checked and its entry in requests.jsonl gets "problems": a list of texts, empty
# when the item is well formed. The answer stays scripted by the routes like any other.
_BOOL, _INT, _NUMBER, _TEXT = "boolean", "integer", "number", "string"
_USER_INPUT = {"Confirmation": _BOOL, "Repositioning": _BOOL}
_MONITORING_ITEM = {
    "PatientId": _TEXT, "MonitoringDeviceId": _TEXT, "UnixTimestamp": _INT, "NurseId": _TEXT,
    "Location": {"RoomId": _TEXT, "RoomSectionId": _TEXT},
    "BedExit": {"FunctionSetting": _INT, "Alert": _INT, "Call": _INT, "UserInput": _USER_INPUT},
    "Mobility": {"FunctionSetting": _INT, "Alert": _BOOL, "Call": _INT, "UserInput": _USER_INPUT},
    "Measures": {"ControlSignal": _INT, "BedEmptyTimer": _NUMBER, "RelevantMovement": _BOOL,
                 "Displacement": _INT, "Variance": _INT, "LastActivity": _INT, "Position": _INT,
                 "Mass": _INT},
    "System": {"ErrorCodes": [_INT], "ErrorTimer": _INT},
}
# Values the service knows: bed-exit alert 0 or 2, bed-exit function 0 to 2, control signal 0 to 4.
_MONITORING_RANGES = {("BedExit", "Alert"): (0, 2), ("BedExit", "FunctionSetting"): (0, 1, 2),
                      ("Measures", "ControlSignal"): (0, 1, 2, 3, 4)}


def _json_type_problems(value, kind, where):
    if isinstance(kind, dict):
        if not isinstance(value, dict):
            return ["%s: object expected" % where]
        problems = ["%s.%s: missing" % (where, k) for k in kind if k not in value]
        problems += ["%s.%s: unexpected" % (where, k) for k in value if k not in kind]
        for k in kind:
            if k in value:
                problems += _json_type_problems(value[k], kind[k], "%s.%s" % (where, k))
        return problems
    if isinstance(kind, list):
        if not isinstance(value, list):
            return ["%s: array expected" % where]
        return [p for i, v in enumerate(value) for p in _json_type_problems(v, kind[0], "%s[%d]" % (where, i))]
    is_bool = isinstance(value, bool)  # a JSON true is no number
    ok = {_BOOL: is_bool, _INT: isinstance(value, int) and not is_bool,
          _NUMBER: isinstance(value, (int, float)) and not is_bool, _TEXT: isinstance(value, str)}[kind]
    return [] if ok else ["%s: %s expected, got %s" % (where, kind, json.dumps(value))]


def monitoring_item_problems(body):
    try:
        item = json.loads(body.decode("utf-8"))
    except ValueError:
        return ["body is no JSON"]
    problems = _json_type_problems(item, _MONITORING_ITEM, "item")
    for (group, name), allowed in _MONITORING_RANGES.items():
        value = item.get(group, {}).get(name) if isinstance(item.get(group), dict) else None
        if isinstance(value, int) and not isinstance(value, bool) and value not in allowed:
            problems.append("item.%s.%s: %d is none of %s" % (group, name, value, list(allowed)))
    return problems


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "HospitalPeer/1.0"
    sys_version = ""

    def log_message(self, fmt, *args):  # keep the test output clean
        pass

    def _route(self, path):
        try:
            with open(os.path.join(self.server.state_dir, "script.json"), "rb") as f:
                script = json.loads(f.read().decode("utf-8"))
        except (OSError, ValueError):
            script = {}
        for route in script.get("routes", []):
            method = route.get("method", "*")
            if method not in ("*", self.command):
                continue
            if route.get("path") not in ("*", path):
                continue
            return route
        return _registration_answer(self, path) or _ward_answer(self, path) or {
            "status": 404, "body": '{"Message":"No route"}', "content_type": "application/json"}

    def _record(self, path, query, body):
        entry = {
            "method": self.command,
            "target": self.path,
            "path": path,
            "query": query,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body_b64": base64.b64encode(body).decode("ascii"),
        }
        if self.command == "POST" and path.endswith("/api/MonitoringItem"):
            entry["problems"] = monitoring_item_problems(body)
        line = json.dumps(entry) + "\n"
        with _record_lock:
            with open(os.path.join(self.server.state_dir, "requests.jsonl"), "a", encoding="utf-8") as f:
                f.write(line)
                f.flush()

    def _handle(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        self.request_body = body
        split = urllib.parse.urlsplit(self.path)
        self._record(split.path, split.query, body)
        route = self._route(split.path)
        delay = route.get("delay_ms", 0)
        if delay:
            time.sleep(delay / 1000.0)
        if route.get("close"):
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        if "body_bytes" in route:
            self._send_filler(route)
            return
        if "epoch_offset_s" in route:
            payload = str(int(time.time() + float(route["epoch_offset_s"]))).encode("ascii")
        else:
            payload = route.get("body", "").encode("utf-8")
        try:
            self.send_response(int(route.get("status", 200)))
            if payload:
                self.send_header("Content-Type", route.get("content_type", "application/json"))
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)
            self.wfile.flush()
        except OSError:
            pass  # the client gave up (time-out test)

    def _send_filler(self, route):
        """A body of route["body_bytes"] bytes, written in blocks until the client stops reading."""
        size = int(route["body_bytes"])
        block = b"[" + b" " * 65535
        try:
            self.send_response(int(route.get("status", 200)))
            self.send_header("Content-Type", route.get("content_type", "application/json"))
            if route.get("announce", True):
                self.send_header("Content-Length", str(size))
            self.end_headers()
            sent = 0
            while sent < size:
                chunk = block[:min(len(block), size - sent)]
                self.wfile.write(chunk)
                sent += len(chunk)
                block = b" " * 65536
            self.wfile.flush()
        except OSError:
            pass  # the client aborted the answer
        self.close_connection = True

    do_GET = _handle
    do_POST = _handle
    do_PUT = _handle
    do_DELETE = _handle


# ---- Device registration: pairing, token and authentication test ----------------------------
# Answers the registration endpoints when no scripted route matches, as a service with state
# would, from <dir>/registration.json:
#   {"base": "/wsDev/", "pass_code": "...", "device_id": "...", "device_name": "...",
#    "device_password": "...", "expires_in": 86400, "epoch": 0, "guarded": ["/wsDev/api/..."]}
# Pairing hands out the identity for the right "passphrase"; "Token" issues a new token for the
# password grant with that identity; "api/TestAuth" and every "guarded" path accept only a token
# issued under the current "epoch" (raising the epoch revokes all tokens issued before).

_issued_lock = threading.Lock()
_issued_tokens = set()


def _json_answer(status, obj):
    return {"status": status, "body": json.dumps(obj), "content_type": "application/json"}


def _state_file(handler, name):
    """The JSON document of <dir>/<name>; None when it is missing or damaged."""
    try:
        with open(os.path.join(handler.server.state_dir, name), "rb") as f:
            return json.loads(f.read().decode("utf-8"))
    except (OSError, ValueError):
        return None


def _registration_answer(handler, path):
    reg = _state_file(handler, "registration.json")
    if reg is None:
        return None
    base = reg.get("base", "/wsDev/")
    epoch = int(reg.get("epoch", 0))
    bearer = handler.headers.get("Authorization", "")
    with _issued_lock:
        authorized = bearer.startswith("Bearer ") and bearer[7:] in _issued_tokens \
            and bearer[7:].startswith("tok-%d-" % epoch)
    if path == base + "api/Device/Pairing" and handler.command == "GET":
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(handler.path).query, keep_blank_values=True)
        if list(query) != ["passphrase"] or query["passphrase"] != [reg.get("pass_code")]:
            return _json_answer(400, {"Message": "Unknown pass code"})
        return _json_answer(200, {"DeviceId": reg.get("device_id"), "DeviceName": reg.get("device_name"),
                                  "DevicePassword": reg.get("device_password")})
    if path == base + "Token" and handler.command == "POST":
        try:
            form = urllib.parse.parse_qsl(handler.request_body.decode("utf-8"), keep_blank_values=True,
                                          strict_parsing=True)
        except (UnicodeDecodeError, ValueError):
            form = []
        if dict(form) != {"grant_type": "password", "username": reg.get("device_name"),
                          "password": reg.get("device_password")}:
            return _json_answer(400, {"error": "invalid_grant"})
        with _issued_lock:
            token = "tok-%d-%d" % (epoch, len(_issued_tokens) + 1)
            _issued_tokens.add(token)
        return _json_answer(200, {"access_token": token, "token_type": "bearer",
                                  "expires_in": int(reg.get("expires_in", 86400))})
    if path == base + "api/TestAuth" or path in reg.get("guarded", []):
        if not authorized:
            return _json_answer(401, {"Message": "Authorization has been denied for this request."})
        return _json_answer(200, {"Message": "Authorized"} if path == base + "api/TestAuth" else [])
    return None


# ---- The ward: lists, medication applications and tag assignments ----------------------------
# Answers below the base from <dir>/ward.json when no scripted route matches:
#   {"base": "/wsDev/",
#    "departments": [{"Id": "...", "Name": "..."}],
#    "rooms": [{"Id": "...", "RoomNumber": "...", "AssignedTag": "...", "DepartmentId": "...",
#               "Sections": [{"Id": "...", "Name": "..."}]}],
#    "patients": [{"Id": "...", "Lastname": "...", "Firstname": "...", "RoomNumber": "...",
#                  "BedNumber": "..."}],
#    "staff": [{"Id": "...", "Firstname": "...", "Lastname": "...", "AssignedTag": "...",
#               "JobTitle": "nurse"}],
#    "medications": [{"GuidId": "...", "Name": "..."}]}
# GET "api/Department", "api/Room" (all, or those of "?departmentId="), "api/Room/<id>/Section"
# (an unknown room has none), "api/Patient?RoomNumber=" ({"Patients": [...]} of that room),
# "api/Staff?jobTitle=" (those of that title, case ignored) and "api/Medication". POST
# "api/Medication/apply" takes {"UserId", "PatientId", "MedicationId", "UnixTimestamp"} and answers
# the medication list (400 for a medication it does not know); "api/Room/AssignTag"
# ({"RoomId", "AssignedTag"}) and "api/Staff/AssignTag" ({"PersonId", "AssignedTag"}) give the
# room or person that tag from then on (400 for one it does not know).

_assigned_lock = threading.Lock()
_assigned_tags = {}  # ("room" | "staff", id) -> tag


def _with_tag(kind, entry, fields):
    item = {k: entry.get(k, "") for k in fields}
    with _assigned_lock:
        item["AssignedTag"] = _assigned_tags.get((kind, entry.get("Id")), entry.get("AssignedTag", ""))
    return item


def _ward_answer(handler, path):
    ward = _state_file(handler, "ward.json")
    if not isinstance(ward, dict):
        return None
    base = ward.get("base", "/wsDev/")
    if not path.startswith(base + "api/"):
        return None
    route = path[len(base) + len("api/"):]
    query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(handler.path).query, keep_blank_values=True))
    rooms = ward.get("rooms", [])
    medications = [{"GuidId": m.get("GuidId", ""), "Name": m.get("Name", "")} for m in ward.get("medications", [])]
    if handler.command == "GET":
        if route == "Department":
            return _json_answer(200, [{"Id": d.get("Id", ""), "Name": d.get("Name", "")}
                                      for d in ward.get("departments", [])])
        if route == "Room":
            department = query.get("departmentId")
            return _json_answer(200, [_with_tag("room", r, ("Id", "RoomNumber")) for r in rooms
                                      if department is None or r.get("DepartmentId") == department])
        parts = route.split("/")
        if len(parts) == 3 and parts[0] == "Room" and parts[2] == "Section":
            sections = [r.get("Sections", []) for r in rooms if r.get("Id") == parts[1]]
            return _json_answer(200, sections[0] if sections else [])
        if route == "Patient":
            number = query.get("RoomNumber", "")
            fields = ("Id", "Lastname", "Firstname", "RoomNumber", "BedNumber")
            return _json_answer(200, {"Patients": [{k: p.get(k, "") for k in fields}
                                                   for p in ward.get("patients", [])
                                                   if p.get("RoomNumber") == number]})
        if route == "Staff":
            title = query.get("jobTitle", "").lower()
            return _json_answer(200, [_with_tag("staff", p, ("Id", "Firstname", "Lastname"))
                                      for p in ward.get("staff", []) if p.get("JobTitle", "").lower() == title])
        if route == "Medication":
            return _json_answer(200, medications)
        return None
    if handler.command != "POST":
        return None
    try:
        body = json.loads(handler.request_body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        body = None
    if not isinstance(body, dict):
        return _json_answer(400, {"Message": "JSON object expected"})
    if route == "Medication/apply":
        if body.get("MedicationId") not in [m["GuidId"] for m in medications]:
            return _json_answer(400, {"Message": "Unknown medication"})
        return _json_answer(200, medications)
    for kind, key, known in (("room", "RoomId", rooms), ("staff", "PersonId", ward.get("staff", []))):
        if route == ("Room" if kind == "room" else "Staff") + "/AssignTag":
            if body.get(key) not in [entry.get("Id") for entry in known]:
                return _json_answer(400, {"Message": "Unknown " + kind})
            tag = body.get("AssignedTag", "")
            with _assigned_lock:
                _assigned_tags[(kind, body.get(key))] = tag
            return _json_answer(200, {"Id": body.get(key), "AssignedTag": tag})
    return None


class TlsServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, context, state_dir, other_context=None):
        super().__init__(address, Handler)
        self.context = context
        self.other_context = other_context
        self.state_dir = state_dir

    def _context_now(self):
        try:
            with open(os.path.join(self.state_dir, "script.json"), "rb") as f:
                script = json.loads(f.read().decode("utf-8"))
        except (OSError, ValueError):
            script = {}
        if script.get("certificate") == "other" and self.other_context is not None:
            return self.other_context
        return self.context

    def finish_request(self, request, client_address):
        # The handshake runs in the request's own thread; a client that refuses our
        # certificate only ends its own connection.
        try:
            conn = self._context_now().wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            self.RequestHandlerClass(conn, client_address, self)
        except (ssl.SSLError, OSError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--other-cert")
    parser.add_argument("--other-key")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    other = None
    if args.other_cert and args.other_key:
        other = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        other.load_cert_chain(args.other_cert, args.other_key)
    server = TlsServer(("127.0.0.1", args.port), context, args.dir, other)
    sys.stdout.write("READY %d\n" % server.server_address[1])
    sys.stdout.flush()
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
