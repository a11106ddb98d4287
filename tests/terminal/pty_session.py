"""Runs a program on a pseudo terminal and keeps every byte it writes, so a test can see
exactly which terminal modes it switched on and off. Used by the *_pty.py tests."""

import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import sys
import tempfile
import termios
import time


class Failure(Exception):
    pass


def fail(message, session=None):
    text = "FAIL: " + message
    if session is not None:
        text += "\n---- last bytes written ----\n" + repr(bytes(session.out[-1500:]))
    print(text, file=sys.stderr)
    sys.exit(1)


class Session:
    """A child on a new pseudo terminal of cols x rows (its controlling terminal)."""

    def __init__(self, argv, env=None, cols=80, rows=25, cwd=None, answer_query=None):
        self.answer_query = answer_query  # bytes sent back to the keyboard protocol's query
        self.out = bytearray()
        self.status = None
        pid, fd = pty.fork()
        if pid == 0:
            try:
                # Python ignores these two; a program started from a shell has them as default.
                signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
                signal.signal(signal.SIGPIPE, signal.SIG_DFL)
                if cwd:
                    os.chdir(cwd)
                os.execvpe(argv[0], argv, env if env is not None else os.environ)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        self.resize(cols, rows)

    def resize(self, cols, rows):
        # The kernel sends SIGWINCH to the terminal's foreground group.
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

    def pump(self, seconds=0.05):
        """Reads what is there within the time; answers the keyboard query when asked to."""
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            ready, _, _ = select.select([self.fd], [], [], max(0.0, left))
            if not ready:
                return
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return
            if not data:
                return
            before = len(self.out)
            self.out += data
            if self.answer_query and b"\x1b[?u" in self.out[max(0, before - 4):]:
                self.send(self.answer_query)

    def send(self, data):
        os.write(self.fd, data)

    def wait_for(self, pattern, seconds=10, start=0):
        """Until pattern (bytes, or a compiled regex) is in the output after start."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.pump(0.05)
            hay = bytes(self.out[start:])
            hit = pattern.search(hay) if hasattr(pattern, "search") else (pattern in hay)
            if hit:
                return len(self.out)
        fail("no %r in the output after %ss" % (pattern, seconds), self)

    def wait_exit(self, seconds=10):
        """The child's status as os.waitpid gives it."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.pump(0.05)
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.pump(0.1)
                self.status = status
                return status
        fail("the program did not end within %ss" % seconds, self)

    def close(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except OSError:
                pass
        os.close(self.fd)


def process_state(pid):
    """The state letter of /proc/pid/stat (R, S, T, Z, ...), or None when it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def wait_state(pid, letters, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if process_state(pid) in letters:
            return True
        time.sleep(0.02)
    return False


# ---- The terminal modes a byte stream leaves on ------------------------------------------

_PRIVATE = re.compile(rb"\x1b\[\?([0-9;]+)([hl])")
_OTHER_KEYS = re.compile(rb"\x1b\[>4(;[0-9]+)?m")
_KEYS_PUSH = re.compile(rb"\x1b\[>[0-9]*u")
_KEYS_POP = re.compile(rb"\x1b\[<[0-9]*u")
# Private modes that a program must not leave on: mouse reports, bracketed paste, meta
# key, focus events, the alternate screen; and the cursor, which must be left shown.
WATCHED = {1000: "mouse", 1002: "mouse motion", 1003: "mouse all", 1006: "SGR mouse",
           2004: "bracketed paste", 1034: "meta key", 1004: "focus events",
           1049: "alternate screen", 1047: "alternate screen", 47: "alternate screen"}


def modes_left_on(data):
    """Names of the modes that data leaves switched on (in the order a terminal applies
    them); 'hidden cursor' when the cursor is left hidden."""
    events = []
    for m in _PRIVATE.finditer(data):
        for n in m.group(1).split(b";"):
            if n:
                events.append((m.start(), "dec", int(n), m.group(2) == b"h"))
    for m in _OTHER_KEYS.finditer(data):
        on = m.group(1) is not None and m.group(1) != b";0"
        events.append((m.start(), "otherkeys", 0, on))
    for m in _KEYS_PUSH.finditer(data):
        events.append((m.start(), "push", 0, True))
    for m in _KEYS_POP.finditer(data):
        events.append((m.start(), "pop", 0, False))
    events.sort()
    dec, otherkeys, depth = {}, False, 0
    for _, kind, n, on in events:
        if kind == "dec":
            dec[n] = on
        elif kind == "otherkeys":
            otherkeys = on
        elif kind == "push":
            depth += 1
        else:
            depth = max(0, depth - 1)
    left = sorted({WATCHED[n] for n, on in dec.items() if on and n in WATCHED})
    if dec.get(25) is False:
        left.append("hidden cursor")
    if otherkeys:
        left.append("modifyOtherKeys")
    if depth:
        left.append("keyboard protocol")
    return sorted(left)


class QuimHome:
    """A temporary QUIM_HOME and drive C, removed at the end."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="quim-pty-")
        self.home = os.path.join(self.dir, "home")
        self.c = os.path.join(self.dir, "c")
        os.makedirs(self.home)
        os.makedirs(self.c)

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items() if not k.startswith("SSH_")}
        env.update({"QUIM_HOME": self.home, "QUIM_DRIVES": "C=" + self.c, "TERM": "xterm-256color",
                    "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "COMSPEC": "/bin/sh",
                    "ASAN_OPTIONS": "detect_leaks=0"})
        env.update(extra)
        return env

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def start_quim(quim, home, answer_query=None, first_run=True, **env):
    """Quim on a pty of its own in drive C, the first-run message answered."""
    s = Session([quim], env=home.env(**env), cwd=home.c, answer_query=answer_query)
    if first_run:
        s.wait_for(b"Configuration file not found:")
        s.send(b"\x1b")
    s.wait_for(b"Quim - Ver 6.11")
    s.pump(0.3)
    return s
