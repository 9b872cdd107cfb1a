"""Ending the helper processes that tests start (sound servers, recorders, players, displays,
drivers): the one way every test ends one."""
import os
import signal
import subprocess

GRACE = 5.0  # seconds a process has to end on SIGTERM before it gets SIGKILL


def _signal(proc, sig, group):
    try:
        if group:
            os.killpg(proc.pid, sig)
        else:
            proc.send_signal(sig)
    except ProcessLookupError:
        pass


def _wait(proc, grace):
    try:
        proc.wait(grace)
        return True
    except subprocess.TimeoutExpired:
        return False


def end_process(proc, grace=GRACE, group=False):
    """Ends `proc`: SIGTERM, then SIGKILL if it has not ended within `grace` seconds. With
    `group` (a process started with start_new_session=True) the signals go to its whole
    process group, which gets SIGKILL in the end for the children it left behind."""
    if proc is None:
        return
    if proc.poll() is None:
        _signal(proc, signal.SIGTERM, group)
        if not _wait(proc, grace):
            _signal(proc, signal.SIGKILL, group)
            proc.wait()
    if group:
        _signal(proc, signal.SIGKILL, group)
