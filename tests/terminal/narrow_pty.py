"""Terminals that are not UTF-8 (LANG=C) and the VT100 and VT220: frames come through the
line-drawing set, no byte beyond ASCII is written, and a VT100/VT220 gets none of the
queries and modes it does not know.

Run: python3 narrow_pty.py QUIM"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_session import QuimHome, fail, start_quim  # noqa: E402

QUIM = os.path.abspath(sys.argv[1])
NEWER = [b"\x1b[?u", b"\x1b[>4;2m", b"\x1b[?1000h", b"\x1b[?1006h", b"\x1b[?2004h", b"\x1b[>31u"]

home = QuimHome()
try:
    cases = [
        # name, environment, a VT100/VT220, the terminal's switch to line drawing (smacs)
        ("xterm with LANG=C", {"TERM": "xterm-256color", "LANG": "C", "LC_ALL": "C"}, False, b"\x1b(0"),
        ("VT100", {"TERM": "vt100"}, True, b"\x0e"),
        ("VT220 with LANG=C", {"TERM": "vt220", "LANG": "C", "LC_ALL": "C"}, True, b"\x1b(0"),
    ]
    first = True
    for name, env, classic, smacs in cases:
        s = start_quim(QUIM, home, first_run=first, **env)
        first = False
        out = bytes(s.out)
        if smacs + b"lqq" not in out and smacs + b"\x1b" not in out:
            fail("%s: the frames do not use the line-drawing set" % name, s)
        if any(b >= 0x80 for b in out):
            fail("%s: bytes beyond ASCII were written" % name, s)
        sent = [q for q in NEWER if q in out]
        if classic and sent:
            fail("%s got %r" % (name, sent), s)
        if not classic and b"\x1b[?1000h" not in out:
            fail("%s: no mouse asked for" % name, s)
        s.send(b"\x1bOR")  # F3
        status = s.wait_exit()
        if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
            fail("%s: status %r" % (name, status), s)
        s.close()
finally:
    home.remove()
print("quim_narrow_terminals: ok")
