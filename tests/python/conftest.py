# SPDX-License-Identifier: MIT
"""What the tests of the Python module stand on: the rt11vol program and runs of it, the images
that the page's tests open (made by page_images with the image builder), and volumes made by
the program for a test of its own."""

import json
import os
import subprocess
from pathlib import Path
from typing import Dict, List, NamedTuple, Optional

import pytest

RT11VOL = os.environ["RT11VOL_BINARY"]
PAGE_IMAGES = os.environ.get("RT11VOL_PAGE_IMAGES")
FAULT_LIBRARY = os.environ.get("RT11VOL_FAULT_LIBRARY")


class Run(NamedTuple):
    status: int
    out: bytes
    err: str


def rt11vol(args: List[str], cwd: Path, environment: Optional[Dict[str, str]] = None) -> Run:
    """The program run in the folder, as a user runs it there."""
    env = dict(os.environ, TZ=os.environ.get("TZ", "UTC0"))
    env.update(environment or {})
    run = subprocess.run([RT11VOL, *args], cwd=cwd, capture_output=True, env=env)
    return Run(run.returncode, run.stdout, run.stderr.decode("utf-8", "replace"))


def must(args: List[str], cwd: Path) -> Run:
    run = rt11vol(args, cwd)
    assert run.status == 0, f"rt11vol {' '.join(args)}: {run.err}"
    return run


def listing(image: str, cwd: Path, words: List[str] = ()) -> dict:
    return json.loads(rt11vol(["list", "--json", *words, image], cwd).out)


def extracted(image: str, words: List[str], cwd: Path, into: Path) -> Dict[str, bytes]:
    """The files that rt11vol extract writes, by name."""
    into.mkdir(parents=True)
    rt11vol(["extract", "-C", str(into), *words, image], cwd)
    return {path.name: path.read_bytes() for path in into.iterdir()}


@pytest.fixture(scope="session")
def page_images(tmp_path_factory) -> Path:
    """The page's images: segments.dsk, rx01.dsk, floppy.imd, two.zip, damaged.dsk, ..."""
    if PAGE_IMAGES is None:
        pytest.skip("page_images is not built")
    folder = tmp_path_factory.mktemp("images")
    subprocess.run([PAGE_IMAGES, str(folder)], check=True)
    return folder
