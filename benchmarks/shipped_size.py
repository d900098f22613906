#!/usr/bin/env python3
"""The size of each Tessel.exe as the download holds it: stripped exactly as
scripts/dist.py strips it, from the win32 and win64 builds. Exits 0 and says
which build is missing, so that `make bench` goes on.
"""

import os
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import dist  # noqa: E402


def main():
    with tempfile.TemporaryDirectory() as scratch:
        for name, preset, strip in dist.EXECUTABLES:
            exe = os.path.join(ROOT, "build", preset, "Tessel.exe")
            if not os.path.exists(exe):
                print(f"shipped_size: {name}: skipped: {exe} not built")
                continue
            size = len(dist.stripped(exe, strip, scratch))
            print(f"{name:<16} {size:>9,} bytes  {size / 1024:7.1f} KiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
