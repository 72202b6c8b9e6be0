# SPDX-License-Identifier: MIT
"""The page's images opened from Python: info(), listing(), files(), check() and read() give
what rt11vol info --json, list --json, check and extract give, and what the program cannot
read raises its words."""

import json

import pytest

import rt11vol
from conftest import extracted, rt11vol as run

READS = [
    {"image": "segments.dsk"},
    {"image": "rx01.dsk"},
    {"image": "rx01.dsk", "format": "rx01"},
    {"image": "floppy.imd"},
    {"image": "segments.dsk.gz"},
    {"image": "members.dsk.gz"},
    {"image": "two.zip", "member": "floppy.dsk"},
    {"image": "two.zip", "member": "segments.dsk"},
    {"image": "trailer.dsk"},
    {"image": "partitioned.dsk", "partition": 1},
    {"image": "partitioned.dsk"},
    {"image": "damaged.dsk"},
]


def words(case):
    said = []
    if "format" in case:
        said += ["--format", case["format"]]
    if "partition" in case:
        said += ["--partition", str(case["partition"])]
    if "member" in case:
        said += ["--member", case["member"]]
    return said


def options(case):
    return {key: case[key] for key in ("format", "partition", "member") if key in case}


def label(case):
    return "-".join(str(value) for value in case.values())


@pytest.mark.parametrize("case", READS, ids=label)
def test_what_python_reads_is_what_the_program_reads(case, page_images, monkeypatch, tmp_path):
    monkeypatch.chdir(page_images)
    image = case["image"]
    info = json.loads(run(["info", "--json", *words(case), image], page_images).out)
    listed = json.loads(run(["list", "--json", *words(case), image], page_images).out)
    check = run(["check", *words(case), image], page_images)
    assert rt11vol.info(image, **options(case)) == info
    with rt11vol.open(image, **options(case)) as volume:
        assert volume.info() == info
        assert volume.listing() == listed
        assert volume.check() == check.out.decode().splitlines()
        files = volume.files()
        assert [(f.name, f.type, f.blocks, f.start, f.date and f.date.isoformat(), f.protected, f.read_only)
                for f in files] == [
            (e["name"] + ("." + e["type"] if e["type"] else ""), e["type"], e["blocks"], e["start"], e["date"],
             e["protected"], e["readOnly"])
            for e in listed["entries"] if e["kind"] == "permanent"]
        for text in (False, True):
            cli = extracted(image, (["--text"] if text else []) + words(case), page_images, tmp_path / str(text))
            # Of two files of one name, extract writes the first.
            by_file = {}
            for file in files:
                by_file.setdefault(file.name, volume.read(file, text=text))
            assert by_file == cli
            assert {name: volume.read(name.lower(), text=text) for name in cli} == cli


CANNOT_READ = [
    ({"image": "notes.txt"}, rt11vol.NotAnImage, "NoFirstSegment"),
    ({"image": "two.zip"}, rt11vol.MediumError, "MemberNeeded"),
    ({"image": "two.zip", "member": "none.dsk"}, rt11vol.MediumError, "NoSuchMember"),
    ({"image": "partitioned.dsk", "partition": 5}, rt11vol.MediumError, "NoSuchPartition"),
    ({"image": "rx01.dsk", "format": "logical"}, rt11vol.MediumError, "NothingChecksOut"),
    ({"image": "cut.dsk.gz"}, rt11vol.MediumError, "DamagedContainer"),
    ({"image": "missing.dsk"}, rt11vol.CannotOpen, "CannotOpen"),
]


@pytest.mark.parametrize("case, error, status", CANNOT_READ, ids=[label(case) for case, _, _ in CANNOT_READ])
def test_what_the_program_cannot_read_raises_its_words(case, error, status, page_images, monkeypatch):
    monkeypatch.chdir(page_images)
    said = run(["list", "--json", *words(case), case["image"]], page_images)
    assert said.status == 2
    with pytest.raises(error) as raised:
        rt11vol.open(case["image"], **options(case))
    assert raised.value.status == status
    assert raised.value.path == case["image"]
    assert said.err.splitlines()[0].startswith(f"rt11vol: {raised.value}")
    if status in ("MemberNeeded", "NoSuchMember"):
        assert raised.value.members == [line.strip() for line in said.err.splitlines()[1:]]


def test_a_writer_and_a_reader_of_one_image_wait_for_each_other_without_the_gil(page_images, tmp_path):
    """A reader that waits for the writer's lock lets go of the GIL: the thread that holds the
    writer goes on, and closes it, and then the reader opens the image."""
    import shutil
    import threading
    import time
    image = tmp_path / "segments.dsk"
    shutil.copy(page_images / "segments.dsk", image)
    writer = rt11vol.open(image, writable=True)
    opened = []

    def read():
        start = time.monotonic()
        with rt11vol.open(image) as volume:
            opened.append((len(volume.files()), time.monotonic() - start))

    reader = threading.Thread(target=read)
    reader.start()
    counted = 0
    until = time.monotonic() + 0.3
    while time.monotonic() < until:
        counted += 1
    writer.close()
    reader.join(30)
    assert counted > 1000
    assert opened and opened[0][0] == 6 and opened[0][1] < 5


def test_threads_read_one_session_at_once(page_images):
    import concurrent.futures
    with rt11vol.open(page_images / "segments.dsk") as volume:
        files = volume.files()
        alone = [volume.read(file) for file in files]
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            for _ in range(3):
                assert list(pool.map(volume.read, files)) == alone


RECOVERIES = [
    {"image": "damaged.dsk"},
    {"image": "segments.dsk"},
    {"image": "rx01.dsk"},
    {"image": "two.zip", "member": "floppy.dsk"},
]


@pytest.mark.parametrize("case", RECOVERIES, ids=label)
def test_what_python_recovers_is_what_the_program_recovers(case, page_images, monkeypatch, tmp_path):
    import warnings
    monkeypatch.chdir(page_images)
    image = case["image"]
    said = run(["recover", "--json", *words(case), image, str(tmp_path / "cli")], page_images)
    with warnings.catch_warnings(record=True) as noted:
        warnings.simplefilter("always")
        found = rt11vol.recover(image, tmp_path / "python" / "made", **options(case))
    assert found == json.loads(said.out.replace(str(tmp_path / "cli").encode(), str(tmp_path / "python" / "made").encode()))
    assert [str(note.message) for note in noted] == [line.removeprefix("rt11vol: ") for line in said.err.splitlines()]
    dated = {file["name"] for file in found["files"] if file["date"]}

    def files(folder):
        # A file without a date has the time it was written.
        return {path.name: (path.read_bytes(), path.stat().st_mtime if path.name in dated else None)
                for path in folder.iterdir()}
    written = files(tmp_path / "cli")
    assert files(tmp_path / "python" / "made") == written
    assert written and all(file["written"] for file in found["files"] if file["name"] in written)
    # Again, onto what is there: nothing is replaced, and each file says so.
    with warnings.catch_warnings(record=True) as noted:
        warnings.simplefilter("always")
        again = rt11vol.recover(image, tmp_path / "python" / "made", **options(case))
    assert not any(file["written"] for file in again["files"])
    assert len(noted) >= len(written)


def test_recover_of_what_holds_no_directory_raises_not_an_image(page_images, monkeypatch, tmp_path):
    monkeypatch.chdir(page_images)
    said = run(["recover", "notes.txt", str(tmp_path / "cli")], page_images)
    assert said.status == 2
    with pytest.raises(rt11vol.NotAnImage) as raised:
        rt11vol.recover("notes.txt", tmp_path / "python", dry_run=True)
    assert said.err.splitlines()[-1] == f"rt11vol: {raised.value}"
    with pytest.raises(rt11vol.CannotOpen):
        rt11vol.recover("missing.dsk", tmp_path / "python")
