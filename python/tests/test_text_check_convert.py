"""Text object files, the check and repair of legacy sets, and the conversion,
on files the library writes and on a damaged set."""

import hashlib
import json
import os
import subprocess

import pytest

import objstore
from conftest import STORES, copy_fixture, make_plant, path_in, run_python, unique


def target(workdir, store):
    return objstore.open(path_in(workdir, store), "w", store=store)


# (case, text, {store: (code, line number, line)})
SYNTAX = [
    ("no colon", "object : A\nPower 11\n", {"current": (29, 2, "Power 11"), "legacy": (29, 2, "Power 11")}),
    ("empty name", "object : A\n: 5\n", {"current": (31, 2, ": 5"), "legacy": (31, 2, ": 5")}),
    ("named continuation", "object : A\nL : a,\nb : c\n", {"current": (32, 3, "b : c"), "legacy": (32, 3, "b : c")}),
    ("open list at the end", "object : A\nL : a,\n", {"current": (27, 2, "L : a,"), "legacy": (27, 2, "L : a,")}),
    ("slot twice", "object : A\nx : 1\nx : 2\n", {"current": (8, 3, "x : 2"), "legacy": (8, 3, "x : 2")}),
    ("slot before any object", "x : 1\nobject : A\n", {"current": (50, 1, "x : 1"), "legacy": (1, 1, "x : 1")}),
    ("line after a comment", "/* two\nlines */ object : A\nx 1\n", {"current": (29, 3, "x 1"), "legacy": (29, 3, "x 1")}),
]


@pytest.mark.parametrize("text, expected", [case[1:] for case in SYNTAX], ids=[case[0] for case in SYNTAX])
@pytest.mark.parametrize("store", STORES)
def test_syntax_errors(workdir, store, text, expected):
    (workdir / "in.txt").write_text(text)
    into = target(workdir, store)
    with pytest.raises(objstore.TextError) as failed:
        objstore.load_text(workdir / "in.txt", into=into)
    error = failed.value
    assert (error.code, error.line_number, error.line) == expected[store]
    assert error.text and f"error {error.code} ({error.text})" in str(error)
    assert error.report_file == str(workdir / "in.obe")
    # The lines before the failing one stay loaded.
    assert ("A" in into) == (expected[store][1] > 1)


@pytest.mark.parametrize("store", STORES)
def test_load_replaces_and_add_extends(workdir, store):
    path = make_plant(path_in(workdir, store), store)
    (workdir / "one.txt").write_text("object : Motor\ntype : Machine\nPower : 11\nNote : a,\nb\n")
    (workdir / "two.txt").write_text("object : Drive\ntype : Motor\nPhases : 3\n")
    objstore.load_text(workdir / "one.txt", into=path)
    script = f"import objstore; f = objstore.open({path!r}); print(sorted(f), dict(f['Motor']))"
    assert run_python(script).strip() == "['Motor'] {'Note': ['a', 'b'], 'Power': 11.0}"
    objstore.add_text(workdir / "two.txt", into=path)
    f = objstore.open(path)
    assert sorted(f) == ["Drive", "Motor"]
    assert dict(f["Drive"]) == {"Phases": 3.0} and f["Drive"].get("Power", inherit=True) == 11.0
    assert not any(name.startswith("__tmp") for name in os.listdir(workdir))


@pytest.mark.parametrize("store", STORES)
def test_text_errors_of_the_call(workdir, store):
    path = make_plant(path_in(workdir, store), store)
    with pytest.raises(objstore.FileNotFound):
        objstore.load_text(workdir / "missing.txt", into=path)
    (workdir / "in.txt").write_text("object : X\n")
    with pytest.raises(objstore.ReadOnlyError):
        objstore.load_text(workdir / "in.txt", into=objstore.open(path))
    assert sorted(objstore.open(path)) == ["BigPump", "Machine", "Pump"]


def digest(directory):
    return {entry.name: hashlib.sha256(entry.read_bytes()).hexdigest() for entry in sorted(directory.iterdir())}


def test_check_of_a_sound_set(workdir):
    path = make_plant(path_in(workdir, "legacy"), "legacy")
    report = objstore.check(path)
    assert report.sound and report.verdict == "sound" and report.version == 7840
    assert (report.objects.live, report.objects.reachable, report.slots.live, report.slots.reachable) == (3, 3, 5, 5)
    assert report.findings == [] and report.findings_count == 0
    assert str(report).startswith(f"{path}: sound (version 7840)")


def test_check_of_a_damaged_set_changes_nothing(workdir):
    directory = copy_fixture("damaged-slot-file", workdir)
    before = digest(directory)
    report = objstore.check(directory / "s")
    assert report.verdict == "damaged" and not report.sound
    assert report.slots.reachable < report.slots.live
    assert report.findings and report.findings_count >= len(report.findings)
    assert digest(directory) == before


@pytest.mark.parametrize("setup, verdict", [
    (lambda d: None, "unreadable"),
    (lambda d: (d / "s.d01").write_bytes(b""), "damaged"),
])
def test_check_of_what_is_no_whole_set(workdir, setup, verdict):
    setup(workdir)
    assert objstore.check(workdir / "s").verdict == verdict


def test_fix_keeps_backups_and_checks_again(workdir):
    directory = copy_fixture("damaged-slot-file", workdir)
    originals = {name: (directory / name).read_bytes() for name in os.listdir(directory)}
    report = objstore.fix(directory / "s")
    assert report.before.verdict == "damaged"
    assert isinstance(report.after, objstore.CheckReport) and isinstance(report.repaired, bool)
    assert report.backups == [f"{directory / 's'}.bk{n}" for n in range(1, 6)]
    for n in range(1, 6):
        assert (directory / f"s.bk{n}").read_bytes() == originals[f"s.d0{n}"]


def test_fix_of_no_set(workdir):
    report = objstore.fix(workdir / "nothing")
    assert not report.repaired and report.status in (21, 26) and report.backups == []
    assert report.before.verdict == report.after.verdict == "unreadable"


def test_convert_a_directory(workdir):
    legacy = workdir / "legacy"
    legacy.mkdir()
    names = [unique("set") for _ in range(2)]
    for name in names:
        make_plant(str(legacy / name), "legacy")
    expected = {name: sorted(objstore.open(legacy / name).records()) for name in names}
    results = objstore.convert(legacy, library=True)
    assert [os.path.basename(result.set) for result in results] == sorted(names)
    for result in results:
        name = os.path.basename(result.set)
        assert result.ok and result.converted and result.differences == [] and result.problem is None
        assert (result.objects, result.slots, result.legacy_files) == (3, 5, "deleted")
        assert not any((legacy / (name + member)).exists() for member in (".d01", ".d05"))
        assert sorted(objstore.open(result.container).records()) == expected[name]


@pytest.mark.parametrize("library, verify", [(False, True), (False, False), (True, False)])
def test_convert_one_set(workdir, library, verify):
    path = make_plant(path_in(workdir, "legacy"), "legacy")
    [result] = objstore.convert(path, library=library, verify=verify)
    assert result.ok and (result.objects, result.slots) == (3, 5)
    # Deletion always follows the verification: without it the files stay.
    deleted = library and verify
    assert result.legacy_files == ("deleted" if deleted else "kept")
    assert os.path.exists(path + ".d01") != deleted
    assert objstore.open(result.container)["BigPump"].get("Power", inherit=True) == 7.5


def test_convert_keeps_a_damaged_set(workdir):
    directory = copy_fixture("damaged-slot-file", workdir)
    [result] = objstore.convert(directory, library=True)
    assert not result.ok and result.legacy_files == "kept" and "damaged" in result.problem
    assert all((directory / f"s.d0{n}").exists() for n in range(1, 6))


def test_convert_errors(workdir):
    with pytest.raises(objstore.FileNotFound):
        objstore.convert(workdir)
    with pytest.raises(objstore.FileNotFound):
        objstore.convert(workdir / "nothing")


@pytest.mark.skipif("OBJSTORE_TOOL" not in os.environ, reason="the objstore tool is not built")
def test_a_converted_plant_reads_as_the_tool_shows_it(workdir):
    path = make_plant(path_in(workdir, "legacy"), "legacy")
    [result] = objstore.convert(path)
    shown = json.loads(subprocess.run([os.environ["OBJSTORE_TOOL"], "show", result.container, "--inherit",
                                       "--format", "json"], capture_output=True, text=True, check=True).stdout)
    f = objstore.open(result.container)
    for shown_object in shown["objects"]:
        obj = f[shown_object["name"]]
        assert obj.parents == shown_object["parents"]
        assert [(s.name, s.kind, s.text, s.number, None if s.source == obj.name else s.source)
                for s in obj.slots(inherit=True)] == [
            # The tool gives a number slot's text as null.
            (s["name"], s["kind"], s["text"] or "", s["number"], s["inherited_from"]) for s in shown_object["slots"]]
