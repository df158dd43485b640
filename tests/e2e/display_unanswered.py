#!/usr/bin/env python3
"""The program on an X display that does not answer, and a signal meanwhile.

A fake X server of the test's own on a display number it claims: a listener
that relays the connections it is told to relay to a real Xvfb, and holds
each other one open without a word, or closes it at once. Connections from
the program's child (its video probe) and from the program itself are told
apart by the peer's process id, so that the probe may be answered while the
program's own start is not: the server that stops answering between the two.

- Never answered, or closed at once, before or after the probe: one line
  that names the display, the run off-screen, the report, exit code 0.
- SIGTERM while the program waits for the probe or for its own start, and
  Ctrl+C to its process group (the probe child takes it too): the program
  ends by that signal at once, without a line about the display.
- The real Xvfb stopped (SIGSTOP) under the program's window, and SIGTERM
  then: the frame being put never comes back, nor would a new connection;
  the program says so in one line and ends within seconds, with its report
  and exit code 0, or by the signal.

Usage: display_unanswered.py ZRTBENCH
"""
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

bench = sys.argv[1]
benchHelper = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "lib", "bench.sh")
# Two processors: a whole run then costs the same on every machine.
cpus = sorted(os.sched_getaffinity(0))[:2]
reportPattern = r"Speed \[Million Iterations / Second\] : *[0-9]+\.[0-9]{3}"
failures = []
started = []  # every process this test starts, ended by its id at the end


def fail(what):
    print("FAIL:", what)
    failures.append(what)


def startXvfb(work):
    """A real Xvfb on a free display: the process and its display number."""
    readEnd, writeEnd = os.pipe()
    # No reset as the last client leaves (it would close a connection the relay
    # just made); a black root (-br): a frame of the program is the first thing
    # not black.
    command = ["Xvfb", "-displayfd", str(writeEnd), "-screen", "0", "800x600x24", "-br", "-noreset", "-nolisten", "tcp"]
    xvfb = subprocess.Popen(command, pass_fds=(writeEnd,), stderr=open(os.path.join(work, "xvfb.log"), "wb"))
    started.append(xvfb)
    os.close(writeEnd)
    number = b""
    deadline = time.monotonic() + 10
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(readEnd, 16)
        if not chunk:
            break
        number += chunk
    os.close(readEnd)
    if not number.strip():
        sys.exit("FAIL: Xvfb did not start")
    return xvfb, number.decode().strip()


def claimDisplay():
    """A display number of this process's own, claimed as X servers claim
    one (the lock file), its listener on the abstract socket Xlib tries first
    (per network namespace, so two runs of this test never meet)."""
    for offset in range(2000):
        number = 2000 + (os.getpid() + offset) % 8000
        lock = "/tmp/.X%d-lock" % number
        if os.path.exists("/tmp/.X11-unix/X%d" % number):
            continue
        try:
            fd = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
        except FileExistsError:
            continue
        os.write(fd, b"%10d\n" % os.getpid())
        os.close(fd)
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            listener.bind("\0/tmp/.X11-unix/X%d" % number)
        except OSError:
            listener.close()
            os.unlink(lock)
            continue
        listener.listen(32)
        return number, lock, listener
    sys.exit("FAIL: no free display number")


class FakeServer:
    """Relays the probe's connections (answered, the probe's own case) and the
    first `relayed` of the program's own to the real server; every later one
    of the program's is held open unanswered, or closed at once."""

    def __init__(self, listener, realDisplay):
        self.listener = listener
        self.realDisplay = realDisplay
        self.realGone = None
        self.lock = threading.Condition()
        threading.Thread(target=self.serve, daemon=True).start()

    def begin(self, relayProbe, relayed, then):
        with self.lock:
            self.relayProbe, self.relayed, self.then = relayProbe, relayed, then
            self.programPid = None
            self.seen = {"probe": 0, "program": 0}
            self.held = []

    def setProgram(self, pid):
        with self.lock:
            self.programPid = pid
            self.lock.notify_all()

    def waitFor(self, who, count, program, timeout):
        """True once `count` connections from `who` ("probe" or "program")
        came; false where `program` ended first or none came in time."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while self.seen[who] < count:
                if program.poll() is not None or time.monotonic() > deadline:
                    return False
                self.lock.wait(0.05)
            return True

    def connections(self, who):
        with self.lock:
            return self.seen[who]

    def endCase(self):
        with self.lock:
            for connection in self.held:
                connection.close()
            self.held = []

    def serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return  # the listener closed at the test's end
            pid = int.from_bytes(connection.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12)[:4], "little")
            with self.lock:
                self.lock.wait_for(lambda: self.programPid is not None, 10)
                who = "program" if pid == self.programPid else "probe"
                self.seen[who] += 1
                relay = self.relayProbe if who == "probe" else self.seen[who] <= self.relayed
                if not relay and self.then == "silent":
                    self.held.append(connection)
                self.lock.notify_all()
            if relay:
                self.relay(connection)
            elif self.then == "close":
                connection.close()

    def connectReal(self):
        """A connection to the real server as Xlib makes it: its abstract socket
        first (this network namespace's own), then its file."""
        for address in ("\0/tmp/.X11-unix/X" + self.realDisplay, "/tmp/.X11-unix/X" + self.realDisplay):
            server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                server.connect(address)
                return server
            except OSError as error:
                server.close()
                reason = error
        with self.lock:
            self.realGone = str(reason)
        return None

    def relay(self, client):
        server = self.connectReal()
        if server is None:
            client.close()
            return

        def pump(source, sink):
            try:
                while True:
                    data = source.recv(65536)
                    if not data:
                        break
                    sink.sendall(data)
            except OSError:
                pass
            for end in (source, sink):
                try:
                    end.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

        threading.Thread(target=pump, args=(client, server), daemon=True).start()
        threading.Thread(target=pump, args=(server, client), daemon=True).start()


def programEnv(display):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    env["DISPLAY"] = ":%s" % display
    return env


def startsAsFromATerminal():
    """In the program's child before it starts: two processors, and SIGINT at
    its default as a terminal's Ctrl+C finds it (this test may have been
    started with it ignored, as a script's background job is)."""
    os.sched_setaffinity(0, cpus)
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def runInTurn(env, args, during, atEnd):
    """The program with `args` once it has the machine (started again where it
    found the machine taken all the same), in a process group of its own;
    during(program) acts on it as it runs, atEnd() once it ended. Returns the
    program, its output and error, when it ended and what `during` returned;
    None where it was still running after 90 s."""
    for attempt in range(100):
        subprocess.run(["bash", benchHelper, "await-turn"], check=True)
        program = subprocess.Popen([bench] + args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   start_new_session=True, preexec_fn=startsAsFromATerminal)
        started.append(program)
        acted = during(program)
        try:
            out, err = program.communicate(timeout=90)
        except subprocess.TimeoutExpired:
            program.kill()
            program.communicate()
            atEnd()
            return None
        ended = time.monotonic()
        atEnd()
        out, err = out.decode(errors="replace"), err.decode(errors="replace")
        if program.returncode == 1 and "another benchmark is running" in err:
            continue
        return program, out, err, ended, acted
    sys.exit("FAIL: the machine was never free")


def runCase(fake, display, name, relayProbe, relayed, then, signalAt, signalNumber):
    """One run of the program on the fake display. signalAt: None, or who
    ("probe" or "program") must have connected before the signal is sent;
    a signal to the whole process group where signalNumber is SIGINT."""
    def during(program):
        fake.setProgram(program.pid)
        if signalAt is None or not fake.waitFor(signalAt, 1, program, 30):
            return None
        time.sleep(0.3)  # well inside the wait, which is 10 s
        if signalNumber == signal.SIGINT:
            os.killpg(program.pid, signal.SIGINT)  # Ctrl+C: the terminal's whole foreground group
        else:
            program.send_signal(signalNumber)
        return time.monotonic()

    # Where the probe is to be answered, the case is the program's own start:
    # a probe that got no answer in its 10 s (the real server starved by
    # real-time runs beside this test) ran another case, which is run again.
    for attempt in range(3):
        begun = time.monotonic()
        fake.begin(relayProbe, relayed, then)  # before the program can connect
        ran = runInTurn(programEnv(display), [], during, fake.endCase)
        if fake.realGone is not None:
            sys.exit(f"FAIL: {name}: the real X server could not be reached ({fake.realGone})")
        if ran is None:
            return fail(f"{name}: still running after 90 s")
        if not relayProbe or fake.connections("program") > 0:
            break
        print(f"{name}: the answered probe did not come back in time ({ran[2].strip()}): again")
    program, out, err, ended, signalledAt = ran
    if relayProbe and fake.connections("program") == 0:
        return fail(f"{name}: the answered probe never came back in time ({err.strip()})")
    if signalAt is not None and signalledAt is None:
        return fail(f"{name}: the {signalAt} never connected (exit code {program.returncode}, said {err!r})")
    before = len(failures)
    if signalAt is not None:
        if program.returncode != -signalNumber:
            fail(f"{name}: exit status {program.returncode}, want the end by signal {signalNumber}")
        if ended - signalledAt > 3:
            fail(f"{name}: ended {ended - signalledAt:.1f} s after the signal")
        if err:
            fail(f"{name}: said {err!r}")
        if "Speed [" in out:
            fail(f"{name}: a report after the signal")
    else:
        line = re.fullmatch(r"zrtbench: cannot open display :%d \((.+)\), drawing off-screen\n" % display, err)
        if line is None:
            fail(f"{name}: standard error is not one line that names the display: {err!r}")
        elif then == "silent" and line.group(1) != "no answer within 10 s":
            fail(f"{name}: the reason is {line.group(1)!r}")
        if program.returncode != 0:
            fail(f"{name}: exit code {program.returncode}")
        if not re.search(reportPattern, out):
            fail(f"{name}: no report: {out!r}")
    if len(failures) == before:
        said = ": " + err.strip() if err else ""
        print(f"ok {name}: exit status {program.returncode} after {ended - begun:.1f} s{said}")


def frameShown(env):
    """True once the black screen (Xvfb -br) holds a pixel that is not black:
    a frame of the program is on it, so its window is open and its frames
    are put by its presenter."""
    shot = subprocess.run(["xwd", "-root", "-silent"], env=env, capture_output=True, timeout=10).stdout
    if len(shot) < 100:
        return False
    headerSize, colours = int.from_bytes(shot[0:4], "big"), int.from_bytes(shot[76:80], "big")
    return any(shot[headerSize + 12 * colours:])


def runFrozen(xvfb, realDisplay, name, signalNumber):
    """The program's window on the real Xvfb, which is stopped (SIGSTOP) for
    the rest of the run once a frame is on the screen: the next frame being
    put waits for ever. One worker, so that the run outlasts its first frame
    by seconds."""
    begun = time.monotonic()
    env = programEnv(realDisplay)

    def during(program):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and program.poll() is None:
            if frameShown(env):
                break
            time.sleep(0.05)
        else:
            return None
        xvfb.send_signal(signal.SIGSTOP)
        if signalNumber is None:
            return time.monotonic()
        time.sleep(0.3)
        program.send_signal(signalNumber)
        return time.monotonic()

    ran = runInTurn(env, ["--threads", "1"], during, lambda: xvfb.send_signal(signal.SIGCONT))
    if ran is None:
        return fail(f"{name}: still running after 90 s")
    program, out, err, ended, actedAt = ran
    if actedAt is None:
        return fail(f"{name}: no window of the program (exit code {program.returncode}, said {err!r})")
    before = len(failures)
    # The frame's 2 s and the desktop's mode's 3 s, after the view under way
    # (a second or so) where a signal came, after the rest of the run (a few
    # seconds of one worker) where none did.
    bound = 15 if signalNumber is not None else 30
    if ended - actedAt > bound:
        fail(f"{name}: ended {ended - actedAt:.1f} s after the server stopped")
    if err != "zrtbench: the X server did not answer; the desktop's mode could not be given back\n":
        fail(f"{name}: standard error is not the one line that says the server did not answer: {err!r}")
    if signalNumber is not None:
        if program.returncode != -signalNumber:
            fail(f"{name}: exit status {program.returncode}, want the end by signal {signalNumber}")
        if "Speed [" in out:
            fail(f"{name}: a report after the signal")
    else:
        if program.returncode != 0:
            fail(f"{name}: exit code {program.returncode}")
        if not re.search(reportPattern, out):
            fail(f"{name}: no report: {out!r}")
    if len(failures) == before:
        print(f"ok {name}: exit status {program.returncode} after {ended - begun:.1f} s: {err.strip()}")


# Ended from outside (a test's timeout): the clean-up below still runs.
signal.signal(signal.SIGTERM, lambda *_: sys.exit("FAIL: ended by SIGTERM"))
work = tempfile.mkdtemp(prefix="zrt-unanswered.")
display, lock, listener = claimDisplay()
try:
    xvfb, realDisplay = startXvfb(work)
    fake = FakeServer(listener, realDisplay)
    # name, probe relayed, program's connections relayed, then, signal after whose connection, signal
    cases = [
        ("never answers", False, 0, "silent", None, None),
        ("closes at once", False, 0, "close", None, None),
        ("answers the probe, then never", True, 0, "silent", None, None),
        ("answers the probe, then closes at once", True, 0, "close", None, None),
        # SDL's start makes two connections; the third notes the desktop's modes.
        ("answers the probe and SDL's start, then never", True, 2, "silent", None, None),
        ("SIGTERM while the probe waits", False, 0, "silent", "probe", signal.SIGTERM),
        ("SIGTERM while the start waits", True, 0, "silent", "program", signal.SIGTERM),
        ("Ctrl+C while the probe waits", False, 0, "silent", "probe", signal.SIGINT),
        ("Ctrl+C while the start waits", True, 0, "silent", "program", signal.SIGINT),
    ]
    for case in cases:
        runCase(fake, display, *case)
    # The real server stops answering under the running window, and SIGTERM then.
    for name, signalNumber in [("the server stops during the run", None),
                               ("SIGTERM while the stopped server holds a frame", signal.SIGTERM)]:
        runFrozen(xvfb, realDisplay, name, signalNumber)
finally:
    for process in started:
        if process.poll() is None:
            process.send_signal(signal.SIGCONT)  # the Xvfb, where it was left stopped
            process.kill()
            process.wait()
    listener.close()
    os.unlink(lock)
    subprocess.run(["rm", "-rf", work])
sys.exit(1 if failures else 0)
