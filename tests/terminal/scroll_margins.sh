#!/usr/bin/env bash
# A list that scrolls within left and right margins shows what it shows without them: the
# same keys (Down past the bottom, Up past the top, PgDn, End, Home) on a terminal that
# answers the margins query as xterm does and on one that does not answer, both played
# through a small model of an xterm; every screen after a key must be the same. The one
# with margins must also send fewer bytes.
# Usage: tests/terminal/scroll_margins.sh path/to/quim
set -euo pipefail
quim="${1:?usage: scroll_margins.sh path/to/quim}"
exec python3 - "$quim" <<'PY'
import fcntl, os, pty, re, select, shutil, signal, struct, sys, tempfile, termios

QUIM = os.path.abspath(sys.argv[1])
COLS, ROWS = 80, 25
QUERY, ANSWER = b"\x1b[?69$p", b"\x1b[?69;2$y"


class Xterm:
    """What an xterm shows for the sequences curses and Quim send (others are an error)."""

    def __init__(self):
        self.sgr = ()
        self.cells = [[(" ", ())] * COLS for _ in range(ROWS)]
        self.row = self.col = 0
        self.wrap = False
        self.top, self.bottom, self.left, self.right = 0, ROWS - 1, 0, COLS - 1
        self.lrmm = False
        self.saved = (0, 0, (), False)
        self.last = " "

    def blank(self):
        return (" ", tuple(p for p in self.sgr if p[0] == "bg"))

    def scroll(self, n, top=None, bottom=None):
        top = self.top if top is None else top
        bottom = self.bottom if bottom is None else bottom
        l, r = self.left, self.right
        rows = [self.cells[y][l:r + 1] for y in range(top, bottom + 1)]
        blank = [self.blank()] * (r - l + 1)
        if n > 0:
            rows = rows[n:] + [blank] * n
        else:
            rows = [blank] * (-n) + rows[:n]
        for k, y in enumerate(range(top, bottom + 1)):
            self.cells[y][l:r + 1] = rows[k]

    def put(self, ch):
        if self.wrap:
            self.col, self.wrap = 0, False
            self.linefeed()
        self.cells[self.row][self.col] = (ch, self.sgr)
        self.last = ch
        if self.col == COLS - 1:
            self.wrap = True
        else:
            self.col += 1

    def linefeed(self):
        if self.row == self.bottom:
            self.scroll(1)
        elif self.row < ROWS - 1:
            self.row += 1

    def set_sgr(self, params):
        attrs = dict(self.sgr)
        i = 0
        params = params or [0]
        while i < len(params):
            p = params[i]
            if p == 0:
                attrs = {}
            elif p in (1, 4, 5, 7):
                attrs["a%d" % p] = 1
            elif p in (22, 24, 25, 27):
                attrs.pop("a%d" % (p - 20 if p != 22 else 1), None)
            elif 30 <= p <= 37 or 90 <= p <= 97:
                attrs["fg"] = p
            elif p == 39:
                attrs.pop("fg", None)
            elif 40 <= p <= 47 or 100 <= p <= 107:
                attrs["bg"] = p
            elif p == 49:
                attrs.pop("bg", None)
            elif p in (38, 48) and i + 2 < len(params) and params[i + 1] == 5:
                attrs["fg" if p == 38 else "bg"] = (5, params[i + 2])
                i += 2
            else:
                raise ValueError("SGR %r" % params)
            i += 1
        self.sgr = tuple(sorted(attrs.items()))

    def csi(self, private, params, inter, final):
        nums = [int(x) if x else 0 for x in params.split(";")] if params else []
        a = lambda k, d=1: nums[k] if len(nums) > k and nums[k] else d
        if private in ("?", ">", "<", "="):
            if private == "?" and final in "hl" and not inter:
                for m in nums:
                    if m == 69:
                        self.lrmm = final == "h"
                        if not self.lrmm:
                            self.left, self.right = 0, COLS - 1
                    elif m == 1049 and final == "h":
                        self.cells = [[(" ", ())] * COLS for _ in range(ROWS)]
            return
        if inter:
            return  # $p and the like: queries
        self.wrap = final in "m" and self.wrap
        if final == "m":
            self.set_sgr(nums)
        elif final in "Hf":
            self.row, self.col = min(a(0), ROWS) - 1, min(a(1), COLS) - 1
        elif final == "G":
            self.col = min(a(0), COLS) - 1
        elif final == "d":
            self.row = min(a(0), ROWS) - 1
        elif final == "A":
            self.row = max(0, self.row - a(0))
        elif final == "B":
            self.row = min(ROWS - 1, self.row + a(0))
        elif final == "C":
            self.col = min(COLS - 1, self.col + a(0))
        elif final == "D":
            self.col = max(0, self.col - a(0))
        elif final == "K":
            mode = a(0, 0)
            span = {0: range(self.col, COLS), 1: range(0, self.col + 1), 2: range(COLS)}[mode]
            for x in span:
                self.cells[self.row][x] = self.blank()
        elif final == "J":
            mode = a(0, 0)
            rows = {0: range(self.row + 1, ROWS), 1: range(0, self.row), 2: range(ROWS)}[mode]
            if mode == 0:
                self.csi("", "0", "", "K")
            if mode == 1:
                self.csi("", "1", "", "K")
            for y in rows:
                self.cells[y] = [self.blank()] * COLS
        elif final == "X":
            for x in range(self.col, min(COLS, self.col + a(0))):
                self.cells[self.row][x] = self.blank()
        elif final == "b":
            for _ in range(a(0)):
                self.put(self.last)
        elif final == "r":
            self.top, self.bottom = a(0) - 1, min(a(1, ROWS), ROWS) - 1
            self.row, self.col = 0, 0
        elif final == "s" and self.lrmm:
            self.left, self.right = a(0) - 1, min(a(1, COLS), COLS) - 1
            self.row, self.col = 0, 0
        elif final == "S":
            self.scroll(a(0))
        elif final == "T":
            self.scroll(-a(0))
        elif final in "LM" and self.top <= self.row <= self.bottom:
            self.scroll(a(0) if final == "M" else -a(0), top=self.row)
        elif final == "l" or final == "t":
            pass  # insert mode off, window reports
        else:
            raise ValueError("CSI %s%s%s%s" % (private, params, inter, final))

    def feed(self, data):
        text = data.decode("utf-8")
        i = 0
        while i < len(text):
            c = text[i]
            if c == "\x1b":
                m = re.match(r"\x1b\[([?<>=]?)([0-9;:]*)([ -/]*)([@-~])", text[i:])
                if m:
                    self.csi(m.group(1), m.group(2), m.group(3), m.group(4))
                    i += m.end()
                    continue
                nxt = text[i + 1]
                if nxt in "()":
                    i += 3
                    continue
                if nxt == "7":
                    self.saved = (self.row, self.col, self.sgr, self.wrap)
                elif nxt == "8":
                    self.row, self.col, self.sgr, self.wrap = self.saved
                elif nxt == "M":
                    if self.row == self.top:
                        self.scroll(-1)
                    elif self.row > 0:
                        self.row -= 1
                elif nxt not in "=>":
                    raise ValueError("ESC %r" % nxt)
                i += 2
                continue
            if c == "\r":
                self.col, self.wrap = 0, False
            elif c == "\n":
                self.wrap = False
                self.linefeed()
            elif c == "\b":
                self.col = max(0, self.col - 1)
            elif c == "\a":
                pass
            elif c >= " ":
                self.put(c)
            else:
                raise ValueError("control %r" % c)
            i += 1

    def screen(self):
        # The title row holds the clock, which may turn between the two runs.
        return [row[:] for row in self.cells[1:]]


def session(env, drive, keys, answer):
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
        os.chdir(drive)
        os.execve(QUIM, [QUIM], env)
    term, screens, sent = Xterm(), [], 0
    pending = b""

    def drain(quiet):
        nonlocal pending, sent
        while True:
            ready, _, _ = select.select([fd], [], [], quiet)
            if not ready:
                return
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                return
            if not chunk:
                return
            if answer and QUERY in chunk:
                os.write(fd, ANSWER)
            sent += len(chunk)
            pending += chunk
            # Whole characters only: a chunk may end inside one.
            cut = len(pending)
            while cut > 0 and (pending[cut - 1] & 0xC0) == 0x80:
                cut -= 1
            if cut > 0 and pending[cut - 1] >= 0xC0:
                cut -= 1
            term.feed(pending[:cut])
            pending = pending[cut:]

    drain(0.6)
    for k in keys:
        os.write(fd, k)
        drain(0.25)
        screens.append(term.screen())
    os.kill(pid, signal.SIGTERM)
    os.waitpid(pid, 0)
    os.close(fd)
    return screens, sent


tmp = tempfile.mkdtemp(prefix="quim-margins-")
try:
    home, drive = os.path.join(tmp, "home"), os.path.join(tmp, "drive")
    os.makedirs(home)
    os.makedirs(drive)
    for i in range(60):
        with open(os.path.join(drive, "File number %02d of the list.txt" % i), "wb") as f:
            f.write(b"x" * (i * 997))
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm-256color",
           "QUIM_HOME": home, "QUIM_DRIVES": "C=" + drive, "LANG": "C.UTF-8",
           "HOME": home, "TMPDIR": tmp}
    down, up, pgdn, end, home_key = b"\x1b[B", b"\x1b[A", b"\x1b[6~", b"\x1b[F", b"\x1b[H"
    session(env, drive, [b"\x1b"], False)  # the first start writes its configuration
    keys = [down] * 20 + [up] * 22 + [pgdn, down, down, end, up, home_key, up, down]
    plain, plainBytes = session(env, drive, keys, False)
    margins, marginBytes = session(env, drive, keys, True)
    bad = [i for i, (a, b) in enumerate(zip(plain, margins)) if a != b]
    if len(plain) != len(keys) or len(margins) != len(keys) or bad:
        i = bad[0] if bad else 0
        show = lambda s: "\n".join("".join(c for c, _ in row) for row in s)
        print("scroll_margins: the screens differ after key %d\n-- without margins:\n%s\n-- with:\n%s"
              % (i, show(plain[i]), show(margins[i])), file=sys.stderr)
        sys.exit(1)
    if marginBytes >= plainBytes:
        print("scroll_margins: %d bytes with margins, %d without" % (marginBytes, plainBytes),
              file=sys.stderr)
        sys.exit(1)
    print("scroll_margins: %d screens alike; %d bytes with margins, %d without" %
          (len(keys), marginBytes, plainBytes))
finally:
    shutil.rmtree(tmp, ignore_errors=True)
PY
