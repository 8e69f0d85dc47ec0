#!/usr/bin/python3
"""Simulator of the bed's two load-cell boards on the master side of a pseudo-terminal.

Written from the frame description alone: frame = 55, destination, source, function code,
payload length n, n payload bytes, CRC-16/CCITT-FALSE over header and payload (low byte
first). Board 0 answers destination 1, board 1 destination 2. Requests: X (version, answer V
with 10 bytes), I (identity, answer F with 12 bytes), S (stop, answer A), M (start with a
u16 measuring interval in ms, answer A), G (sample, answer D with 14 bytes: data id u16 and
four signed 24-bit channels). A started board advances its data id once per interval.

Usage:  bedboard_sim.py [--link PATH] [--trace] [--no-control] [--patient [PLAN]]

Scripted patient (--patient, or the control command "patient run"): the boards' values follow a
patient who repeats, phase by phase, an empty bed, lying down, moving, lying still and leaving.
PLAN lists the phases with their seconds, "empty=60,liedown=4,settle=30,move=20,still=100,leave=4"
by default; the bed frame gives every channel a steady load, the patient adds PATIENT_LOAD counts
spread over the eight cells so that their centre of mass along the bed is the patient's position
(board 0's cells on the positive side, levers 40, 325, 325, 40; board 1's -40, -325, -325, -40).
While moving the position swings around a line from -30 to +30; lying still it stays put.
Prints "SLAVE <path>" (the path to open: the link when given, else the pty slave), then reads
control commands, one per line, from standard input and answers each with "OK ..." or "ERR ...":
  values B V1 V2 V3 V4        channel values of board B (signed 24-bit)
  fault B KIND [F] [COUNT] [MS]
        KIND: silence short long badcrc wrongfunc late trickle; F: request letter or * (all);
        COUNT: number of answers it affects, -1 forever (default); MS: delay of late answers,
        or the gap between the bytes of a trickled answer
  absent B                    board B never answers
  damage EVERY KIND [B]       damage one poll cycle in EVERY (a cycle starts with board 0's G
                              request): one board's answer to G in that cycle, board B or, with
                              B left out, board 0 and board 1 in turn. KIND: badcrc (CRC wrong),
                              short (cut after 10 bytes), oversized (a good frame with 50 bytes
                              more payload), garbage (junk, with false frame starts, before the
                              good answer), mixed (the four in turn)
  damage off                  no more damaged cycles
  clear                       no faults (damage included)
  unplug / replug             close the pseudo-terminal / open a new one (the link follows)
  patient run|off|PHASE       run the plan repeating, stop it (values rule again), or hold one
                              phase: empty, liedown, settle, move, still, leave (a held phase
                              ends in its last state: lying down stays in bed, leaving stays out)
  trace on|off                print "RX <hex>" for every valid request
  counts                      print "COUNTS" with the number of valid requests per board and code,
                              and, once damage was switched on, "damaged=N", the cycles damaged
  quit
With --no-control (running by hand) standard input is not read; stop it with Ctrl-C.
"""

import math
import os
import random
import select
import signal
import sys
import time
import tty


def crc16_ccitt_false(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            if crc & 0x8000:
                crc = ((crc << 1) ^ 0x1021) & 0xFFFF
            else:
                crc = (crc << 1) & 0xFFFF
    return crc


def build_frame(dest, src, code, payload=b""):
    body = bytes([0x55, dest, src, ord(code), len(payload)]) + bytes(payload)
    crc = crc16_ccitt_false(body)
    return body + bytes([crc & 0xFF, crc >> 8])


def int24_le(value):
    return (value & 0xFFFFFF).to_bytes(3, "little")


DAMAGE_KINDS = ("badcrc", "short", "oversized", "garbage")


def damage_answer(kind, good, dest, code, body):
    """The bytes sent instead of the good answer frame `good`."""
    if kind == "badcrc":
        return good[:-2] + bytes([good[-2] ^ 0x5A, good[-1]])
    if kind == "short":
        return good[:10]
    if kind == "oversized":
        return build_frame(0, dest, code, body + bytes(random.randrange(256) for _ in range(50)))
    # garbage: random bytes with sync bytes in them, a frame start for the host that its CRC
    # will refute, and one that announces 255 payload bytes, then the good answer.
    junk = bytes(random.choice((0x55, random.randrange(256))) for _ in range(random.randint(1, 12)))
    false_start = bytes([0x55, 0, dest, ord(code), len(body)]) + bytes(random.randrange(256) for _ in range(4))
    long_start = bytes([0x55, 0, dest, ord(code), 255, 1, 2, 3])
    return junk + false_start + long_start + good


def now_ms():
    return time.monotonic() * 1000.0


# ---- scripted patient ----
BED_FRAME = [[8200, 7400, 7900, 7100], [8000, 7600, 7700, 7300]]  # empty-bed counts per cell, below the occupancy threshold
PATIENT_LOAD = 160000     # counts the patient adds over all eight cells
NOISE = 40                # +- counts of noise per cell and answer
START_POSITION = -30.0    # where the patient lies down
END_POSITION = 30.0       # where a movement takes the patient
SWING = 25.0              # amplitude of the position swing while moving
SWING_PERIOD_S = 1.3
DEFAULT_PLAN = "empty=60,liedown=4,settle=30,move=20,still=100,leave=4"
PHASES = ("empty", "liedown", "settle", "move", "still", "leave")


def parse_plan(text):
    plan = []
    for part in text.split(","):
        name, _, seconds = part.partition("=")
        if name not in PHASES or float(seconds) <= 0:
            raise ValueError(part)
        plan.append((name, float(seconds)))
    if not plan:
        raise ValueError(text)
    return plan


def cell_values(load, position):
    """Eight cell loads whose sum is `load` and whose centre of mass is `position`.

    The inner cells (lever +-40) carry 10 % each, which leaves the centre unchanged; the outer
    cells (lever +-325) carry 60 % together, split between the two ends by the position."""
    f = min(1.0, max(0.0, (position / 195.0 + 1.0) / 2.0))
    inner = 0.1 * load
    plus = 0.3 * load * f
    minus = 0.3 * load * (1.0 - f)
    return [[inner, plus, plus, inner], [inner, minus, minus, inner]]


class Patient:
    def __init__(self, plan):
        self.plan = plan
        self.hold = None
        self.start = now_ms()

    def run(self, plan=None):
        if plan:
            self.plan = plan
        self.hold = None
        self.start = now_ms()

    def hold_phase(self, name):
        self.hold = name
        self.start = now_ms()

    def phase(self):
        """(phase name, seconds into it, its length)."""
        t = (now_ms() - self.start) / 1000.0
        if self.hold:
            length = dict(self.plan).get(self.hold, 4.0)
            return self.hold, min(t, length) if self.hold in ("liedown", "leave") else t, length
        total = sum(seconds for _, seconds in self.plan)
        t = math.fmod(t, total)
        for name, seconds in self.plan:
            if t < seconds:
                return name, t, seconds
            t -= seconds
        name, seconds = self.plan[-1]
        return name, seconds, seconds

    def load_and_position(self):
        name, t, length = self.phase()
        if name == "empty":
            return 0.0, START_POSITION
        if name == "liedown":
            return PATIENT_LOAD * min(1.0, t / length), START_POSITION
        if name == "leave":
            return PATIENT_LOAD * max(0.0, 1.0 - t / length), END_POSITION
        if name == "move":
            along = min(1.0, t / length)
            swing = SWING * math.sin(2.0 * math.pi * t / SWING_PERIOD_S)
            return PATIENT_LOAD, START_POSITION + (END_POSITION - START_POSITION) * along + swing
        if name == "settle":
            return PATIENT_LOAD, START_POSITION
        return PATIENT_LOAD, END_POSITION  # still

    def values(self, board):
        load, position = self.load_and_position()
        cells = cell_values(load, position)[board]
        return [int(BED_FRAME[board][i] + cells[i] + random.randint(-NOISE, NOISE)) for i in range(4)]


class Board:
    def __init__(self, number):
        self.number = number
        self.values = [1000 * (number + 1) + i for i in range(1, 5)]
        self.measuring = False
        self.interval = 50
        self.start = 0.0
        self.base_id = 0
        self.version = (3 + number, 7, 2)
        self.low_id = 0x1000 + number
        self.patient = None

    def data_id(self):
        if not self.measuring or self.interval <= 0:
            return self.base_id & 0xFFFF
        ticks = int((now_ms() - self.start) // self.interval)
        return (self.base_id + ticks) & 0xFFFF

    def answer(self, code, payload):
        """Returns (answer code, answer payload) for a request, or None for unknown codes."""
        if code == "X":
            sw, mod, hw = self.version
            return "V", sw.to_bytes(2, "little") + mod.to_bytes(2, "little") + b"\xAA\xBB\xCC\xDD" + hw.to_bytes(2, "little")
        if code == "I":
            return "F", self.low_id.to_bytes(4, "little") + bytes(range(0x11, 0x19))
        if code == "S":
            self.base_id = self.data_id()
            self.measuring = False
            return "A", b""
        if code == "M":
            if len(payload) >= 2:
                self.interval = payload[0] | (payload[1] << 8)
            self.base_id = self.data_id()
            self.start = now_ms()
            self.measuring = True
            return "A", b""
        if code == "G":
            body = self.data_id().to_bytes(2, "little")
            values = self.patient.values(self.number) if self.patient else self.values
            for v in values:
                body += int24_le(v)
            return "D", body
        return None


class Simulator:
    def __init__(self, link, trace, patient=None):
        self.link = link
        self.trace = trace
        self.boards = [Board(0), Board(1)]
        self.patient = patient
        self.set_patient(patient)
        self.faults = []  # dicts: board, kind, func, count, ms
        self.damage = None  # dict: every, kind, board (None: in turn)
        self.damage_due = None  # (board, kind) of the running cycle
        self.cycles = 0
        self.damaged = 0
        self.counts = {}
        self.master = None
        self.own_slave = None
        self.slave_path = None
        self.rx = b""
        self.pending = []  # (due ms, bytes)
        self.plug()

    # ---- pseudo-terminal ----
    def plug(self):
        self.master, self.own_slave = os.openpty()
        tty.setraw(self.own_slave)
        self.slave_path = os.ttyname(self.own_slave)
        self.rx = b""
        self.pending = []
        if self.link:
            tmp = self.link + ".new"
            try:
                os.unlink(tmp)
            except FileNotFoundError:
                pass
            os.symlink(self.slave_path, tmp)
            os.replace(tmp, self.link)

    def unplug(self):
        if self.link:
            try:
                os.unlink(self.link)
            except FileNotFoundError:
                pass
        for fd in (self.master, self.own_slave):
            if fd is not None:
                os.close(fd)
        self.master = None
        self.own_slave = None
        self.pending = []
        self.rx = b""

    def path(self):
        return self.link if self.link else self.slave_path

    def set_patient(self, patient):
        self.patient = patient
        for board in self.boards:
            board.patient = patient

    # ---- faults ----
    def take_fault(self, board, code):
        for f in self.faults:
            if f["board"] == board and f["func"] in ("*", code) and f["count"] != 0:
                if f["count"] > 0:
                    f["count"] -= 1
                return f
        return None

    def take_damage(self, board_no):
        """The damage kind for this answer to G, or None; board 0's request starts a cycle."""
        if board_no == 0:
            self.damage_due = None
            self.cycles += 1
            d = self.damage
            if d and self.cycles % d["every"] == 0:
                board = d["board"] if d["board"] is not None else self.damaged % 2
                kind = d["kind"]
                if kind == "mixed":
                    kind = DAMAGE_KINDS[self.damaged % len(DAMAGE_KINDS)]
                self.damage_due = (board, kind)
                self.damaged += 1
        if self.damage_due and self.damage_due[0] == board_no:
            kind = self.damage_due[1]
            self.damage_due = None
            return kind
        return None

    def send(self, data, delay_ms=0.0, gap_ms=0.0):
        t = now_ms() + delay_ms
        if gap_ms > 0:
            for i, b in enumerate(data):
                self.pending.append((t + i * gap_ms, bytes([b])))
        else:
            self.pending.append((t, data))
        self.pending.sort(key=lambda p: p[0])

    def handle_request(self, frame):
        dest, code, payload = frame[1], chr(frame[3]), frame[5:-2]
        if self.trace:
            emit("RX " + frame.hex())
        board_no = dest - 1
        if board_no not in (0, 1):
            return
        key = "b%d%s" % (board_no, code)
        self.counts[key] = self.counts.get(key, 0) + 1
        board = self.boards[board_no]
        result = board.answer(code, payload)
        if result is None:
            return
        answer_code, body = result
        if code == "G":
            damage = self.take_damage(board_no)
            if damage:
                self.send(damage_answer(damage, build_frame(0, dest, answer_code, body), dest, answer_code, body))
                return
        fault = self.take_fault(board_no, code)
        kind = fault["kind"] if fault else None
        if kind == "silence":
            return
        if kind == "wrongfunc":
            answer_code = "D" if answer_code == "A" else "A"
        out = build_frame(0, dest, answer_code, body)
        if kind == "short":
            out = out[:-1]
        elif kind == "long":
            out = out + b"\x00"
        elif kind == "badcrc":
            out = out[:-2] + bytes([out[-2] ^ 0xFF, out[-1]])
        if kind == "late":
            self.send(out, delay_ms=fault["ms"])
        elif kind == "trickle":
            self.send(out, gap_ms=fault["ms"])
        else:
            self.send(out)

    def feed(self, data):
        """Cuts requests out of the received bytes; garbage and bad frames are skipped."""
        self.rx += data
        while True:
            start = self.rx.find(b"\x55")
            if start < 0:
                self.rx = b""
                return
            self.rx = self.rx[start:]
            if len(self.rx) < 5:
                return
            total = 7 + self.rx[4]
            if len(self.rx) < total:
                return
            frame = self.rx[:total]
            crc = frame[-2] | (frame[-1] << 8)
            if crc16_ccitt_false(frame[:-2]) == crc:
                self.rx = self.rx[total:]
                self.handle_request(frame)
            else:
                self.rx = self.rx[1:]

    # ---- control ----
    def command(self, line):
        words = line.split()
        if not words:
            return True
        cmd = words[0]
        try:
            if cmd == "values":
                b = int(words[1])
                self.boards[b].values = [int(w) for w in words[2:6]]
            elif cmd == "fault":
                b, kind = int(words[1]), words[2]
                if kind not in ("silence", "short", "long", "badcrc", "wrongfunc", "late", "trickle"):
                    raise ValueError(kind)
                func = words[3] if len(words) > 3 else "*"
                count = int(words[4]) if len(words) > 4 else -1
                ms = float(words[5]) if len(words) > 5 else 1500.0
                self.faults.append({"board": b, "kind": kind, "func": func, "count": count, "ms": ms})
            elif cmd == "damage":
                if words[1] == "off":
                    self.damage = None
                else:
                    every, kind = int(words[1]), words[2]
                    if every < 1 or kind not in DAMAGE_KINDS + ("mixed",):
                        raise ValueError(line)
                    board = int(words[3]) if len(words) > 3 else None
                    if board not in (None, 0, 1):
                        raise ValueError(line)
                    self.damage = {"every": every, "kind": kind, "board": board}
            elif cmd == "absent":
                self.faults.append({"board": int(words[1]), "kind": "silence", "func": "*", "count": -1, "ms": 0})
            elif cmd == "clear":
                self.faults = []
                self.damage = None
            elif cmd == "unplug":
                self.unplug()
            elif cmd == "replug":
                if self.master is not None:
                    self.unplug()
                self.plug()
            elif cmd == "patient":
                what = words[1]
                if what == "off":
                    self.set_patient(None)
                elif what == "run":
                    plan = parse_plan(words[2]) if len(words) > 2 else None
                    if self.patient is None:
                        self.set_patient(Patient(plan or parse_plan(DEFAULT_PLAN)))
                    self.patient.run(plan)
                elif what in PHASES:
                    if self.patient is None:
                        self.set_patient(Patient(parse_plan(DEFAULT_PLAN)))
                    self.patient.hold_phase(what)
                else:
                    raise ValueError(what)
            elif cmd == "trace":
                self.trace = words[1] == "on"
            elif cmd == "counts":
                items = sorted(self.counts.items())
                if self.damage or self.damaged:
                    items.append(("damaged", self.damaged))
                emit("COUNTS " + " ".join("%s=%d" % kv for kv in items))
            elif cmd == "quit":
                emit("OK quit")
                return False
            else:
                raise ValueError(cmd)
        except (IndexError, ValueError) as e:
            emit("ERR %s %s" % (line.strip(), e))
            return True
        emit("OK " + line.strip())
        return True

    def run(self, control):
        stdin_buf = b""
        while True:
            fds = []
            if self.master is not None:
                fds.append(self.master)
            if control:
                fds.append(sys.stdin.fileno())
            timeout = None
            if self.pending:
                timeout = max(0.0, (self.pending[0][0] - now_ms()) / 1000.0)
            readable, _, _ = select.select(fds, [], [], timeout)
            if self.master is not None and self.master in readable:
                try:
                    data = os.read(self.master, 4096)
                except OSError:
                    data = b""
                if data:
                    self.feed(data)
            if control and sys.stdin.fileno() in readable:
                chunk = os.read(sys.stdin.fileno(), 4096)
                if not chunk:
                    return
                stdin_buf += chunk
                while b"\n" in stdin_buf:
                    line, stdin_buf = stdin_buf.split(b"\n", 1)
                    if not self.command(line.decode()):
                        return
            while self.pending and self.pending[0][0] <= now_ms():
                _, data = self.pending.pop(0)
                if self.master is not None:
                    os.write(self.master, data)


def emit(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def stop_on_signal(*_):
    raise KeyboardInterrupt


def main(argv):
    link = None
    trace = False
    control = True
    patient = None
    args = list(argv)
    while args:
        a = args.pop(0)
        if a == "--link":
            link = args.pop(0)
        elif a == "--trace":
            trace = True
        elif a == "--no-control":
            control = False
        elif a == "--patient":
            plan = DEFAULT_PLAN
            if args and not args[0].startswith("--"):
                plan = args.pop(0)
            try:
                patient = Patient(parse_plan(plan))
            except ValueError as e:
                sys.stderr.write("bad plan: %s\n" % e)
                return 2
        else:
            sys.stderr.write(__doc__)
            return 2
    # Ended by a signal (Ctrl-C or kill): still remove the link.
    signal.signal(signal.SIGTERM, stop_on_signal)
    sim = Simulator(link, trace, patient)
    emit("SLAVE " + sim.path())
    try:
        sim.run(control)
    except KeyboardInterrupt:
        pass
    finally:
        sim.unplug()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
