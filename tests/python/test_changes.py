# SPDX-License-Identifier: MIT
"""Changes from Python give the program's image byte for byte: a new volume of every kind as
rt11vol init makes it, and the page's sequence of changes as rt11vol add, delete, rename,
protect and squeeze make it. A session goes on across commits, names files as its changes
leave them, and leaving it without commit changes nothing."""

import datetime
import warnings

import pytest

import rt11vol
from conftest import listing, must, rt11vol as run

DAY = datetime.date(2026, 12, 25)

INITS = [
    ({"device": "rx01"}, ["--device", "rx01"]),
    ({"device": "rx01", "order": "physical"}, ["--device", "rx01", "--format", "rx01"]),
    ({"device": "rx02", "order": "rx02"}, ["--device", "rx02", "--format", "rx02"]),
    ({"device": "rx50", "order": "physical"}, ["--device", "rx50", "--format", "rx50"]),
    ({"device": "rk05"}, ["--device", "rk05"]),
    ({"device": "rl02", "volume_id": "GAMES", "owner": "ME"}, ["--device", "rl02", "--volume-id", "GAMES", "--owner", "ME"]),
    ({"blocks": 300, "segments": 2, "extra_bytes": 4}, ["--blocks", "300", "--segments", "2", "--extra-bytes", "4"]),
]


@pytest.mark.parametrize("asked, said", INITS, ids=[" ".join(said) for _, said in INITS])
def test_init_makes_the_programs_volume(asked, said, tmp_path):
    rt11vol.init(tmp_path / "python.dsk", date=DAY, **asked)
    must(["init", *said, "--date", DAY.isoformat(), "program.dsk"], tmp_path)
    assert (tmp_path / "python.dsk").read_bytes() == (tmp_path / "program.dsk").read_bytes()


def test_init_dates_today_and_replaces_only_when_forced(tmp_path):
    rt11vol.init(tmp_path / "python.dsk", device="rx01")
    must(["init", "--device", "rx01", "program.dsk"], tmp_path)
    assert (tmp_path / "python.dsk").read_bytes() == (tmp_path / "program.dsk").read_bytes()
    with pytest.raises(rt11vol.CannotOpen) as raised:
        rt11vol.init(tmp_path / "python.dsk", blocks=100)
    assert raised.value.message in run(["init", "--blocks", "100", "program.dsk"], tmp_path).err
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        rt11vol.init(tmp_path / "python.dsk", blocks=100, date=DAY, force=True)
    must(["init", "--blocks", "100", "--date", DAY.isoformat(), "--force", "program.dsk"], tmp_path)
    assert (tmp_path / "python.dsk").read_bytes() == (tmp_path / "program.dsk").read_bytes()
    assert not (tmp_path / "python.dsk.rt11vol-journal").exists()


# The page's sequence: the same files, names and dates.
FILES = {
    "hello.txt": b"Hello, RT-11.\n",
    "prog.mac": b"        .TITLE PROG\n        HALT\n        .END\n" * 40,
    "old.dat": b"x" * 3000,
    "data.bin": b"\x01\x02" * 700,
}


def test_a_sequence_of_changes_gives_the_programs_image(tmp_path):
    program = tmp_path / "program"
    program.mkdir()
    for name, data in FILES.items():
        (program / name).write_bytes(data)
    (program / "notes.txt").write_bytes(b"one\ntwo\n")
    for step in [
        ["init", "--device", "rx01", "--date", "2026-12-25", "--volume-id", "PAGE", "--owner", "TEST", "changed.dsk"],
        ["add", "--date", "2026-12-25", "changed.dsk", *FILES],
        ["add", "--date", "2026-12-24", "--text", "changed.dsk", "notes.txt"],
        ["delete", "changed.dsk", "OLD.DAT"],
        ["rename", "changed.dsk", "PROG.MAC", "MAIN.MAC"],
        ["protect", "changed.dsk", "MAIN.MAC"],
    ]:
        must(step, program)
    would_move = must(["squeeze", "--dry-run", "changed.dsk"], program).out.decode().splitlines()
    must(["squeeze", "changed.dsk"], program)

    image = tmp_path / "changed.dsk"
    rt11vol.init(image, device="rx01", date=DAY, volume_id="PAGE", owner="TEST")
    with rt11vol.open(image, writable=True) as volume:
        for name, data in FILES.items():
            volume.add(name.upper(), data, date=DAY)
        volume.commit()
        volume.add("NOTES.TXT", b"one\ntwo\n", date=datetime.date(2026, 12, 24), text=True)
        volume.commit()
        assert volume.remove("old.dat") == ["OLD.DAT"]
        volume.commit()
        assert volume.rename("PROG.MAC", "MAIN.MAC") == "MAIN.MAC"
        volume.commit()
        assert volume.protect("MAIN.MAC") == ["MAIN.MAC"]
        volume.commit()
        moves = volume.squeeze()
        volume.commit()
        assert image.read_bytes() == (program / "changed.dsk").read_bytes()
        assert volume.listing() == listing("changed.dsk", program) | {"image": str(image)}
        assert [f"would move {move.name}: from block {move.start} to block {move.to}" for move in moves] == would_move
        assert volume.read("NOTES.TXT", text=True) == b"one\ntwo\n"
        assert volume.read("NOTES.TXT")[:10] == b"one\r\ntwo\r\n"


@pytest.fixture
def volume_image(tmp_path):
    """An RX01 with A.TXT (2 blocks), B.TXT (1 block, protected) and C.DAT (3 blocks)."""
    image = tmp_path / "work.dsk"
    rt11vol.init(image, device="rx01", date=DAY)
    with rt11vol.open(image, writable=True) as volume:
        volume.add("A.TXT", b"a" * 1000, date=DAY)
        volume.add("B.TXT", b"b" * 10, date=DAY, protected=True)
        volume.add("C.DAT", b"c" * 1536, date=None)
        volume.commit()
    return image


def test_a_session_goes_on_across_commits_and_its_ids_stay(volume_image):
    with rt11vol.open(volume_image, writable=True) as volume:
        first = {file.name: file for file in volume.files()}
        assert first["B.TXT"].protected and first["C.DAT"].date is None
        volume.rename("A.TXT", "D.TXT")
        volume.commit()
        volume.add("E.TXT", b"e", date=DAY)
        volume.commit()
        now = {file.name: file for file in volume.files()}
        assert now["D.TXT"].id == first["A.TXT"].id and now["D.TXT"].start == first["A.TXT"].start
        assert volume.read(now["D.TXT"]) == b"a" * 1000 + bytes(24)
        assert volume.read("e.txt") == b"e" + bytes(511)
        assert not volume.has_changes


def test_changes_name_files_as_the_changes_before_them_leave_them(volume_image, tmp_path):
    with rt11vol.open(volume_image, writable=True) as volume:
        volume.rename("A.TXT", "F.TXT")
        assert volume.protect("F.TXT") == ["F.TXT"]
        volume.add("G.TXT", b"g" * 600, date=DAY)
        assert volume.rename("G.TXT", "H.TXT") == "H.TXT"
        with pytest.raises(rt11vol.NoMatch):
            volume.remove("A.TXT")
        # The files are as the image has them until the commit.
        assert [file.name for file in volume.files()] == ["A.TXT", "B.TXT", "C.DAT"]
        volume.commit()
    # The program, the same changes by the final names.
    program = tmp_path / "program"
    program.mkdir()
    rt11vol.init(program / "work.dsk", device="rx01", date=DAY)
    (program / "h.txt").write_bytes(b"g" * 600)
    with rt11vol.open(program / "work.dsk", writable=True) as volume:
        volume.add("A.TXT", b"a" * 1000, date=DAY)
        volume.add("B.TXT", b"b" * 10, date=DAY, protected=True)
        volume.add("C.DAT", b"c" * 1536, date=None)
        volume.commit()
    for step in [["rename", "work.dsk", "A.TXT", "F.TXT"], ["protect", "work.dsk", "F.TXT"],
                 ["add", "--date", DAY.isoformat(), "work.dsk", "h.txt"]]:
        must(step, program)
    assert volume_image.read_bytes() == (program / "work.dsk").read_bytes()


def test_a_file_added_and_removed_in_one_change_is_never_written(volume_image):
    with rt11vol.open(volume_image, writable=True) as volume:
        start = volume.listing()["entries"][-1]["start"]
        volume.add("GONE.TXT", b"x" * 5000, date=DAY)
        assert volume.remove("GONE.TXT") == ["GONE.TXT"]
        volume.add("KEPT.TXT", b"k", date=DAY)
        volume.commit()
        assert [(file.name, file.start) for file in volume.files()][-1] == ("KEPT.TXT", start)
    assert volume_image.read_bytes()[(start + 1) * 512:(start + 10) * 512] == bytes(9 * 512)
    assert must(["check", "work.dsk"], volume_image.parent).out == b""


def test_a_change_not_committed_changes_nothing(volume_image):
    before = volume_image.read_bytes()
    with rt11vol.open(volume_image, writable=True) as volume:
        volume.add("NEW.TXT", b"new", date=DAY)
        volume.remove("A.TXT")
        volume.unprotect("B.TXT")
        volume.set_date("C.DAT", date=DAY)
        assert volume.has_changes
    with pytest.raises(KeyError):
        with rt11vol.open(volume_image, writable=True) as volume:
            volume.remove("*.TXT", force=True)
            raise KeyError("on the way")
    with rt11vol.open(volume_image, writable=True) as volume:
        volume.squeeze()
        volume.discard()
        volume.commit()
    assert volume_image.read_bytes() == before
    assert not volume_image.with_name("work.dsk.rt11vol-journal").exists()


def test_replace_force_dates_and_the_room_left(volume_image):
    with rt11vol.open(volume_image, writable=True) as volume:
        free = volume.room()
        assert free.volume_blocks == 494 and free.free_blocks == free.largest_area
        volume.add("B.TXT", b"new b", replace=True, force=True, date=None)
        volume.set_date("*.DAT", date=datetime.date(1999, 12, 31))
        assert volume.room().free_blocks == free.free_blocks - 1
        volume.commit()
        files = {file.name: file for file in volume.files()}
        assert files["B.TXT"].date is None and not files["B.TXT"].protected
        assert files["C.DAT"].date == datetime.date(1999, 12, 31)
        assert volume.read("B.TXT", text=True) == b"new b"
        assert volume.room().free_blocks == free.free_blocks


def test_threads_change_one_session_at_once(tmp_path):
    """Each call chooses its files and changes them in one hold of the session's lock, so that
    another thread's change between the two cannot shift what it chose."""
    import concurrent.futures
    rt11vol.init(tmp_path / "shared.dsk", device="rl01", date=DAY)
    with rt11vol.open(tmp_path / "shared.dsk", writable=True) as volume:
        def work(thread):
            for i in range(40):
                name = f"T{thread}F{i}.DAT"
                volume.add(name, bytes(512), date=DAY)
                volume.protect(name)
                volume.set_date(name, date=None)
                if i % 2:
                    volume.rename(name, f"T{thread}G{i}.DAT")
                    volume.remove(f"T{thread}G{i}.DAT", force=True)
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            list(pool.map(work, range(8)))
        volume.commit()
        files = volume.files()
    assert sorted(file.name for file in files) == sorted(f"T{t}F{i}.DAT" for t in range(8) for i in range(0, 40, 2))
    assert all(file.protected and file.date is None for file in files)
    assert listing("shared.dsk", tmp_path)["files"] == 160
