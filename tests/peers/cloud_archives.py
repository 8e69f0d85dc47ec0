#!/usr/bin/python3
"""Zip archives for the cloud staging tests, read and made with Python's zipfile (not QuaZip).

  list ARCHIVE            -> JSON {"ok": testzip passed, "entries": [{"name", "size", "sha256", "zip64": a zip64 field in the entry's headers}]}
  make ARCHIVE LAYOUT       -> LAYOUT is a JSON list of entries {"name", "data"} with optional
                             "symlink": true (a Unix link entry whose target is "data") and
                             "zeros": N (N zero bytes, deflated: a small archive that inflates far)
"""
import hashlib
import json
import struct
import sys
import zipfile


def has_zip64_extra(extra):
    i = 0
    while i + 4 <= len(extra):
        tag, size = struct.unpack("<HH", extra[i:i + 4])
        if tag == 0x0001:
            return True
        i += 4 + size
    return False


def local_extra(raw, info):
    raw.seek(info.header_offset)
    header = raw.read(30)
    name_length, extra_length = struct.unpack("<HH", header[26:30])
    raw.seek(info.header_offset + 30 + name_length)
    return raw.read(extra_length)


def list_archive(path):
    with zipfile.ZipFile(path) as z, open(path, "rb") as raw:
        entries = []
        for info in z.infolist():
            data = z.read(info.filename)
            zip64 = has_zip64_extra(info.extra) or has_zip64_extra(local_extra(raw, info))
            entries.append({"name": info.filename, "size": len(data),
                            "sha256": hashlib.sha256(data).hexdigest(), "zip64": zip64})
        ok = z.testzip() is None
    print(json.dumps({"ok": ok, "entries": entries}))


def make_archive(path, layout):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for e in json.loads(layout):
            info = zipfile.ZipInfo(e["name"], date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            if e.get("symlink"):
                info.create_system = 3
                info.external_attr = (0o120777 << 16)
                z.writestr(info, e.get("data", ""))
            elif "zeros" in e:
                z.writestr(info, b"\0" * int(e["zeros"]))
            else:
                z.writestr(info, e.get("data", ""))


if __name__ == "__main__":
    if sys.argv[1] == "list":
        list_archive(sys.argv[2])
    elif sys.argv[1] == "make":
        make_archive(sys.argv[2], sys.argv[3])
    else:
        sys.exit(2)
