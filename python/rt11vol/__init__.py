# SPDX-License-Identifier: MIT
"""RT-11 disk images from Python, through the rt11vol library's volume session.

Open an image, look at it, change it and commit the change whole or not at all::

    import datetime, rt11vol

    with rt11vol.open("games.rl02") as volume:
        print(volume.info())                  # the dict that `rt11vol info --json` gives
        for file in volume.files():           # name, type, blocks, start, date, protected, ...
            data = volume.read(file)          # its whole blocks, as bytes

    with rt11vol.open("work.dsk", writable=True) as volume:
        volume.add("README.TXT", b"Hello\\n", date=datetime.date(1985, 9, 2), text=True)
        volume.remove("*.BAK")
        volume.rename("A.TXT", "B.TXT")
        volume.protect("B.TXT")
        volume.commit()                       # all of it, or nothing
        volume.squeeze()                      # a change of its own
        volume.commit()

    rt11vol.init("floppy.dsk", device="rx01", order="physical")

Every image that the rt11vol program reads is read: blocks in order, floppies in physical
sector order, ImageDisk files, compressed images and zip archives, an emulator's trailer, the
partitions of a large disk. A change is planned in memory and reaches the image only through
commit(), which writes the data into free blocks, journals every block it overwrites and then
writes the directory; leaving the `with` block without commit() changes nothing. A session
open for changes holds the image's writer lock until it is closed, as the program does.

Names are str (RT-11 names such as "SWAP.SYS", in any letter case; "*", "?" and "%" match as
the program matches them), bytes are bytes, dates are datetime.date. Every refusal is an
rt11vol.Error with the library's words. The module lets go of the GIL while the library works.
"""

from __future__ import annotations

import datetime as _datetime
import os as _os
import warnings as _warnings
from typing import Any, Dict, List, NamedTuple, Optional, Tuple, Union

from . import _native

__version__: str = _native.version
"""The version of the rt11vol library that the module is built on."""

__all__ = [
    "open", "info", "init", "recover", "Volume", "File", "Move", "Room",
    "Error", "UsageError", "BadName", "CannotOpen", "InUse", "JournalError", "MediumError",
    "NotAnImage", "NotWritable", "NoMatch", "ManyMatch", "Exists", "Protected", "NoRoom",
    "OtherChangesFirst", "ChangedElsewhere", "CommitFailed", "Note", "__version__",
]

PathLike = Union[str, bytes, "_os.PathLike[str]", "_os.PathLike[bytes]"]
DateLike = Union[_datetime.date, None, str]


# ---- Errors ----

class Error(Exception):
    """A refusal of the rt11vol library, in its words.

    message is the library's words, such as "no room for BIG.DAT: it needs 196 blocks, the
    largest empty area has 72"; status the name of the library's status code ("NoRoom"), or
    None for what the module itself refuses; errno the system's error number behind it, or
    None; path the image's path. str() gives "path: message".
    """

    def __init__(self, message: str, status: Optional[str] = None, errno: Optional[int] = None,
                 path: Optional[str] = None) -> None:
        super().__init__(message)
        self.message = message
        self.status = status
        self.errno = errno
        self.path = path

    def __str__(self) -> str:
        return f"{self.path}: {self.message}" if self.path else self.message


class UsageError(Error, ValueError):
    """What was asked cannot be: an unknown device or format, a date outside 1972 to 2099."""


class BadName(UsageError):
    """A name that RT-11 cannot hold: 1 to 6 of A-Z, 0-9 and $, then a type of up to 3."""


class CannotOpen(Error, OSError):  # type: ignore[misc]  # errno is None where there is none
    """The image cannot be opened, locked or made: no such file, no permission, not a disk
    image, or (for init) something in the way."""

    def __init__(self, message: str, status: Optional[str] = None, errno: Optional[int] = None,
                 path: Optional[str] = None) -> None:
        Error.__init__(self, message, status, errno, path)
        self.strerror = message
        self.filename = path

    def __str__(self) -> str:
        return Error.__str__(self)


class InUse(CannotOpen):
    """Another program holds the image's lock: a writer, or (for a reader) a writer that did
    not finish in time."""


class JournalError(Error):
    """The journal beside the image cannot be trusted, rolled back or removed."""


class MediumError(Error):
    """What the image holds cannot be read: a damaged container, a zip member or partition
    that is not there, an order under which nothing makes sense, an unreadable sector. Raised
    by read(), it carries the file's bytes as data, zeros where they could not be read; for a
    zip archive whose image must be chosen, members names its images (the first 64)."""

    data: Optional[bytes] = None
    members: Optional[List[str]] = None


class NotAnImage(Error):
    """The image holds no RT-11 directory."""


class NotWritable(Error):
    """The volume is not changed: it is open for reading, compressed, in an ImageDisk file, or
    its directory has problems (see rt11vol check)."""


class NoMatch(Error, LookupError):
    """No file matches the name or pattern."""


class ManyMatch(Error):
    """A pattern matches several files where one is renamed."""


class Exists(Error):
    """A file of the name is on the volume already (replace=True replaces it), or is given
    twice in one change."""


class Protected(Error):
    """The file is protected (force=True deletes or replaces it all the same)."""


class NoRoom(Error):
    """No empty area holds the file, the directory is full, or the file is larger than a
    volume can hold."""


class OtherChangesFirst(Error):
    """squeeze() is a change of its own: commit the others first."""


class ChangedElsewhere(Error):
    """Another program changed the directory since this session read it: nothing is written
    to it any more; open it anew."""


class CommitFailed(Error):
    """The commit could not be written; the volume is as it was (the words say so, and say
    what to do when it could not be rolled back)."""


class Note(UserWarning):
    """What the library says on the way, such as a journal rolled back; given as a warning."""


# ---- Values ----

class File(NamedTuple):
    """A permanent file of the volume, as `rt11vol list --json` gives it.

    name is the host name ("SWAP.SYS", "FOO" for no type), by which read() and the changes
    take it; type the type alone ("SYS"); blocks its length; start its first block; date a
    datetime.date or None; id the session's for the entry, which stays while the file is
    there (across commits, renames and moves). A File belongs to the session that gave it: read()
of another session's raises NoMatch.
    """

    name: str
    type: str
    blocks: int
    start: int
    date: Optional[_datetime.date]
    protected: bool
    read_only: bool
    id: int


class Move(NamedTuple):
    """A file that squeeze() moves: from its first block to another."""

    name: str
    start: int
    to: int
    blocks: int


class Room(NamedTuple):
    """The blocks and entries free, as the changes planned so far leave them."""

    volume_blocks: int
    free_blocks: int
    largest_area: int
    free_entries: int


# ---- The session ----

def _json(text: bytes) -> Dict[str, Any]:
    # json is imported when it is needed: it takes longer to import than the module itself.
    import json
    value: Dict[str, Any] = json.loads(text)
    return value


def _fspath(path: PathLike) -> bytes:
    # Cut at a NUL, the path would be another file's, as os refuses it.
    encoded = _os.fsencode(path)
    if b"\0" in encoded:
        raise ValueError("embedded null byte")
    return encoded


def _text(value: Optional[str], what: str) -> Optional[str]:
    if value is not None and not isinstance(value, str):
        raise TypeError(f"{what} is a str or None, not {type(value).__name__}")
    if value is not None and "\0" in value:
        raise ValueError("embedded null byte")
    return value


def _partition(partition: Optional[int], path: PathLike) -> int:
    if partition is None:
        return -1
    number = int(partition)
    if number < 0 or number > 0x7fffffff:
        raise UsageError(f'a partition is a number from 0 on, not "{partition}"', None, None, _os.fsdecode(path))
    return number


def _number(value: Optional[int], most: int, option: str, path: PathLike) -> int:
    # As init's options take them: a whole number in the range, or none.
    if value is None:
        return -1
    number = int(value)
    if number < 0 or number > most:
        raise UsageError(f"{option} needs a number in its range", None, None, _os.fsdecode(path))
    return number


# Each session's Files carry its number above the library's id, so that a File of another
# session is told apart from this one's file of the same id.
_SESSION_BITS = 32
_sessions = 0


def _names(names: Tuple[str, ...]) -> List[str]:
    if not names:
        raise TypeError("give at least one name or pattern")
    return [str(name) for name in names]


class Volume:
    """A session on one image, made by rt11vol.open().

    files(), info(), listing() and read() show the volume as it is on the image, as last
    committed. add(), remove(), rename(), protect(), unprotect(), set_date() and squeeze() plan
    changes in memory; they name files as the changes planned so far leave them (a file
    renamed is known by its new name, a file added can be renamed or removed again). commit()
    writes them all or none; discard() forgets them. A refused change raises and plans
    nothing. Use it in a `with` block, or close() it.
    """

    def __init__(self, session: _native.Session) -> None:
        global _sessions
        _sessions += 1
        self._session = session
        self._serial = _sessions

    def __enter__(self) -> "Volume":
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else "writable" if self.writable else "read-only"
        return f"<rt11vol.Volume {self.path!r} {state}>"

    @property
    def path(self) -> str:
        """The image's path, as given."""
        return self._session.path

    @property
    def writable(self) -> bool:
        """Whether the session may change the volume."""
        return self._session.writable

    @property
    def closed(self) -> bool:
        """Whether close() was called."""
        return self._session.closed

    @property
    def notes(self) -> List[str]:
        """What opening said on the way, such as a change cut short that was rolled back."""
        return self._session.notes()

    def close(self) -> None:
        """Forgets the changes not committed, closes the image and gives up its lock."""
        self._session.close()

    # ---- Looking ----

    def info(self) -> Dict[str, Any]:
        """What the image is, as the dict that `rt11vol info --json` gives: its size, the
        containers, the trailer, the sector order and why, the geometry, the partitions, the
        boot blocks, the home block."""
        return _json(self._session.info_json())

    def listing(self) -> Dict[str, Any]:
        """The whole directory as the dict that `rt11vol list --json` gives: the layout, the
        segments, every entry (empty areas, tentative files and unknown entries too), the
        totals and the problems."""
        return _json(self._session.list_json())

    def check(self) -> List[str]:
        """What `rt11vol check` finds, a line each as it prints them, in the order of the
        chain: the problems, and the notes, which begin with "note: " and are no problem. A
        volume with a problem is not changed."""
        return self._session.check_text().decode("utf-8", "replace").splitlines()

    def files(self) -> List[File]:
        """The permanent files in directory order."""
        files = [File._make(row) for row in self._session.files()]
        return [file._replace(id=self._serial << _SESSION_BITS | file.id) for file in files]

    def read(self, file: Union[str, File], text: bool = False) -> bytes:
        """The file's bytes: its whole blocks, or with text=True as `extract --text` writes it
        (CR LF as LF, the NULs that pad the last block and a ^Z at the end gone). file is a
        name (the first file of it, in any letter case) or a File of files().
        Raises NoMatch, or MediumError (with the bytes as data) for blocks it cannot read."""
        if isinstance(file, File):
            if file.id >> _SESSION_BITS != self._serial:
                raise NoMatch(f"{file.name} is a File of another session: read it there, or by its name", None, None,
                              self.path)
            return self._session.read(file.id & ((1 << _SESSION_BITS) - 1), text)
        return self._session.read(str(file), text)

    def room(self) -> Room:
        """The blocks and entries free, as the changes planned so far leave them."""
        return Room._make(self._session.room())

    @property
    def has_changes(self) -> bool:
        """Whether changes are planned that are not committed."""
        return self._session.has_changes()

    # ---- Changing ----

    def add(self, name: str, data: bytes, *, date: DateLike = "today", text: bool = False,
            protected: bool = False, replace: bool = False, force: bool = False) -> None:
        """Plans a new file into the smallest empty area that holds it, as `rt11vol add` does.

        data is bytes (or any buffer of bytes), padded with zeros to whole blocks; text=True
        writes LF line ends as CR LF. date is a datetime.date of 1972 to 2099, None for no date,
        or "today" (the default: the host's local day). A file of the name raises Exists unless
        replace=True, and a protected one raises Protected unless force=True too. Raises
        BadName, NoRoom, Exists, Protected, NotWritable."""
        self._session.add(str(name), data, date, text, protected, replace, force)

    def remove(self, *names: str, force: bool = False) -> List[str]:
        """Plans the removal of the files that the names and patterns match ("*.BAK"), as
        `rt11vol delete` does; returns their names. A pattern that matches nothing raises
        NoMatch, a protected file Protected unless force=True; then nothing is planned."""
        return self._session.remove(_names(names), force)

    def rename(self, old: str, new: str, *, replace: bool = False, force: bool = False) -> str:
        """Plans the renaming of the one file that old matches, as `rt11vol rename` does; a
        protected file stays protected. A file named new raises Exists unless replace=True (a
        protected one Protected, unless force=True too). Returns the new name."""
        return self._session.rename(str(old), str(new), replace, force)

    def protect(self, *names: str) -> List[str]:
        """Plans the protection of the files that the names and patterns match; returns their
        names."""
        return self._session.protect(_names(names), True)

    def unprotect(self, *names: str) -> List[str]:
        """Plans taking the protection off the files that the names and patterns match;
        returns their names."""
        return self._session.protect(_names(names), False)

    def set_date(self, *names: str, date: DateLike) -> List[str]:
        """Plans the date of the files that the names and patterns match: a datetime.date of
        1972 to 2099, None for no date, or "today". Returns their names."""
        return self._session.set_date(_names(names), date)

    def squeeze(self) -> List[Move]:
        """Plans moving the files down so that the free blocks are one area at the end, as
        `rt11vol squeeze` does (BAD files stay where they are, renamed FILE.BAD). A change of
        its own: with other changes planned it raises OtherChangesFirst. Returns the moves."""
        return [Move._make(move) for move in self._session.squeeze()]

    # ---- Committing ----

    def commit(self) -> None:
        """Writes every change planned, all or nothing, and goes on from the directory as
        committed. On a failure (CommitFailed, ChangedElsewhere, or Exists for two files of one
        name) the volume is as it was and the changes are forgotten."""
        self._session.commit()

    def discard(self) -> None:
        """Forgets every change planned since the last commit."""
        self._session.discard()


def open(path: PathLike, *, format: Optional[str] = None, partition: Optional[int] = None,
         member: Optional[str] = None, writable: bool = False) -> Volume:
    """Opens the RT-11 volume in the image at path, as the rt11vol program opens it.

    format forces the sector order ("logical", "rx01", "rx02", "rx50"; by default it is worked
    out from the image); partition chooses one of a large disk's (by default the first);
    member a zip archive's image. writable=True opens it for changes, as the one writer: a
    change that a crash cut short is rolled back first (see notes). Raises CannotOpen, InUse,
    MediumError, NotAnImage, JournalError, or NotWritable (writable=True on a volume that
    cannot be changed)."""
    session = _native.Session(_fspath(path), _text(format, "format"), _partition(partition, path),
                              _text(member, "member"), writable, True)
    return Volume(session)


def info(path: PathLike, *, format: Optional[str] = None, partition: Optional[int] = None,
         member: Optional[str] = None) -> Dict[str, Any]:
    """What the image is, as the dict that `rt11vol info --json` gives, also for an image that
    holds no RT-11 directory."""
    session = _native.Session(_fspath(path), _text(format, "format"), _partition(partition, path),
                              _text(member, "member"), False, False)
    try:
        return _json(session.info_json())
    finally:
        session.close()


_FLOPPY_ORDERS = {"rx01": "rx01", "rx02": "rx02", "rx50": "rx50"}


def init(path: PathLike, *, device: Optional[str] = None, blocks: Optional[int] = None,
         order: str = "logical", segments: Optional[int] = None, extra_bytes: int = 0,
         volume_id: Optional[str] = None, owner: Optional[str] = None,
         date: Union[_datetime.date, str] = "today", force: bool = False) -> None:
    """Makes a new, empty volume at path, exactly as `rt11vol init` does.

    device is "rx01", "rx02", "rx50", "rk05", "rl01" or "rl02", or blocks gives the size; order
    "physical" (or the floppy's name, "rx01", "rx02", "rx50") makes a floppy in physical sector
    order. segments, extra_bytes, volume_id (default "RT11A") and owner are the directory's and
    home block's; date that of the empty area (a datetime.date, or "today"). An existing file
    is replaced only with force=True, through the journal, all or nothing. Raises UsageError
    for what cannot be asked, CannotOpen where no volume can be made, in rt11vol init's words.
    """
    if order == "physical":
        if device not in _FLOPPY_ORDERS:
            raise UsageError('order "physical" is a floppy\'s: give device "rx01", "rx02" or "rx50"', None, None,
                             _os.fsdecode(path))
        order = _FLOPPY_ORDERS[device]
    when = date.isoformat() if isinstance(date, _datetime.date) else None if date == "today" else str(date)
    notes = _native.init(_fspath(path), _text(device, "device"), None if order == "logical" else _text(order, "order"),
                         _number(blocks, 65535, "--blocks", path), _number(segments, 31, "--segments", path),
                         _number(int(extra_bytes), 998, "--extra-bytes", path), _text(volume_id, "volume_id"),
                         _text(owner, "owner"), _text(when, "date"), force)
    for note in notes:
        _warnings.warn(Note(f"{_os.fsdecode(path)}: {note}"), stacklevel=2)


def recover(path: PathLike, folder: PathLike, *, format: Optional[str] = None, partition: Optional[int] = None,
            member: Optional[str] = None, dry_run: bool = False, force: bool = False,
            lower_case: bool = False) -> Dict[str, Any]:
    """Writes every file that a damaged image still holds into folder, exactly as
    `rt11vol recover` does, and returns the dict that `rt11vol recover --json` gives: for each
    file its name, blocks, start, date, where it came from ("chain", "found" or "lost"), how
    sure that is ("whole", "uncertain", "lost", "missing"), why, and whether it was written;
    and the totals. The files the directory names keep their names and dates; blocks whose
    entries are lost become LOST0001.DAT on. The folder is made if it is not there. The image
    is only read. A file that exists already is not replaced unless force=True; dry_run=True
    writes nothing. What recover says of the files on the way comes as rt11vol.Note warnings.
    Raises CannotOpen, MediumError or NotAnImage (nothing of a directory is left)."""
    where = _fspath(folder)
    if not dry_run:
        _os.makedirs(where, exist_ok=True)
    text, said = _native.recover(_fspath(path), where, _text(format, "format"), _partition(partition, path),
                                 _text(member, "member"), dry_run, force, lower_case)
    for line in said:
        _warnings.warn(Note(f"{_os.fsdecode(path)}: {line}"), stacklevel=2)
    return _json(text)
