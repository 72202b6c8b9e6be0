# SPDX-License-Identifier: MIT
"""The module as a user meets it: its version is the program's, help() shows its docstrings,
its type stubs name what the extension has, and recover says that it is not there yet."""

import ast
import pydoc
from pathlib import Path

import pytest

import rt11vol
from conftest import rt11vol as run


def test_the_version_is_the_programs(tmp_path):
    assert run(["--version"], tmp_path).out.decode() == f"rt11vol {rt11vol.__version__}\n"


def test_help_shows_every_public_name_with_its_docstring():
    text = pydoc.render_doc(rt11vol, renderer=pydoc.plaintext)
    for name in rt11vol.__all__:
        if name == "__version__":
            continue
        value = getattr(rt11vol, name)
        assert value.__doc__, f"{name} has no docstring"
        assert name in text
    for method in ("info", "listing", "files", "read", "add", "remove", "rename", "protect", "squeeze", "commit"):
        assert getattr(rt11vol.Volume, method).__doc__.strip()


def test_the_stubs_name_what_the_extension_has():
    stub = ast.parse((Path(rt11vol.__file__).parent / "_native.pyi").read_text())
    session = next(node for node in stub.body if isinstance(node, ast.ClassDef) and node.name == "Session")
    stubbed = {node.name for node in session.body if isinstance(node, ast.FunctionDef)} - {"__init__"}
    native = {name for name in dir(rt11vol._native.Session) if not name.startswith("_")}
    assert stubbed == native
    functions = {node.name for node in stub.body if isinstance(node, ast.FunctionDef)}
    assert functions == {name for name in dir(rt11vol._native)
                         if callable(getattr(rt11vol._native, name)) and not name.startswith("_")} - {"Session"}
    assert (Path(rt11vol.__file__).parent / "py.typed").exists()


def test_every_status_of_the_library_raises_a_class_of_the_module():
    classes = rt11vol._native.status_classes()
    # Every code of status.h, Ok to JournalLeft.
    assert len(classes) == 78 and classes["NoRoom"] == "NoRoom" and classes["HasProblems"] == "NotWritable"
    for status, name in classes.items():
        assert issubclass(getattr(rt11vol, name), rt11vol.Error), status
