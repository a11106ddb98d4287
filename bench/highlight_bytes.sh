#!/usr/bin/env bash
# Bytes the terminal receives when the main panel's highlight moves one row (Down), when a
# Down at the bottom of the list scrolls it, and one page (PgDn), at 80x25 with
# TERM=xterm-256color in a pseudo-terminal.
# Usage: bench/highlight_bytes.sh [path of quim] [scroll bar]   (default: build/quim, 200)
# Exit code 1 when a Down costs more than the bar of 170 bytes or a scrolling Down more than
# its bar, 2 when quim cannot be run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
quim="${1:-$here/../build/quim}"
if [[ ! -x "$quim" ]]; then
  echo "highlight_bytes: $quim is not built" >&2
  exit 2
fi
exec python3 - "$quim" "${2:-200}" <<'PY'
import fcntl, os, pty, select, shutil, signal, struct, sys, tempfile, termios, time

QUIM = os.path.abspath(sys.argv[1])
COLS, ROWS = 80, 25
DOWN, PGDN, ESC, F3 = b"\x1b[B", b"\x1b[6~", b"\x1b", b"\x1bOR"
DOWN_BAR = 170
SCROLL_BAR = int(sys.argv[2])
LIST_ROWS = 17  # rows of the file list at 25 lines


def start(env, cwd):
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
        os.chdir(cwd)
        try:
            os.execve(QUIM, [QUIM], env)
        finally:
            os._exit(127)
    return pid, fd


MARGIN_QUERY, MARGIN_ANSWER = b"\x1b[?69$p", b"\x1b[?69;2$y"


def drain(fd, quiet=0.4, limit=10.0):
    """Bytes that arrive until the output has been quiet for `quiet` seconds. A query of the
    left and right margins mode is answered as xterm answers it."""
    total, end = 0, time.monotonic() + limit
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            return total
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            return total
        if not chunk:
            return total
        if MARGIN_QUERY in chunk:
            os.write(fd, MARGIN_ANSWER)
        total += len(chunk)
    return total


def alive(pid):
    done, _ = os.waitpid(pid, os.WNOHANG)
    return done == 0


def stop(pid, fd):
    if alive(pid):
        os.write(fd, F3)
        drain(fd, quiet=0.5, limit=3.0)
    if alive(pid):
        os.kill(pid, signal.SIGTERM)
        os.waitpid(pid, 0)
    os.close(fd)


tmp = tempfile.mkdtemp(prefix="quim-bench-")
try:
    home, drive = os.path.join(tmp, "home"), os.path.join(tmp, "drive")
    os.makedirs(home)
    os.makedirs(drive)
    # Three pages of files so that both keys move the highlight and the window.
    for i in range(60):
        with open(os.path.join(drive, "FILE%04d.TXT" % i), "wb") as f:
            f.write(b"x" * (i * 1000))
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm-256color",
           "QUIM_HOME": home, "QUIM_DRIVES": "C=" + drive, "LANG": "C.UTF-8",
           "HOME": home, "TMPDIR": tmp}

    # First run: the missing configuration is written and its message answered.
    pid, fd = start(env, drive)
    if drain(fd) == 0 or not alive(pid):
        print("highlight_bytes: quim does not run its main loop yet", file=sys.stderr)
        sys.exit(2)
    os.write(fd, ESC)
    drain(fd)
    stop(pid, fd)

    pid, fd = start(env, drive)
    drain(fd)
    if not alive(pid):
        print("highlight_bytes: quim ended before the first key", file=sys.stderr)
        sys.exit(2)
    downs = []
    for _ in range(3):
        os.write(fd, DOWN)
        downs.append(drain(fd))
    # On to the last row of the list; each Down from there scrolls it.
    for _ in range(LIST_ROWS - 1 - len(downs)):
        os.write(fd, DOWN)
        drain(fd, quiet=0.15)
    scrolls = []
    for _ in range(3):
        os.write(fd, DOWN)
        scrolls.append(drain(fd))
    os.write(fd, PGDN)
    pgdn = drain(fd)
    ok = alive(pid)
    stop(pid, fd)
    if not ok:
        print("highlight_bytes: quim ended during the measurement", file=sys.stderr)
        sys.exit(2)
    # The idle clock redraws the time when its minute turns, which may fall into one press;
    # the median of the three is the cost of the move itself.
    down = sorted(downs)[len(downs) // 2]
    print("Down: %d bytes (each of %d presses: %s), bar %d" %
          (down, len(downs), " ".join(map(str, downs)), DOWN_BAR))
    scroll = sorted(scrolls)[len(scrolls) // 2]
    print("Scrolling Down: %d bytes (each of %d presses: %s), bar %d" %
          (scroll, len(scrolls), " ".join(map(str, scrolls)), SCROLL_BAR))
    print("PgDn: %d bytes" % pgdn)
    sys.exit(0 if down <= DOWN_BAR and scroll <= SCROLL_BAR else 1)
finally:
    shutil.rmtree(tmp, ignore_errors=True)
PY
