"""Fixtures of the objstore package tests: a working directory of its own per
test, and object files written through the library in either store."""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

import objstore

FIXTURES = pathlib.Path(__file__).parent / "fixtures"
STORES = ["current", "legacy"]


@pytest.fixture
def workdir(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return tmp_path


# Every object-file name is used once per process: the current store keeps
# what it loaded by name.
_names = iter(range(1_000_000))


def unique(prefix="plant"):
    return f"{prefix}{next(_names)}"


def path_in(directory, store, name=None):
    name = name or unique()
    return str(directory / (name + ".wfz" if store == "current" else name))


def make_plant(path, store):
    """Machine (Power 7.5, Voltage 400) <- Pump (Maker, Ports) <- BigPump (Voltage 690)."""
    with objstore.open(path, "w", store=store) as plant:
        machine = plant.create("Machine")
        machine["Power"] = 7.5
        machine["Voltage"] = 400.0
        pump = plant.create("Pump", parents=["Machine"])
        pump["Maker"] = "Acme"
        pump["Ports"] = ["in", "out"]
        plant.create("BigPump", parents=["Pump"])["Voltage"] = 690.0
    return path


@pytest.fixture(params=STORES)
def plant(request, workdir):
    """The path of a committed plant, in each store."""
    return make_plant(path_in(workdir, request.param), request.param)


def copy_fixture(name, directory):
    target = directory / name
    shutil.copytree(FIXTURES / name, target)
    for entry in target.iterdir():
        os.chmod(entry, 0o644)
    return target


def run_python(script):
    """Runs a script in another interpreter process with this package; its output."""
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(objstore.__file__)))
    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True,
                          env=env).stdout
