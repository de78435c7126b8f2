"""Object files of both stores through the package: the mapping, objects,
slots with inheritance, changes, commit and reload, the context manager."""

import shutil
import subprocess
import sys
import zipfile

import pytest

import objstore
from conftest import STORES, make_plant, path_in, run_python


def test_mapping_of_objects(plant):
    f = objstore.open(plant)
    assert len(f) == 3
    assert sorted(f) == ["BigPump", "Machine", "Pump"]
    assert list(f) == list(f.keys()) == [obj.name for obj in f.values()]
    assert "Pump" in f and "pump" not in f and 7 not in f
    assert f["Pump"].name == "Pump" and f["Pump"].file is f
    with pytest.raises(objstore.ObjectNotFound) as missing:
        f["Nothing"]
    assert isinstance(missing.value, KeyError) and missing.value.code == 1
    assert f.store in STORES and f.mode == "r"


@pytest.mark.parametrize("object_name, slot, inherit, kind, value, source", [
    ("Machine", "Power", False, "f", 7.5, "Machine"),
    ("Pump", "Maker", False, "c", "Acme", "Pump"),
    ("Pump", "ports", False, "x", ["in", "out"], "Pump"),
    ("Pump", "Power", True, "f", 7.5, "Machine"),
    ("BigPump", "Power", True, "f", 7.5, "Machine"),
    ("BigPump", "Maker", True, "c", "Acme", "Pump"),
    ("BigPump", "Voltage", True, "f", 690.0, "BigPump"),
])
def test_reads_with_and_without_inheritance(plant, object_name, slot, inherit, kind, value, source):
    obj = objstore.open(plant)[object_name]
    found = obj.slot(slot, inherit=inherit)
    assert (found.kind, found.value, found.source) == (kind, value, source)
    assert obj.get(slot, inherit=inherit) == value
    if source != object_name:
        assert obj.get(slot) is None and slot not in obj
        with pytest.raises(objstore.SlotNotFound):
            obj[slot]
        with pytest.raises(objstore.SlotNotFound):
            obj.slot(slot)


def test_slots_with_inheritance_and_records(plant):
    f = objstore.open(plant)
    assert [(s.name, s.value, s.source) for s in f["BigPump"].slots(inherit=True)] == [
        ("Maker", "Acme", "Pump"), ("Ports", ["in", "out"], "Pump"),
        ("Power", 7.5, "Machine"), ("Voltage", 690.0, "BigPump")]
    assert dict(f["Pump"]) == {"Maker": "Acme", "Ports": ["in", "out"]}
    assert f["Pump"].parents == ["Machine"] and f["BigPump"].type == "Pump"
    assert f["Machine"].parents == [] and f["Machine"].type in (None, "")
    rows = sorted(f.records())
    assert rows == [("BigPump", "Voltage", "f", "", 690.0), ("Machine", "Power", "f", "", 7.5),
                    ("Machine", "Voltage", "f", "", 400.0), ("Pump", "Maker", "c", "Acme", None),
                    ("Pump", "Ports", "x", "in\nout", None)]
    assert all(type(row) is tuple for row in rows)


@pytest.mark.parametrize("value, kind, read_back", [
    (2.5, "f", 2.5),
    (3, "f", 3.0),
    (-1e300, "f", -1e300),
    ("text", "c", "text"),
    ("two\nlines", "c", "two\nlines"),
    ("", "c", ""),
    (["a", "b", "c"], "x", ["a", "b", "c"]),
    (("a", ""), "x", ["a", ""]),
    ([], "x", []),
])
@pytest.mark.parametrize("store", STORES)
def test_assignment_by_python_type(workdir, store, value, kind, read_back):
    path = make_plant(path_in(workdir, store), store)
    with objstore.open(path, "w") as f:
        f["Pump"]["New"] = value
        f["Pump"]["Maker"] = value  # replaces a text slot's value, whatever the kind
    obj = objstore.open(path)["Pump"]
    for slot in ("New", "Maker"):
        assert obj.slot(slot).kind == kind
        assert obj[slot] == read_back


@pytest.mark.parametrize("value, error", [
    (True, TypeError), (None, TypeError), (b"bytes", TypeError), ({"a": 1}, TypeError),
    ([1, 2], TypeError), (["a\nb"], objstore.InvalidArgument),
])
def test_values_of_other_types_are_refused(plant, value, error):
    with objstore.open(plant, "w") as f:
        with pytest.raises(error):
            f["Pump"]["Bad"] = value
        assert "Bad" not in f["Pump"]


@pytest.mark.parametrize("store", STORES)
def test_create_delete_and_types(workdir, store):
    path = make_plant(path_in(workdir, store), store)
    with objstore.open(path, "w") as f:
        with pytest.raises(objstore.ObjectExists) as exists:
            f.create("Pump")
        assert exists.value.code == 10
        assert f.create("Pump", exist_ok=True)["Maker"] == "Acme"
        valve = f.create("Valve", parents=["Machine", "Pump"])
        assert valve.parents == ["Machine", "Pump"] and valve.get("Maker", inherit=True) == "Acme"
        valve.parents = ["Pump"]
        assert valve.type == "Pump"
        del f["Pump"]["Ports"]
        with pytest.raises(objstore.SlotNotFound):
            del f["Pump"]["Ports"]
        f.delete("BigPump")
        with pytest.raises(objstore.ObjectNotFound):
            f.delete("BigPump")
        with pytest.raises(objstore.InvalidArgument):
            f["Pump"]["type"] = "x"
        with pytest.raises(TypeError):
            f.create("X", parents="Machine")
    f = objstore.open(path)
    assert sorted(f) == ["Machine", "Pump", "Valve"]
    assert "Ports" not in f["Pump"] and f["Valve"].parents == ["Pump"]


@pytest.mark.parametrize("store", STORES)
def test_mode_r_refuses_every_change(workdir, store):
    path = make_plant(path_in(workdir, store), store)
    f = objstore.open(path)
    changes = [lambda: f.create("X"), lambda: f.delete("Pump"), lambda: f.commit(),
               lambda: f["Pump"].__setitem__("Maker", "x"), lambda: f["Pump"].__delitem__("Maker"),
               lambda: setattr(f["Pump"], "parents", [])]
    for change in changes:
        with pytest.raises(objstore.ReadOnlyError):
            change()
    f.close()
    assert f.closed
    with pytest.raises(objstore.ClosedError):
        len(f)
    assert dict(objstore.open(path)["Pump"]) == {"Maker": "Acme", "Ports": ["in", "out"]}


def test_context_manager_commits_on_clean_exit_only(workdir):
    path = make_plant(path_in(workdir, "current"), "current")
    with pytest.raises(RuntimeError):
        with objstore.open(path, "w") as f:
            f["Pump"]["Maker"] = "Lost"
            raise RuntimeError("stop")
    assert objstore.open(path)["Pump"]["Maker"] == "Acme"
    with objstore.open(path, "w") as f:
        f["Pump"]["Maker"] = "Kept"
    # Another process sees what the clean exit wrote.
    script = f"import objstore; print(objstore.open({path!r})['Pump']['Maker'])"
    assert run_python(script).strip() == "Kept"


def test_commit_and_reload(workdir):
    path = make_plant(path_in(workdir, "current"), "current")
    f = objstore.open(path, "w")
    assert f.commit() is False  # nothing to write
    f["Pump"]["Maker"] = "Changed"
    assert f.reload() is True and f["Pump"]["Maker"] == "Acme"
    f["Pump"]["Maker"] = "Changed"
    assert f.commit() is True
    assert f.reload() is True and f["Pump"]["Maker"] == "Changed"


def test_a_container_is_a_zip_archive_other_tools_read(workdir):
    path = make_plant(path_in(workdir, "current"), "current")
    with zipfile.ZipFile(path) as archive:
        assert archive.testzip() is None
        names = archive.namelist()
        assert all(info.compress_type == zipfile.ZIP_DEFLATED for info in archive.infolist())
    assert names[0] == "$format" and len(names) == 2
    if shutil.which("unzip"):
        subprocess.run(["unzip", "-tq", path], check=True, capture_output=True)


def test_legacy_changes_are_on_disk_for_another_process(workdir):
    path = make_plant(path_in(workdir, "legacy"), "legacy")
    f = objstore.open(path, "w")
    f["Pump"]["Maker"] = "Direct"
    f.commit()
    script = f"import objstore; print(objstore.open({path!r})['Pump']['Maker'])"
    assert run_python(script).strip() == "Direct"
    f.close()
    assert objstore.check(path).sound


@pytest.mark.parametrize("given, store", [
    ("{d}/{n}.wfz", "current"), ("{d}/{n}", "current"), ("{n}", "current"), ("{n}.WFZ", "current"),
    ("{d}/{n}", "legacy"), ("{d}/{n}.d01", "legacy"), ("{n}.d03", "legacy"),
])
def test_paths_that_name_an_object_file(workdir, given, store):
    name = path_in(workdir, store).rsplit("/", 1)[1].removesuffix(".wfz")
    make_plant(str(workdir / (name + ".wfz" if store == "current" else name)), store)
    f = objstore.open(given.format(d=workdir, n=name))
    assert f.store == store and f.name == name and len(f) == 3


@pytest.mark.parametrize("call, error", [
    (lambda d: objstore.open(d / "missing.wfz"), objstore.FileNotFound),
    (lambda d: objstore.open(d / "missing", store="legacy"), objstore.FileNotFound),
    (lambda d: objstore.open(d / "nodir" / "x.wfz", "w"), objstore.FileNotFound),
    (lambda d: objstore.open(d), objstore.InvalidArgument),
    (lambda d: objstore.open(d / "x.wfz", "a"), objstore.InvalidArgument),
    (lambda d: objstore.open(d / "x.wfz", store="other"), objstore.InvalidArgument),
    (lambda d: objstore.open(d / ("x" * 10_000 + ".wfz"), "w"), objstore.InvalidArgument),
    (lambda d: objstore.open(d / ("x" * 128 + ".wfz"), "w"), objstore.InvalidArgument),
    (lambda d: objstore.open(f"{d}/a\0b.wfz", "w"), objstore.InvalidArgument),
    (lambda d: objstore.open(d / "..wfz", "w"), objstore.InvalidArgument),
    (lambda d: objstore.open(d / ("x" * 600), "w", store="legacy"), objstore.InvalidArgument),
    (lambda d: objstore.check(d / ("x" * 10_000)), objstore.InvalidArgument),
    (lambda d: objstore.convert(d / ("x" * 10_000)), objstore.FileNotFound),
])
def test_open_errors(workdir, call, error):
    with pytest.raises(error):
        call(workdir)


def test_damaged_container_is_an_error_and_stays(workdir):
    path = workdir / "broken.wfz"
    path.write_bytes(b"PK\x03\x04 not a container")
    for mode in ("r", "w"):
        with pytest.raises(objstore.StoreError) as refused:
            objstore.open(path, mode)
        assert "broken.wfz" in str(refused.value)
    assert path.read_bytes() == b"PK\x03\x04 not a container"


def test_one_name_from_two_directories(workdir):
    (workdir / "a").mkdir()
    (workdir / "b").mkdir()
    objstore.open(workdir / "a" / "twin.wfz", "w").commit()
    with pytest.raises(objstore.StoreError, match="loaded from"):
        objstore.open(workdir / "b" / "twin.wfz", "w")


def test_legacy_set_missing_a_member(workdir):
    path = make_plant(path_in(workdir, "legacy"), "legacy")
    (workdir / (path.rsplit("/", 1)[1] + ".d04")).unlink()
    with pytest.raises(objstore.StoreError, match=r"\.d04 missing"):
        objstore.open(path)


def test_calls_from_threads_are_serialised(plant):
    import threading
    f = objstore.open(plant)
    results, errors = [], []

    def read():
        try:
            for _ in range(50):
                results.append(f["BigPump"].get("Power", inherit=True))
        except Exception as error:  # noqa: BLE001 - collected for the assertion
            errors.append(error)

    threads = [threading.Thread(target=read) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not errors and results == [7.5] * 200


def test_a_handle_of_a_deleted_object(plant):
    with objstore.open(plant, "w") as f:
        pump = f["Pump"]
        f.delete("Pump")
        with pytest.raises(objstore.ObjectNotFound):
            pump["Maker"]
        with pytest.raises(objstore.ObjectNotFound):
            pump["Maker"] = "x"


def test_a_legacy_set_left_open_is_closed_at_exit(workdir):
    path = make_plant(path_in(workdir, "legacy"), "legacy")
    run_python(f"import objstore; f = objstore.open({path!r}, 'w'); f.delete('BigPump'); f['Pump']['Maker'] = 'Late'")
    report = objstore.check(path)
    assert report.sound and report.objects.deleted == 0 and report.objects.live == 2
    assert objstore.open(path)["Pump"]["Maker"] == "Late"


@pytest.mark.parametrize("store", STORES)
def test_commits_acknowledged_survive_a_kill(workdir, store):
    import os
    import signal
    path = make_plant(path_in(workdir, store), store)
    # A legacy set writes each change as it is made: a kill between the two
    # changes of an iteration leaves it half done and the set marked as not
    # closed cleanly (the library's own kill tests cover every such point).
    # So the legacy writer waits after each acknowledged commit and is killed
    # there; the container writer is killed wherever it is.
    wait = "    sys.stdin.readline()\n" if store == "legacy" else ""
    script = (f"import sys\nimport objstore\nf = objstore.open({path!r}, 'w')\n"
              "for n in range(1_000_000):\n"
              "    f['Pump']['n'] = float(n)\n    f.create(f'o{n}')\n    f.commit()\n    print(n, flush=True)\n"
              + wait)
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(objstore.__file__)))
    child = subprocess.Popen([sys.executable, "-c", script], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             text=True, env=env)
    for count in range(20):
        acknowledged = int(child.stdout.readline())
        if count < 19:
            child.stdin.write("\n")
            child.stdin.flush()
    os.kill(child.pid, signal.SIGKILL)
    child.wait()
    child.stdout.close()
    child.stdin.close()
    f = objstore.open(path)
    n = int(f["Pump"]["n"])
    assert n >= acknowledged and len(f) == 3 + n + 1
