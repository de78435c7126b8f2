"""The examples of doc/python.md, run in order in one directory as a reader
runs them; the output a block shows in comments after its print is checked."""

import contextlib
import io
import pathlib
import re

from conftest import run_python

DOC = pathlib.Path(__file__).resolve().parents[2] / "doc" / "python.md"
README = DOC.parents[1] / "README.md"
BLOCKS = re.findall(r"```python\n(.*?)```", DOC.read_text(), re.S)


def shown_output(block):
    """The comment lines after the first print of a block: what it prints."""
    if "print(" not in block:
        return None
    after = block[block.index("print("):]
    return [line[2:] for line in after.splitlines() if line.startswith("# ")]


def test_the_guide_has_examples():
    assert len(BLOCKS) >= 6


def test_examples_run_as_shown(workdir):
    namespace = {}
    for number, block in enumerate(BLOCKS):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            exec(compile(block, f"{DOC.name} example {number + 1}", "exec"), namespace)
        expected = shown_output(block)
        if expected is not None:
            assert out.getvalue().splitlines() == expected, f"example {number + 1}"



def test_the_readme_example(workdir):
    # In a process of its own, as a user runs it.
    [block] = re.findall(r"```python\n(.*?)```", README.read_text(), re.S)
    assert run_python(block) == "7.5\n"
