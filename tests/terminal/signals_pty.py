"""Signals that take the terminal from Quim: the bytes it wrote must leave no mode on.

Run: python3 signals_pty.py QUIM"""

import os
import resource
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_session import QuimHome, Session, fail, modes_left_on, start_quim, wait_state  # noqa: E402

QUIM = os.path.abspath(sys.argv[1])
resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # SIGQUIT and friends would dump a core

# What Quim switches on at its screen, with and without an answer to the keyboard query.
ON_PLAIN = ["SGR mouse", "alternate screen", "bracketed paste", "hidden cursor", "meta key",
            "modifyOtherKeys", "mouse"]
ON_PROGRESSIVE = ["SGR mouse", "alternate screen", "bracketed paste", "hidden cursor",
                  "keyboard protocol", "meta key", "mouse"]
PROGRESSIVE_ANSWER = b"\x1b[?1u"

home = QuimHome()
try:
    first = True
    # Signals with no report of Quim's: the terminal first, then the default action.
    ending = ["SIGQUIT", "SIGTRAP", "SIGSYS", "SIGUSR1", "SIGUSR2", "SIGALRM", "SIGXCPU",
              "SIGXFSZ", "SIGVTALRM", "SIGPROF"]
    for i, name in enumerate(ending):
        progressive = i % 2 == 1
        s = start_quim(QUIM, home, answer_query=PROGRESSIVE_ANSWER if progressive else None,
                       first_run=first)
        first = False
        want_on = ON_PROGRESSIVE if progressive else ON_PLAIN
        if modes_left_on(bytes(s.out)) != want_on:
            fail("%s: at the screen the modes on are %s, not %s" % (name, modes_left_on(bytes(s.out)), want_on), s)
        sig = getattr(signal, name)
        os.kill(s.pid, sig)
        status = s.wait_exit()
        if not os.WIFSIGNALED(status) or os.WTERMSIG(status) != sig:
            fail("%s: ended with status %r, not by the signal" % (name, status), s)
        left = modes_left_on(bytes(s.out))
        if left:
            fail("%s left on: %s" % (name, ", ".join(left)), s)
        s.close()

    # The requests to end: the saving steps, then 128 + the signal as the exit status.
    for name, code in (("SIGHUP", 129), ("SIGTERM", 143)):
        s = start_quim(QUIM, home, first_run=False)
        if name == "SIGHUP":
            # A program run from the command line gets the terminal with no mode on.
            s.send(b"\x1b[17~")  # F6
            s.pump(0.5)
            mark = len(s.out)
            s.send(b"echo ran-$((6*7))\r")
            s.wait_for(b"ran-42", start=mark)
            left = modes_left_on(bytes(s.out[:s.out.index(b"ran-42", mark)]))
            if left:
                fail("a program ran with these modes on: %s" % ", ".join(left), s)
            s.pump(0.5)
            s.send(b" ")
            s.wait_for(b"Quim - Ver 6.11", start=mark)
            s.pump(0.5)
        os.kill(s.pid, getattr(signal, name))
        status = s.wait_exit()
        if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != code:
            fail("%s: status %r, expected exit %d" % (name, status, code), s)
        left = modes_left_on(bytes(s.out))
        if left:
            fail("%s left on: %s" % (name, ", ".join(left)), s)
        s.close()

    # A stop at Quim's own screen under a job-control shell, then fg.
    for progressive in (False, True):
        pidfile = os.path.join(home.dir, "pid")
        if os.path.exists(pidfile):
            os.unlink(pidfile)
        sh = Session(["bash", "--norc", "--noprofile", "-i"], env=home.env(PS1="sh$ "), cwd=home.c,
                     answer_query=PROGRESSIVE_ANSWER if progressive else None)
        sh.wait_for(b"sh$ ")
        sh.send(b"bind 'set enable-bracketed-paste off'; bind 'set enable-meta-key off'\r")
        sh.pump(0.3)
        mark = len(sh.out)
        sh.send(("sh -c 'echo $$ >%s; exec %s'; echo QUIM-EXIT=$?\r" % (pidfile, QUIM)).encode())
        sh.wait_for(b"Quim - Ver 6.11", start=mark)
        sh.pump(0.3)
        pid = int(open(pidfile).read())
        want_on = ON_PROGRESSIVE if progressive else ON_PLAIN
        if modes_left_on(bytes(sh.out[mark:])) != want_on:
            fail("before the stop the modes on are %s" % modes_left_on(bytes(sh.out[mark:])), sh)
        os.kill(pid, signal.SIGTSTP)
        if not wait_state(pid, "T"):
            fail("SIGTSTP did not stop Quim", sh)
        sh.wait_for(b"Stopped", start=mark)
        stopped_at = sh.out.index(b"Stopped", mark)
        left = modes_left_on(bytes(sh.out[mark:stopped_at]))
        if left:
            fail("stopped, Quim left on: %s" % ", ".join(left), sh)
        sh.wait_for(b"sh$ ", start=stopped_at)
        back = len(sh.out)
        sh.send(b"fg\r")
        sh.wait_for(b"Quim - Ver 6.11", start=back)
        sh.pump(0.5)
        again = modes_left_on(bytes(sh.out[back:]))
        if again != want_on:
            fail("continued, the modes on are %s, not %s: %r" % (again, want_on, bytes(sh.out[back:back+300])), sh)
        # Keys work raw again: F3 ends Quim, and the end too leaves nothing on.
        sh.send(b"\x1bOR")
        sh.wait_for(b"Bye...", start=back)
        left = modes_left_on(bytes(sh.out[back:sh.out.index(b"Bye...", back)]))
        if left:
            fail("at the end Quim left on: %s" % ", ".join(left), sh)
        sh.close()
finally:
    home.remove()
print("quim_signals_pty: ok")
