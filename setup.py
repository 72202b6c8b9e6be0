# SPDX-License-Identifier: MIT
"""The Python package rt11vol for pip install . (with Debian's python3-setuptools, offline:
pip install --no-build-isolation .): its Python files from python/rt11vol, and its extension
built by CMake from this tree, for the Python that runs this, with pybind11-dev and its
headers (python3-dev). The metadata are in pyproject.toml; the version is the project's."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = Path(__file__).resolve().parent
VERSION = re.search(r"project\(rt11vol VERSION ([0-9.]+)", (SOURCE / "CMakeLists.txt").read_text()).group(1)


class BuildWithCMake(build_ext):
    """Builds the extension as the project's CMake build does, the library and its commands
    with it, and nothing else: no tools to install, no tests, no mount, no page."""

    def build_extension(self, extension):
        target = Path(self.get_ext_fullpath(extension.name)).resolve()
        build = Path(self.build_temp).resolve() / "cmake"
        subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        f"-DPython3_EXECUTABLE={sys.executable}", "-DRT11VOL_TESTS=OFF", "-DRT11VOL_BENCHMARKS=OFF",
                        "-DRT11VOL_EXAMPLES=OFF", "-DRT11VOL_INSTALL=OFF", "-DRT11VOL_MOUNT=OFF", "-DRT11VOL_PAGE=OFF"],
                       check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "rt11vol_python", "-j", str(os.cpu_count() or 2)],
                       check=True)
        built = next((build / "python" / "rt11vol").glob("_native.*.so"))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=VERSION,
    packages=["rt11vol"],
    package_dir={"rt11vol": "python/rt11vol"},
    package_data={"rt11vol": ["_native.pyi", "py.typed"]},
    ext_modules=[Extension("rt11vol._native", sources=[])],
    cmdclass={"build_ext": BuildWithCMake},
    # Beside CMake's build folders, not in them.
    options={"build": {"build_base": "build-python"}},
)
