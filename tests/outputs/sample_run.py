"""Runs the built program on a scratch copy of the sample installation."""

import os
import shutil
import subprocess
import tempfile

SKIP = 77  # CTest's SKIP_RETURN_CODE for these tests


def copy_sample(source_dir, into):
    sample = os.path.join(into, "sample")
    shutil.copytree(os.path.join(source_dir, "examples"), sample)
    return sample


def use_expanded_log_without_mailer(sample):
    """Line 4 names the Expanded log and line 9 turns the mailer log off."""
    path = os.path.join(sample, "TALLYRIX.CTL")
    with open(path, "rb") as f:
        lines = f.read().split(b"\r\n")
    lines[3] = b"RAEXP.LOG"
    lines[8] = b";"
    with open(path, "wb") as f:
        f.write(b"\r\n".join(lines))


def run(binary, sample, *args):
    return subprocess.run([binary, *args], cwd=sample, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)


def scratch():
    return tempfile.TemporaryDirectory(prefix="tallyrix-outputs-")
