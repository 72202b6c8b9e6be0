# SPDX-License-Identifier: MIT
"""Random sequences of add, remove, squeeze and commit on one session, against a model of the
files: after each commit the volume holds exactly the model's files and bytes, and check finds
no problem; a refusal is one that the room left explains, and changes nothing. The volume is
small, and its directory one segment of few entries, so that room and entries run out."""

import datetime
import os
import tempfile
from pathlib import Path

from hypothesis import HealthCheck, settings, strategies as st
from hypothesis.stateful import RuleBasedStateMachine, invariant, precondition, rule

import rt11vol
from conftest import must

NAMES = st.sampled_from(["A.DAT", "B.DAT", "C.TXT", "D", "E.MAC", "F.SAV", "G.DAT", "H.TXT", "I.BAS", "J"])
SIZES = st.one_of(st.just(0), st.integers(1, 512), st.integers(513, 12 * 512))
DAY = datetime.date(1999, 12, 31)


def content(name, size, serial):
    """Bytes that tell which file and which copy they are."""
    seed = f"{name}#{serial}:".encode()
    return (seed * (size // len(seed) + 1))[:size]


def padded(data):
    return data + bytes(-len(data) % 512)


class Session(RuleBasedStateMachine):
    def __init__(self):
        super().__init__()
        self.folder = Path(tempfile.mkdtemp())
        self.image = self.folder / "model.dsk"
        # 120 blocks, one segment of 8 entries.
        rt11vol.init(self.image, blocks=120, segments=1, extra_bytes=100, date=DAY)
        self.volume = rt11vol.open(self.image, writable=True)
        self.committed = {}    # name: bytes as read back, whole blocks
        self.planned = {}
        self.added = set()     # names added in this change
        self.changed = False   # a change made since the commit, even one undone again
        self.squeezed = False
        self.serial = 0

    def teardown(self):
        self.volume.close()
        assert must(["check", "model.dsk"], self.folder).out == b""
        for path in self.folder.iterdir():
            path.unlink()
        os.rmdir(self.folder)


    @rule(name=NAMES, size=SIZES, replace=st.booleans())
    def add(self, name, size, replace):
        self.serial += 1
        data = content(name, size, self.serial)
        blocks = len(padded(data)) // 512
        room = self.volume.room()
        try:
            self.volume.add(name, data, date=DAY, replace=replace)
        except rt11vol.OtherChangesFirst:
            assert self.squeezed
            return
        except rt11vol.Exists:
            assert name in self.planned and (not replace or name in self.added)
            return
        except rt11vol.NoRoom as error:
            assert error.status == "DirectoryFull" and room.free_entries <= 1 or blocks > room.largest_area
            return
        assert not self.squeezed and blocks <= room.largest_area
        assert name not in self.planned or (replace and name not in self.added)
        self.planned[name] = padded(data)
        self.added.add(name)
        self.changed = True

    @rule(name=NAMES)
    def remove(self, name):
        try:
            assert self.volume.remove(name) == [name]
        except rt11vol.NoMatch:
            assert name not in self.planned
            return
        except rt11vol.OtherChangesFirst:
            assert self.squeezed
            return
        del self.planned[name]
        self.added.discard(name)
        self.changed = True

    @rule()
    def squeeze(self):
        try:
            self.volume.squeeze()
        except rt11vol.OtherChangesFirst:
            assert self.changed
            return
        assert not self.changed
        self.squeezed = self.changed = True

    @rule()
    def commit(self):
        self.volume.commit()
        if self.squeezed:
            room = self.volume.room()
            assert room.largest_area == room.free_blocks, "squeeze leaves the free blocks in one area"
        self.committed = dict(self.planned)
        self.added.clear()
        self.squeezed = self.changed = False
        files = self.volume.files()
        assert sorted(file.name for file in files) == sorted(self.committed)
        assert {file.name: self.volume.read(file) for file in files} == self.committed
        assert [line for line in self.volume.check() if not line.startswith("note: ")] == []

    @precondition(lambda self: self.changed)
    @rule()
    def discard(self):
        self.volume.discard()
        self.planned = dict(self.committed)
        self.added.clear()
        self.squeezed = self.changed = False

    @invariant()
    def the_image_holds_what_was_committed(self):
        assert {file.name for file in self.volume.files()} == set(self.committed)


Session.TestCase.settings = settings(
    max_examples=int(os.environ.get("RT11VOL_HYPOTHESIS_EXAMPLES", "30")), stateful_step_count=30, deadline=None,
    database=None, derandomize=True, suppress_health_check=[HealthCheck.too_slow])
test_random_changes_agree_with_the_model = Session.TestCase
