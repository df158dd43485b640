"""zrtbench_common: what the zrtbench tools share: one-line messages, and
calls of Slurm's commands bounded in time and in output.

A node's or a controller's answer is untrusted: it may never end, print
without end, or print bytes that are not UTF-8. Every call here ends by its
deadline, keeps at most a bound of what the command prints, and decodes it
with errors replaced, so a caller always gets text or one clear error.
"""

from __future__ import annotations

import os
import selectors
import signal
import subprocess
import sys
import time
from dataclasses import dataclass
from typing import Callable, Optional, Sequence

# What a Slurm command may print before it is ended: `scontrol show
# hostnames` of 100,000 nodes is about 1 MB.
SLURM_OUTPUT_BYTES = 4 << 20
# After it is asked to stop, the time a command has to end before it is killed.
STOP_GRACE_SECONDS = 5.0
# The longest error line a Slurm command's stderr gives a message.
ERROR_CHARACTERS = 300


def printable(text: str, limit: Optional[int] = None, ascii_only: bool = False) -> str:
    """`text` with every character that is not printable (control codes,
    line breaks; with ascii_only also every non-ASCII one) shown as a Python
    escape, cut to `limit` characters with "..." where longer."""
    shown = []
    for character in text:
        if character.isprintable() and (not ascii_only or character < "\x7f"):
            shown.append(character)
        else:
            shown.append(ascii(character)[1:-1])
    out = "".join(shown)
    if limit is not None and len(out) > limit:
        out = out[:max(0, limit - 3)] + "..."
    return out


def say(message: str) -> None:
    """One line on stderr, prefixed by the program's name; whatever the
    message holds (a node's output, a file's label) it stays one line."""
    print("%s: %s" % (os.path.basename(sys.argv[0]), printable(message)), file=sys.stderr)


@dataclass
class Finished:
    """A bounded call's end: its exit code (None where it was ended), what it
    printed (at most the bound of each stream), and why it was ended."""
    returncode: Optional[int]
    stdout: str
    stderr: str
    timed_out: bool = False
    cut: bool = False


def kill_group(process: subprocess.Popen) -> None:
    """The default stop: SIGKILL to the command and whatever it started."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


def end(process: subprocess.Popen, stop: Callable[[subprocess.Popen], None]) -> None:
    """Asks the command to stop its own way, then kills it and what it
    started where it is still there STOP_GRACE_SECONDS later; waits for it."""
    stop(process)
    try:
        process.wait(timeout=STOP_GRACE_SECONDS)
    except subprocess.TimeoutExpired:
        kill_group(process)
        process.wait()


def run_bounded(args: Sequence[str], seconds: float, max_bytes: int,
                stop: Callable[[subprocess.Popen], None] = kill_group,
                started: Optional[Callable[[subprocess.Popen], None]] = None) -> Finished:
    """Runs `args` (no shell, stdin empty, a session of its own) for at most
    `seconds`, keeping at most `max_bytes` of each of stdout and stderr. Past
    either bound it calls `stop(process)`, and kills the session where the
    command is still there STOP_GRACE_SECONDS later. `started(process)` is
    called once it runs (to cancel it from elsewhere). Raises OSError where
    it cannot be started."""
    process = subprocess.Popen(list(args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, start_new_session=True)
    kept = {process.stdout: bytearray(), process.stderr: bytearray()}
    timed_out = cut = False
    deadline = time.monotonic() + seconds
    selector = selectors.DefaultSelector()
    try:
        if started is not None:
            started(process)
        for stream in kept:
            selector.register(stream, selectors.EVENT_READ)
        while selector.get_map() and not cut:
            left = deadline - time.monotonic()
            if left <= 0:
                timed_out = True
                break
            for key, _ in selector.select(left):
                chunk = os.read(key.fileobj.fileno(), 65536)
                if not chunk:
                    selector.unregister(key.fileobj)
                    continue
                buffer = kept[key.fileobj]
                room = max_bytes - len(buffer)
                buffer += chunk[:room]
                cut = cut or len(chunk) > room
        if not (timed_out or cut):
            # Both streams closed: the command has until the deadline to end.
            try:
                process.wait(timeout=max(0.0, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                timed_out = True
        if timed_out or cut:
            end(process, stop)
    finally:
        selector.close()
        if process.poll() is None:
            # An exception (an interrupt) on the way: the command goes too.
            end(process, stop)
        process.stdout.close()
        process.stderr.close()
    ended = timed_out or cut
    return Finished(None if ended else process.returncode, kept[process.stdout].decode("utf-8", "replace"),
                    kept[process.stderr].decode("utf-8", "replace"), timed_out, cut)


class SlurmError(RuntimeError):
    """A Slurm command that failed, in one line: the command and why."""


def run_slurm(args: Sequence[str], seconds: float = 30, max_bytes: int = SLURM_OUTPUT_BYTES) -> str:
    """The stdout of a Slurm command (scontrol, sinfo, squeue, ...) that
    succeeded; SlurmError where it could not start, failed, printed more than
    `max_bytes` or did not end within `seconds`."""
    command = printable(" ".join(args), ERROR_CHARACTERS)
    try:
        done = run_bounded(args, seconds, max_bytes)
    except OSError as error:
        raise SlurmError("%s: %s" % (command, error.strerror or error)) from None
    if done.timed_out:
        raise SlurmError("%s: no answer within %g s" % (command, seconds))
    if done.cut:
        raise SlurmError("%s: printed more than %d bytes" % (command, max_bytes))
    if done.returncode != 0:
        # Its last line says why.
        lines = [line for line in done.stderr.splitlines() if line.strip()]
        why = lines[-1].strip() if lines else "exit %d" % done.returncode
        raise SlurmError("%s: %s" % (command, printable(why, ERROR_CHARACTERS)))
    return done.stdout
