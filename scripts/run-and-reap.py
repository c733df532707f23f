#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
# SPDX-License-Identifier: GPL-3.0-or-later

"""Runs a command as a child subreaper and fails if any process it started is
still running once it has ended.

    scripts/run-and-reap.py COMMAND [ARGUMENTS...]

Every process the command starts, however it leaves its parent (a double fork,
a new session, a chroot, a mount namespace), comes back to this one when its
parent ends, so none can slip out of sight. When the command has ended, each
process still left gets a little while to end on its own (one that was told to
stop just before may still be on its way out); each that is still running
then is named, ended, and the run fails."""

import ctypes
import os
import signal
import sys
import time

PR_SET_CHILD_SUBREAPER = 36
# Only a process that is on its way out needs this long; a leftover never ends.
GRACE_SECONDS = 10


def descendants():
    """The processes below this one, as (pid, parent) pairs."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as stat:
                fields = stat.read().rsplit(b")", 1)[1].split()
        except OSError:
            continue
        # Zombies have ended; only their parent's wait is missing.
        if fields[0] != b"Z":
            parents[int(entry)] = int(fields[1])
    me = os.getpid()
    below = []
    for pid in parents:
        ancestor, seen = parents.get(pid), 0
        while ancestor is not None and ancestor != me and seen < 4096:
            ancestor, seen = parents.get(ancestor), seen + 1
        if ancestor == me:
            below.append((pid, parents[pid]))
    return below


def describe(pid, parent):
    def read(name):
        try:
            with open(f"/proc/{pid}/{name}", "rb") as file:
                return file.read()
        except OSError:
            return b""

    command = read("cmdline").replace(b"\0", b" ").strip().decode(errors="replace")
    if not command:
        command = "[" + read("comm").strip().decode(errors="replace") + "]"
    try:
        root = os.readlink(f"/proc/{pid}/root")
    except OSError:
        root = "?"
    where = "" if root == "/" else f", its root {root}"
    left = "" if parent == os.getpid() else f", child of {parent}"
    return f"pid {pid}{left}{where}: {command}"


def reap():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        print("cannot watch the command's processes: "
              + os.strerror(ctypes.get_errno()), file=sys.stderr)
        return 2

    child = os.fork()
    if child == 0:
        try:
            os.execvp(sys.argv[1], sys.argv[1:])
        except OSError as error:
            print(f"{sys.argv[1]}: {error.strerror}", file=sys.stderr)
        os._exit(127)

    # A stop asked of this process is the command's.
    def forward(received, _):
        try:
            os.kill(child, received)
        except ProcessLookupError:
            pass

    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, forward)

    status = None
    while status is None:
        try:
            pid, code = os.wait()
        except ChildProcessError:
            break
        except InterruptedError:
            continue
        if pid == child:
            status = os.waitstatus_to_exitcode(code)
    if status is None:
        status = 1
    elif status < 0:
        status = 128 - status

    deadline = time.monotonic() + GRACE_SECONDS
    left = descendants()
    while left and time.monotonic() < deadline:
        time.sleep(0.1)
        reap()
        left = descendants()

    if not left:
        print("== no process the command started is still running")
        return status
    print(f"== {len(left)} processes the command started were still running after it ended:",
          file=sys.stderr)
    for pid, parent in left:
        print("   " + describe(pid, parent), file=sys.stderr)
    for number in (signal.SIGTERM, signal.SIGKILL):
        for pid, _ in left:
            try:
                os.kill(pid, number)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + GRACE_SECONDS
        while left and time.monotonic() < deadline:
            time.sleep(0.1)
            reap()
            left = descendants()
    reap()
    print("   (they have been ended)" if not left else "   (some could not be ended)",
          file=sys.stderr)
    return status or 1


if __name__ == "__main__":
    sys.exit(main())
