# SPDX-License-Identifier: MIT
"""A commit from Python is all or nothing, whatever fails and whenever the process dies: in a
Python that commits a change of several verbs, every write, flush and unlink is failed in
turn, and the process killed at each in turn. After each, the volume reads exactly as before the change or exactly
as after it, as before when Python said the change failed, as after when it said nothing; the
next change rolls back what was cut short, and check finds no problem."""

import datetime
import os
import subprocess
import sys

import pytest

import rt11vol
from conftest import FAULT_LIBRARY

pytestmark = pytest.mark.skipif(FAULT_LIBRARY is None, reason="the fault injection library is not built")

DAY = datetime.date(2026, 12, 25)

# A change as a script makes it: several verbs in one commit. (The library's own sweep fails
# every kind of change; this one proves what Python is told of it.)
CHANGE = (
    "v.add('HELLO.TXT', b'replaced' * 90, date=day, replace=True)\n"
    "v.add('NEW.DAT', bytes(range(250)) * 6, date=day)\n"
    "v.remove('A.TXT')\n"
    "v.rename('B.TXT', 'D.TXT')\n"
    "v.protect('D.TXT')\n")

SCRIPT = """\
import datetime, sys, rt11vol
day = datetime.date(2026, 12, 25)
try:
    with rt11vol.open('work.dsk', writable=True) as v:
{change}        v.commit()
except rt11vol.Error as error:
    sys.stderr.write(str(error) + '\\n')
    sys.exit(3)
"""


def prepare(folder):
    """An RX01 with holes: HELLO.TXT, A.TXT, a hole, B.TXT, a hole, C.DAT."""
    image = folder / "work.dsk"
    for leftover in (image, folder / "work.dsk.rt11vol-journal"):
        if leftover.exists():
            leftover.unlink()
    rt11vol.init(image, device="rx01", date=DAY)
    with rt11vol.open(image, writable=True) as volume:
        for name, size in (("HELLO.TXT", 700), ("A.TXT", 1024), ("GAP1.TXT", 512), ("B.TXT", 1500),
                           ("GAP2.TXT", 2048), ("C.DAT", 3000)):
            volume.add(name, bytes((size + i) % 256 for i in range(size)), date=DAY)
        volume.commit()
        volume.remove("GAP?.TXT")
        volume.commit()


def state(folder):
    """What a reader reads: the listing without the path, and every file's bytes."""
    with rt11vol.open(folder / "work.dsk") as volume:
        listed = volume.listing()
        del listed["image"]
        return listed, {file.name: volume.read(file) for file in volume.files()}


def python(folder, change, environment):
    script = SCRIPT.format(change="".join("        " + line + "\n" for line in change.splitlines()))
    return subprocess.run([sys.executable, "-c", script], cwd=folder, capture_output=True, text=True,
                          env=dict(os.environ, **environment))


def calls(folder, change):
    counts = folder / "counts"
    run = python(folder, change, {"LD_PRELOAD": FAULT_LIBRARY, "RT11VOL_FAULT_COUNTS": str(counts)})
    assert run.returncode == 0, run.stderr
    return {line.split()[0]: int(line.split()[1]) for line in counts.read_text().splitlines()}


def test_every_failure_and_every_kill_leaves_the_volume_before_or_after(tmp_path):
    change = CHANGE
    prepare(tmp_path)
    before = state(tmp_path)
    counted = calls(tmp_path, change)
    after = state(tmp_path)
    assert after != before, "the change changes nothing"
    swept = 0
    for function in ("pwrite", "pwritev", "write", "fsync", "fdatasync", "unlink"):
        for call in range(1, counted.get(function, 0) + 1):
            for kill in (False, True):
                fault = f"{function}#{call} {'kill' if kill else 'once'}"
                prepare(tmp_path)
                run = python(tmp_path, change, {
                    "LD_PRELOAD": FAULT_LIBRARY, "RT11VOL_FAULT_FUNCTION": function,
                    "RT11VOL_FAULT_CALL": str(call), "RT11VOL_FAULT_MODE": "kill" if kill else "once",
                    "RT11VOL_FAULT_ERRNO": "5"})
                swept += 1
                if kill:
                    assert run.returncode == -9, fault
                elif run.returncode != 0:
                    assert run.stderr != "", f"{fault}: a failure that says nothing"

                # A reader reads the volume as before what was cut short, and writes nothing.
                image = (tmp_path / "work.dsk").read_bytes()
                journal = tmp_path / "work.dsk.rt11vol-journal"
                left = journal.read_bytes() if journal.exists() else None
                now = state(tmp_path)
                assert (tmp_path / "work.dsk").read_bytes() == image, f"{fault}: a reader wrote to the image"
                assert (journal.read_bytes() if journal.exists() else None) == left
                assert now in (before, after), fault
                if not kill and run.returncode == 0:
                    assert now == after, f"{fault}: a change said done is not on the volume"
                if not kill and run.returncode != 0:
                    assert now == before, f"{fault}: a change said failed is on the volume: {run.stderr}"

                # The next change rolls it back; the volume is then as the reader read it, sound.
                with rt11vol.open(tmp_path / "work.dsk", writable=True) as volume:
                    assert [line for line in volume.check() if not line.startswith("note: ")] == [], fault
                assert not journal.exists(), fault
                assert state(tmp_path) == now, fault
    assert swept >= 16
