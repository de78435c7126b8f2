"""Names and values of any length and content give a result or an exception,
never an overrun; bytes that are not UTF-8 come back as surrogateescape."""

import os

import pytest

import objstore
from objstore import _core
from conftest import STORES, make_plant, path_in

LONG = "x" * 10_000
NOT_UTF8 = "pump\udcff\udcfe"        # the bytes b"pump\xff\xfe"
UTF8 = "Pumpe-\u00e9\u20ac"          # two- and three-byte characters

# (name, created?) for object and slot names
NAMES = [
    ("", False), (LONG, False), ("x" * 128, False), ("x" * 127, True), ("a\0b", False), ("a\nb", False),
    ("\ud800", False), (NOT_UTF8, True), (UTF8, True), (" lead and trail ", True),
]


@pytest.fixture(params=STORES)
def writable(request, workdir):
    path = make_plant(path_in(workdir, request.param), request.param)
    with objstore.open(path, "w") as f:
        yield f


@pytest.mark.parametrize("name, made", NAMES, ids=[repr(name[:12]) + f"-{len(name)}" for name, _ in NAMES])
def test_object_names(writable, name, made):
    if not made:
        with pytest.raises(objstore.InvalidArgument):
            writable.create(name)
        assert name not in writable
        with pytest.raises(KeyError):
            writable[name]
        return
    writable.create(name, parents=["Machine"])["Slot"] = 1.0
    assert name in writable and name in list(writable)
    assert writable[name].get("Power", inherit=True) == 7.5
    assert (name, "Slot", "f", "", 1.0) in list(writable.records())


@pytest.mark.parametrize("name, made", NAMES, ids=[repr(name[:12]) + f"-{len(name)}" for name, _ in NAMES])
def test_slot_names(writable, name, made):
    pump = writable["Pump"]
    if not made:
        with pytest.raises(objstore.InvalidArgument):
            pump[name] = 1.0
        assert name not in pump and pump.get(name, inherit=True) is None
        with pytest.raises(KeyError):
            pump[name]
        return
    pump[name] = "v"
    assert pump[name] == "v" and name in list(pump)


# ok: stored and read back; invalid: refused before any call; record: a
# legacy slot record holds at most 6142 bytes of name and value together, so
# the legacy store refuses it (status 5) where the current store takes it.
VALUES = [
    ("empty", "", "ok"),
    ("6141 bytes", "v" * 6141, "ok"),
    ("6143 bytes", "v" * objstore.TEXT_MAX, "record"),
    ("6144 bytes", "v" * (objstore.TEXT_MAX + 1), "invalid"),
    ("10000 bytes", LONG, "invalid"),
    ("2047 euro signs", "\u20ac" * 2047, "ok"),
    ("2048 euro signs", "\u20ac" * 2048, "invalid"),
    ("not UTF-8", NOT_UTF8, "ok"),
    ("NUL", "nul\0inside", "invalid"),
    ("lone surrogate", "\ud800", "invalid"),
    ("list of a long text", [LONG], "invalid"),
    ("list of 3071", ["a"] * 3071, "ok"),
    ("list of 3073", ["a"] * 3073, "invalid"),
]


@pytest.mark.parametrize("value, expect", [case[1:] for case in VALUES], ids=[case[0] for case in VALUES])
def test_values(writable, value, expect):
    pump = writable["Pump"]
    if expect == "invalid":
        with pytest.raises(objstore.InvalidArgument):
            pump["V"] = value
        with pytest.raises(objstore.InvalidArgument):
            pump.parents = [value] if isinstance(value, str) else value
        assert "V" not in pump and pump.parents == ["Machine"]
    elif expect == "record" and writable.store == "legacy":
        with pytest.raises(objstore.StoreError) as refused:
            pump["V"] = value
        assert refused.value.code == 5 and "V" not in pump
    else:
        pump["V"] = value
        assert pump["V"] == value


def test_bytes_the_library_wrote_come_back_as_surrogates(workdir):
    (workdir / "raw.txt").write_bytes(b"object : Pump\xff\nMaker : Acme \xe9\xff\nList : a\xfe,\nb\n")
    objstore.load_text(workdir / "raw.txt", into=workdir / "raw.wfz")
    f = objstore.open(workdir / "raw.wfz")
    assert list(f) == ["Pump\udcff"]
    pump = f["Pump\udcff"]
    assert pump["Maker"] == "Acme \udce9\udcff" and pump["List"] == ["a\udcfe", "b"]
    assert pump["Maker"].encode("utf-8", "surrogateescape") == b"Acme \xe9\xff"


@pytest.mark.parametrize("call", [
    lambda: _core.current.create_object(b"f", b"x" * 10_000, b""),
    lambda: _core.current.read_slot(b"f", b"o", b"s" * 10_000, True),
    lambda: _core.current.store_slot(b"f", b"o", b"s", "c", b"v" * 10_000, 0.0),
    lambda: _core.current.store_slot(b"f", b"o", b"s", "q", b"", 0.0),
    lambda: _core.current.replace_type(b"f", b"o", b"t" * 6144),
    lambda: _core.current.objects(b"f" * 128),
    lambda: _core.current.has_object(b"f", b"o\0"),
    lambda: _core.current.load_text(b"f", b"/" + b"p" * 600, False),
    lambda: _core.legacy.create_object(b"/tmp/s", b"o" * 128, b""),
    lambda: _core.legacy.read_slot(b"/tmp/s", b"o", b"s" * 10_000, False),
    lambda: _core.legacy.store_slot(b"/tmp/s", b"o", b"s", "x", b"v" * 6144, 0.0),
    lambda: _core.legacy.check(b"/" + b"p" * 600),
    lambda: _core.convert_set(b"/" + b"p" * 600 + b".wfz", _core.LEGACY_KEEP),
])
def test_the_extension_checks_sizes_itself(call):
    with pytest.raises(ValueError):
        call()


def test_listings_longer_than_any_buffer(workdir):
    # More names than a 6144-byte or 64 KiB listing holds.
    with objstore.open(workdir / "many.wfz", "w") as f:
        for n in range(1500):
            f.create(f"object-with-a-longish-name-{n:05}")["s" * 100 + str(n % 7)] = float(n)
        wide = f.create("Wide")
        for n in range(800):
            wide[f"slot-with-a-longish-name-{n:05}"] = "v"
    f = objstore.open(workdir / "many.wfz")
    assert len(f) == 1501 and len(f["Wide"]) == 800


@pytest.mark.parametrize("name", ["plant\udcff\udcfe", "Anlage-\u00e9\u20ac"], ids=["not UTF-8", "UTF-8"])
@pytest.mark.parametrize("store", STORES)
def test_object_file_names(workdir, store, name):
    name = name + "-" + store
    path = make_plant(str(workdir / (name + ".wfz" if store == "current" else name)), store)
    on_disk = os.listdir(os.fsencode(workdir))
    assert (os.fsencode(name) + (b".wfz" if store == "current" else b".d01")) in on_disk
    f = objstore.open(path)
    assert f.name == name and f["BigPump"].get("Power", inherit=True) == 7.5
