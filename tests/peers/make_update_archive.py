#!/usr/bin/python3
"""Builds a host-software update archive for the updater tests (standard library only).

usage: make_update_archive.py OUTPUT ENTRY...
  NAME=PATH     a file entry with the content of PATH, mode 0755 when PATH is executable
  NAME@TEXT     a file entry holding TEXT, mode 0644
  NAME->TARGET  a symbolic link entry
Entry names are stored as given, "../x" and "/abs" included.
"""
import os
import stat
import sys
import zipfile


def main():
    out = sys.argv[1]
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for entry in sys.argv[2:]:
            if "->" in entry:
                name, target = entry.split("->", 1)
                info = zipfile.ZipInfo(name)
                info.create_system = 3
                info.external_attr = (stat.S_IFLNK | 0o777) << 16
                z.writestr(info, target)
            elif "=" in entry:
                name, path = entry.split("=", 1)
                with open(path, "rb") as f:
                    data = f.read()
                mode = 0o755 if os.access(path, os.X_OK) else 0o644
                info = zipfile.ZipInfo(name)
                info.create_system = 3
                info.external_attr = (stat.S_IFREG | mode) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, data)
            else:
                name, text = entry.split("@", 1)
                info = zipfile.ZipInfo(name)
                info.create_system = 3
                info.external_attr = (stat.S_IFREG | 0o644) << 16
                z.writestr(info, text)


if __name__ == "__main__":
    main()
