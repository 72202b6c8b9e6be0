# SPDX-License-Identifier: MIT
"""Every class of rt11vol.Error is raised where the program exits with its message, the
library's words; a change that raises leaves the volume as it was."""

import datetime
import os
import shutil

import pytest

import rt11vol
from conftest import FAULT_LIBRARY, must, rt11vol as run

DAY = datetime.date(2026, 12, 25)


@pytest.fixture
def work(tmp_path, page_images):
    """A folder with an RX01 (work.dsk: HELLO.TXT, BIG.DAT of 400 blocks, KEEP.TXT protected,
    A.TXT and B.TXT), the page's images, and host files for the program to add."""
    for name in ("segments.dsk.gz", "damaged.dsk", "notes.txt"):
        shutil.copy(page_images / name, tmp_path / name)
    rt11vol.init(tmp_path / "work.dsk", device="rx01", date=DAY)
    with rt11vol.open(tmp_path / "work.dsk", writable=True) as volume:
        volume.add("HELLO.TXT", b"hello", date=DAY)
        volume.add("BIG.DAT", bytes(400 * 512), date=DAY)
        volume.add("KEEP.TXT", b"keep", date=DAY, protected=True)
        volume.add("A.TXT", b"a", date=DAY)
        volume.add("B.TXT", b"b", date=DAY)
        volume.commit()
    (tmp_path / "hello.txt").write_bytes(b"again")
    (tmp_path / "huge.dat").write_bytes(bytes(100 * 512))
    (tmp_path / "long_name.txt").write_bytes(b"x")
    return tmp_path


def add(volume, name, size=1, **options):
    volume.add(name, bytes(size), date=DAY, **options)


# What Python does, the error it raises, and the command line that says the same.
REFUSALS = [
    ("an existing name", lambda v: add(v, "HELLO.TXT"), rt11vol.Exists,
     ["add", "--date", "2026-12-25", "work.dsk", "hello.txt"]),
    ("no room", lambda v: add(v, "HUGE.DAT", 100 * 512), rt11vol.NoRoom,
     ["add", "--date", "2026-12-25", "work.dsk", "huge.dat"]),
    ("a protected file deleted", lambda v: v.remove("KEEP.TXT"), rt11vol.Protected, ["delete", "work.dsk", "KEEP.TXT"]),
    ("a protected file replaced", lambda v: add(v, "KEEP.TXT", replace=True), rt11vol.Protected,
     ["add", "--replace", "--name", "KEEP.TXT", "work.dsk", "hello.txt"]),
    ("no match", lambda v: v.remove("*.MAC"), rt11vol.NoMatch, ["delete", "work.dsk", "*.MAC"]),
    ("many match", lambda v: v.rename("?.TXT", "C.TXT"), rt11vol.ManyMatch, ["rename", "work.dsk", "?.TXT", "C.TXT"]),
    ("a rename onto a file", lambda v: v.rename("A.TXT", "B.TXT"), rt11vol.Exists, ["rename", "work.dsk", "A.TXT", "B.TXT"]),
    ("not a name", lambda v: add(v, "long_name.txt"), rt11vol.BadName, ["add", "work.dsk", "long_name.txt"]),
    ("not a new name", lambda v: v.rename("A.TXT", "ABCDEFG.TXT"), rt11vol.BadName,
     ["rename", "work.dsk", "A.TXT", "ABCDEFG.TXT"]),
]


@pytest.mark.parametrize("what, change, error, command", REFUSALS, ids=[refusal[0] for refusal in REFUSALS])
def test_a_refused_change_raises_the_programs_words_and_changes_nothing(what, change, error, command, work):
    before = (work / "work.dsk").read_bytes()
    with rt11vol.open(work / "work.dsk", writable=True) as volume:
        volume.protect("BIG.DAT")  # planned, and forgotten with the rest
        with pytest.raises(error) as raised:
            change(volume)
        # The refused change planned nothing; the session goes on.
        assert volume.unprotect("BIG.DAT") == ["BIG.DAT"]
    assert (work / "work.dsk").read_bytes() == before
    said = run(command, work)
    assert said.status == 1, said.err
    assert f"rt11vol: work.dsk: " in said.err and raised.value.message in said.err
    assert raised.value.status is not None and str(raised.value) == f"{work / 'work.dsk'}: {raised.value.message}"


# What cannot be opened: the error, and the command line that says the same, exit status 2.
def test_what_cannot_be_opened_raises_the_programs_words(work, monkeypatch):
    monkeypatch.chdir(work)
    (work / "half.dsk").write_bytes((work / "work.dsk").read_bytes())
    (work / "half.dsk.rt11vol-journal").mkdir()
    cases = [
        (lambda: rt11vol.open("missing.dsk", writable=True), rt11vol.CannotOpen, ["add", "missing.dsk", "hello.txt"]),
        (lambda: rt11vol.open("notes.txt"), rt11vol.NotAnImage, ["list", "notes.txt"]),
        (lambda: rt11vol.open("segments.dsk.gz", writable=True), rt11vol.NotWritable,
         ["protect", "segments.dsk.gz", "README.TXT"]),
        (lambda: rt11vol.open("damaged.dsk", writable=True), rt11vol.NotWritable, ["protect", "damaged.dsk", "A.DAT"]),
        (lambda: rt11vol.open("half.dsk"), rt11vol.JournalError, ["list", "half.dsk"]),
        (lambda: rt11vol.open(".", format="rx03"), rt11vol.UsageError, None),
        (lambda: rt11vol.init("new.dsk", device="rx03"), rt11vol.UsageError, ["init", "--device", "rx03", "new.dsk"]),
        (lambda: rt11vol.init("work.dsk", device="rx01"), rt11vol.CannotOpen, ["init", "--device", "rx01", "work.dsk"]),
    ]
    for opening, error, command in cases:
        with pytest.raises(error) as raised:
            opening()
        if command is not None:
            said = run(command, work)
            assert said.status == 2, said.err
            assert said.err.startswith(f"rt11vol: {raised.value}"), (said.err, str(raised.value))
    assert not (work / "new.dsk").exists()


def test_one_writer_at_a_time(work):
    with rt11vol.open(work / "work.dsk", writable=True):
        with pytest.raises(rt11vol.InUse) as raised:
            rt11vol.open(work / "work.dsk", writable=True)
        said = run(["delete", "work.dsk", "A.TXT"], work)
        assert said.status == 2 and raised.value.message in said.err
        assert raised.value.status == "InUse"


def test_the_session_refuses_what_the_library_refuses(work):
    image = work / "work.dsk"
    with rt11vol.open(image) as reader:
        with pytest.raises(rt11vol.NotWritable, match="open for reading only"):
            reader.remove("A.TXT")
        with pytest.raises(rt11vol.NoMatch):
            reader.read("NONE.TXT")
    with rt11vol.open(image, writable=True) as volume:
        with pytest.raises(rt11vol.UsageError, match="the date 2100-01-01 is outside 1972 to 2099"):
            volume.add("NEW.TXT", b"", date=datetime.date(2100, 1, 1))
        add(volume, "NEW.TXT")
        with pytest.raises(rt11vol.OtherChangesFirst, match="commit the others first"):
            volume.squeeze()
        with pytest.raises(rt11vol.Exists, match="NEW.TXT is given twice"):
            add(volume, "NEW.TXT", replace=True)
        volume.commit()
        volume.squeeze()
        with pytest.raises(rt11vol.OtherChangesFirst):
            add(volume, "MORE.TXT")
        volume.commit()
        # Another program writes the directory: this session writes it no more.
        with open(image, "r+b") as other:
            other.seek(6 * 512 + 10 + 2)
            other.write(b"\x01\x00")
        add(volume, "LATE.TXT")
        with pytest.raises(rt11vol.ChangedElsewhere):
            volume.commit()
    volume.close()
    with pytest.raises(ValueError, match="closed"):
        volume.files()


# Values that would name another file, member, volume or size than the one given: a path or a
# name cut at a NUL, a negative partition, a size past what init takes, a File of another session.
STEERED = [
    ("a path cut at a NUL", lambda w, v: rt11vol.open(str(w / "work.dsk") + "\0x"), ValueError),
    ("a new image cut at a NUL", lambda w, v: rt11vol.init(str(w / "new.dsk") + "\0x", device="rx01"), ValueError),
    ("a member cut at a NUL", lambda w, v: rt11vol.open(w / "work.dsk", member="a\0b"), ValueError),
    ("a name cut at a NUL", lambda w, v: add(v, "A\0X.TXT"), rt11vol.BadName),
    ("a pattern cut at a NUL", lambda w, v: v.remove("HELLO.TXT\0*"), rt11vol.BadName),
    ("a negative partition", lambda w, v: rt11vol.open(w / "work.dsk", partition=-2), rt11vol.UsageError),
    ("blocks past 65535", lambda w, v: rt11vol.init(w / "new.dsk", blocks=(1 << 16) + 500), rt11vol.UsageError),
    ("a format that is no text", lambda w, v: rt11vol.open(w / "work.dsk", format=1), TypeError),
    ("a File of another session", lambda w, v: v.read(rt11vol.open(w / "segments.dsk.gz").files()[0]), rt11vol.NoMatch),
]


@pytest.mark.parametrize("what, call, error", STEERED, ids=[case[0] for case in STEERED])
def test_nothing_given_is_taken_for_something_else(what, call, error, work):
    before = (work / "work.dsk").read_bytes()
    with rt11vol.open(work / "work.dsk", writable=True) as volume:
        with pytest.raises(error):
            call(work, volume)
        assert not volume.has_changes
    assert (work / "work.dsk").read_bytes() == before
    assert not (work / "new.dsk").exists() and not (work / "new").exists()


@pytest.mark.skipif(FAULT_LIBRARY is None, reason="the fault injection library is not built")
def test_a_commit_that_fails_raises_the_programs_words_and_leaves_the_volume(work):
    """The first flush of a commit, the journal's, fails in the program and in Python alike."""
    import subprocess
    import sys
    def state():
        with rt11vol.open(work / "work.dsk") as volume:
            return volume.listing(), [volume.read(file) for file in volume.files()]

    before = state()
    fault = {"LD_PRELOAD": FAULT_LIBRARY, "RT11VOL_FAULT_FUNCTION": "fsync", "RT11VOL_FAULT_CALL": "1",
             "RT11VOL_FAULT_MODE": "once", "RT11VOL_FAULT_ERRNO": "5"}
    said = run(["add", "--date", "2026-12-25", "work.dsk", "hello.txt", "--replace"], work, fault)
    assert said.status == 1
    script = ("import rt11vol, datetime\n"
              "with rt11vol.open('work.dsk', writable=True) as v:\n"
              "    v.add('HELLO.TXT', b'again', date=datetime.date(2026, 12, 25), replace=True)\n"
              "    try:\n"
              "        v.commit()\n"
              "    except rt11vol.CommitFailed as e:\n"
              "        print(e.message, e.status, e.errno)\n")
    python = subprocess.run([sys.executable, "-c", script], cwd=work, capture_output=True, text=True,
                            env=dict(os.environ, **fault))
    message, status, errno = python.stdout.rstrip("\n").rsplit(" ", 2)
    assert (status, errno) == ("JournalNotWritten", "5")
    assert message in said.err
    assert state() == before
