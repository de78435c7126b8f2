"""objstore: object files of engineering data, from Python.

An object file is a named set of objects; an object has a name, a type text
(the list of its parent objects) and named slots holding a number, a text or
a list of texts. Reads with ``inherit=True`` fall back to the parents, depth
first. Object files live in one of two stores:

* the current store: container files ``NAME.wfz``;
* the legacy store: file sets of five member files ``BASE.d01`` .. ``BASE.d05``.

``open`` gives an :class:`ObjectFile` for either; ``load_text`` and
``add_text`` read object files written as text; ``check`` and ``fix`` check
and repair legacy file sets; ``convert`` turns legacy file sets into
container files, verifying every object and slot.

Texts: names and values are ``str``. They are handed to the library as UTF-8,
and bytes of the library that are not UTF-8 come back as lone surrogates
(Python's "surrogateescape" error handler, as ``os.fsdecode`` does), so that
every name read can be given back unchanged.

Threads: the library is used by one caller at a time. Every call of this
package holds one process-wide lock (``objstore.lock``) for its whole run, so
calls from several threads are serialised. Loading a container file and the
conversion change the process's working directory for the length of the call
(and put it back).
"""

from __future__ import annotations

import atexit
import builtins
import contextlib
import dataclasses
import functools
import os
import threading
import warnings
import weakref
from collections.abc import Iterator, Mapping, MutableMapping
from typing import Any, NamedTuple, Optional, Union

from . import _core

__all__ = [
    "open", "ObjectFile", "Object", "Slot", "load_text", "add_text", "check", "fix", "convert",
    "CheckReport", "CheckCounts", "FixReport", "Conversion",
    "Error", "InvalidArgument", "FileNotFound", "ObjectNotFound", "SlotNotFound", "ObjectExists",
    "ReadOnlyError", "ClosedError", "StoreError", "TextError", "LibraryWarning",
    "NAME_MAX", "TEXT_MAX", "PATH_MAX", "lock",
]

#: The longest object-file, object or slot name, in bytes (UTF-8).
NAME_MAX: int = _core.NAME_MAX
#: The longest value text or type text, in bytes (UTF-8).
TEXT_MAX: int = _core.TEXT_MAX
#: The longest path of a legacy file set or text file, in bytes.
PATH_MAX: int = _core.PATH_MAX
_NO_NUMBER: float = _core.NO_NUMBER
_MEMBERS = (".d01", ".d02", ".d03", ".d04", ".d05")

#: The lock every call of the package holds (re-entrant).
lock = threading.RLock()

Value = Union[float, str, "list[str]", None]


# ---- errors -----------------------------------------------------------------------------


class Error(Exception):
    """Every error of objstore. ``code`` is the library's error number (or
    status, or parser code) when one is known, ``text`` its meaning."""

    def __init__(self, message: str, code: Optional[int] = None, text: Optional[str] = None):
        super().__init__(message)
        self.message = message
        self.code = code
        self.text = text

    def __str__(self) -> str:
        return self.message


class InvalidArgument(Error, ValueError):
    """A name or value the stores cannot take: empty where a name is needed,
    too long (NAME_MAX, TEXT_MAX), holding a NUL byte or (names) a line feed."""


class FileNotFound(Error, FileNotFoundError):
    """No object file, file set, text file or directory at the path given."""


class ObjectNotFound(Error, KeyError):
    """The object file has no object of that name."""


class SlotNotFound(Error, KeyError):
    """The object has no slot of that name (or, inheriting, nor has any parent)."""


class ObjectExists(Error):
    """create() of an object that is there already."""


class ReadOnlyError(Error):
    """A change to an object file opened with mode "r"."""


class ClosedError(Error, ValueError):
    """A call on an object file after close()."""


class StoreError(Error):
    """The store refused a call or could not read or write a file."""


class TextError(Error):
    """A text object file that could not be loaded: ``line_number`` and
    ``line`` of the failing line (None when the text failed as a whole),
    ``code`` the parser's result code, ``report_file`` the report it left."""

    def __init__(self, message: str, code: Optional[int], text: Optional[str], line_number: Optional[int] = None,
                 line: Optional[str] = None, report_file: Optional[str] = None):
        super().__init__(message, code, text)
        self.line_number = line_number
        self.line = line
        self.report_file = report_file


class LibraryWarning(UserWarning):
    """A message the library reported that no exception carries."""


_CURRENT_CODES = {
    0: "no error",
    1: "object not found",
    3: "slot not found, or no value found",
    4: "the object's catalogue entry holds no object",
    5: "slot already present",
    9: "object file not found",
    10: "object already present",
    26: "object file not found, or no container file holds it",
    31: "slot name missing",
}

_LEGACY_CODES = {
    0: "no error",
    1: "no such object",
    3: "no such slot, or nothing to return",
    4: "writing an object record failed",
    5: "writing a slot record failed",
    8: "the slot exists",
    9: "adding an object failed",
    10: "the object exists",
    12: "the storage engine could not be started",
    17: "writing the control file failed",
    21: "the object data file .d01 is missing or cannot be opened",
    22: "the slot data file .d02 is missing or cannot be opened",
    23: "the object index .d03 is missing or cannot be opened",
    24: "the slot index .d04 is missing or cannot be opened",
    25: "the control file .d05 is missing, cannot be opened or is of an unknown version",
    26: "the name names no file set",
    34: "the file set could not be created",
    35: "records could not be read",
    36: "the set could not be backed up",
    41: "the object files could not be rebuilt",
    42: "the slot files could not be rebuilt",
    43: "an index could not be built",
    44: "an index could not be built",
    45: "an index could not be built",
}

_TEXT_CODES = {
    0: "the object file could not be made, emptied or closed",
    1: "a type or slot line comes before the first object line",
    8: "the object has this slot already",
    10: "the object is there already",
    26: "the text file cannot be opened, or its working copy (.p0) cannot be written beside it",
    27: "the text ends inside a multi-line value (a value ending with a comma)",
    29: "the line has no ':'",
    30: "closing the working copy (.p0) of the text file failed",
    31: "the line has an empty name before its ':'",
    32: "a continuation line of a multi-line value has a name",
    33: "the error report file (.obe) cannot be created beside the text file",
    50: "the object file refused the line (a type or slot line before the first object line, an object line "
        "without a name, or a store error)",
}

# Engine results that end a legacy walk normally: end of the file or of the
# key order, no records, no equal key.
_CLEAN_ENGINE_ENDS = {0, -4, -9, -11, -13, -17, -29}


def _current_error(message: str, code: int, kind: type = StoreError) -> Error:
    meaning = _CURRENT_CODES.get(code, "error of the current store")
    return kind(f"{message}: error {code} ({meaning})", code, meaning)


def _legacy_error(message: str, status: Optional[int] = None, kind: type = StoreError) -> Error:
    engine = 0
    if status is None:
        status, engine = _core.legacy.status()
    meaning = _LEGACY_CODES.get(status, _s(_core.legacy.error_text(status)))
    detail = f"status {status} ({meaning})" + (f", engine status {engine}" if engine else "")
    return kind(f"{message}: {detail}", status, meaning)


# ---- texts ------------------------------------------------------------------------------

_ENCODING = "utf-8"
_ERRORS = "surrogateescape"


def _s(data: bytes) -> str:
    return data.decode(_ENCODING, _ERRORS)


def _b(text: Any, what: str) -> bytes:
    if not isinstance(text, str):
        raise TypeError(f"{what} must be a str, not {type(text).__name__}")
    try:
        data = text.encode(_ENCODING, _ERRORS)
    except UnicodeEncodeError as error:
        raise InvalidArgument(f"{what} cannot be written as UTF-8: {error.reason}") from None
    if b"\0" in data:
        raise InvalidArgument(f"{what} holds a NUL character")
    return data


def _name(text: Any, what: str) -> bytes:
    """A name for a call that makes or changes something."""
    data = _b(text, what)
    if not data:
        raise InvalidArgument(f"{what} is empty")
    if b"\n" in data:
        raise InvalidArgument(f"{what} holds a line feed")
    if len(data) > NAME_MAX:
        raise InvalidArgument(f"{what} is {len(data)} bytes long; at most {NAME_MAX} are allowed")
    return data


def _lookup(text: Any, what: str) -> Optional[bytes]:
    """A name to look up: None when no object or slot can have it."""
    if not isinstance(text, str):
        return None
    try:
        return _name(text, what)
    except InvalidArgument:
        return None


def _text(text: str, what: str) -> bytes:
    data = _b(text, what)
    if len(data) > TEXT_MAX:
        raise InvalidArgument(f"{what} is {len(data)} bytes long; at most {TEXT_MAX} are allowed")
    return data


def _path_bytes(path: Union[str, bytes, os.PathLike]) -> bytes:
    data = os.fsencode(os.path.abspath(os.fsdecode(path)))
    if b"\0" in data:
        raise InvalidArgument("the path holds a NUL character")
    if len(data) > PATH_MAX:
        raise InvalidArgument(f"the path is {len(data)} bytes long; at most {PATH_MAX} are allowed")
    return data


def _is_type_slot(slot: str) -> bool:
    return isinstance(slot, str) and slot.lower() == "type"


def _type_text(parents: Any) -> str:
    if isinstance(parents, str):
        raise TypeError("parents must be a list of object names, not a str")
    names = list(parents)
    for parent in names:
        _name(parent, "a parent name")
    return "\n".join(names)


def _parents_of(type_text: Optional[str]) -> list[str]:
    return [name for name in (type_text or "").split("\n") if name]


def _value_of(kind: str, text: str, number: float) -> Value:
    if kind == "f":
        return number
    if kind == "c":
        return text
    if kind == "x":
        return text.split("\n") if text else []
    return None


def _stored(value: Any) -> tuple[str, bytes, float]:
    """The kind, text and number that a Python value is stored as."""
    if isinstance(value, bool):
        raise TypeError("a slot value is a float, a str or a list of str, not a bool")
    if isinstance(value, (int, float)):
        return "f", b"", float(value)
    if isinstance(value, str):
        return "c", _text(value, "the value"), _NO_NUMBER
    if isinstance(value, (list, tuple)):
        for element in value:
            if not isinstance(element, str):
                raise TypeError(f"a list value holds str elements, not {type(element).__name__}")
            if "\n" in element:
                raise InvalidArgument("an element of a list value holds a line feed")
        return "x", _text("\n".join(value), "the list value"), _NO_NUMBER
    raise TypeError(f"a slot value is a float, a str or a list of str, not {type(value).__name__}")


def _warn_messages() -> None:
    for message in _core.take_messages():
        warnings.warn(_s(message), LibraryWarning, stacklevel=3)


def _messages() -> str:
    return "; ".join(_s(message) for message in _core.take_messages())


def _locked(function):
    @functools.wraps(function)
    def call(*args, **kwargs):
        with lock:
            try:
                return function(*args, **kwargs)
            finally:
                _warn_messages()

    return call


@contextlib.contextmanager
def _working_directory(directory: str):
    previous = os.getcwd()
    os.chdir(directory)
    try:
        yield
    finally:
        os.chdir(previous)


# ---- the legacy store's start-up ----------------------------------------------------------

_legacy_files: "weakref.WeakSet[_LegacyStore]" = weakref.WeakSet()
_legacy_running = False


def _legacy_start() -> None:
    global _legacy_running
    _core.legacy.start()
    _legacy_running = True


def _legacy_stop() -> None:
    global _legacy_running
    _core.legacy.stop()
    _legacy_running = False


def _legacy_shut_down_by_library() -> None:
    """After a conversion, which starts the legacy store and shuts it down."""
    global _legacy_running
    _legacy_running = False


@atexit.register
def _legacy_stop_at_exit() -> None:
    # Shutting down closes the sets still open, compacting those that changed.
    with lock:
        if _legacy_running:
            _legacy_stop()


def _legacy_started() -> bool:
    return len(_legacy_files) > 0


def _legacy_reopen() -> None:
    """After something shut the legacy store down or closed its sets: start it
    again for the sets still open here, marking those opened read only."""
    if not _legacy_started():
        return
    _legacy_start()
    for store in list(_legacy_files):
        if store.read_only:
            _core.legacy.open_set(store.base_bytes, True)


@contextlib.contextmanager
def _legacy_session():
    """The legacy store started for one call when no open file set keeps it started."""
    own = not _legacy_started()
    if own:
        _legacy_start()
    try:
        yield
    finally:
        if own:
            _legacy_stop()


# ---- the two stores behind an object file ---------------------------------------------------


class _CurrentStore:
    kind = "current"
    # Object files loaded by this process: name -> directory of its container.
    loaded: dict[bytes, str] = {}
    # Open handles per object file.
    handles: dict[bytes, int] = {}

    def __init__(self, directory: str, name: str, mode: str):
        self.directory = directory
        self.name = name
        self.file = _name(name, "the object-file name")
        if name in (".", ".."):
            raise InvalidArgument(f"{name!r} is no object-file name")
        self.path = os.path.join(directory, name + ".wfz")
        where = self.loaded.get(self.file)
        if where is not None and where != directory:
            raise StoreError(f"an object file named {name!r} is loaded from {where} already; one process holds one "
                             f"object file of a name")
        _core.take_messages()
        if where is None or not _core.current.is_loaded(self.file):
            with _working_directory(directory):
                found, code = _core.current.open_file(self.file)
                if found != 1:
                    reason = _messages()
                    if reason or _container_exists(directory, name):
                        raise StoreError(f"cannot read container file {self.path}: "
                                         f"{reason or 'it holds no object file named ' + repr(name)}", code)
                    if mode != "w":
                        raise FileNotFound(f"no object file {self.path}", code)
                    _core.current.make_file(self.file)
        elif self.handles.get(self.file, 0) == 0 and _container_exists(directory, name):
            # Opened again with no other handle open: read as it is on disk now.
            self.reload()
        self.loaded[self.file] = directory
        self.handles[self.file] = self.handles.get(self.file, 0) + 1
        self.closed = False

    def objects(self) -> list[str]:
        names = _core.current.objects(self.file)
        return [_s(name) for name in names or []]

    def has(self, object: bytes) -> bool:
        return _core.current.has_object(self.file, object)

    def create(self, object: bytes, type_text: bytes) -> None:
        done, code = _core.current.create_object(self.file, object, type_text)
        if done != 1 or code != 0:
            raise _current_error(f"cannot create object {_s(object)!r}", code)

    def delete(self, object: bytes) -> None:
        done, code = _core.current.delete_object(self.file, object)
        if done != 1 or code != 0:
            raise _current_error(f"cannot delete object {_s(object)!r}", code)

    def type(self, object: bytes) -> Optional[str]:
        type_text, code = _core.current.type_of(self.file, object)
        return None if type_text is None else _s(type_text)

    def set_type(self, object: bytes, type_text: bytes) -> None:
        done, code = _core.current.replace_type(self.file, object, type_text)
        if done != 1:
            raise _current_error(f"cannot change the type of object {_s(object)!r}", code)

    def slots(self, object: bytes) -> list[str]:
        return [_s(name) for name in _core.current.slots(self.file, object)]

    def read(self, object: bytes, slot: bytes, inherit: bool) -> Optional[tuple[str, str, float]]:
        found, kind, text, number, code = _core.current.read_slot(self.file, object, slot, inherit)
        if not found:
            return None
        return _s(kind), _s(text), number

    def store(self, object: bytes, slot: bytes, kind: str, text: bytes, number: float) -> None:
        done, code = _core.current.store_slot(self.file, object, slot, kind, text, number)
        if done != 1:
            raise _current_error(f"cannot store slot {_s(slot)!r} of object {_s(object)!r}", code)

    def delete_slot(self, object: bytes, slot: bytes) -> bool:
        done, code = _core.current.delete_slot(self.file, object, slot)
        return done == 1 and code == 0

    def commit(self) -> bool:
        _core.take_messages()
        written = _core.current.commit(self.file) == 1
        reason = _messages()
        if reason:
            raise StoreError(f"cannot write container file {self.path}: {reason}")
        return written

    def reload(self) -> bool:
        _core.take_messages()
        read = _core.current.reload(self.file) == 1
        reason = _messages()
        if reason:
            raise StoreError(f"cannot read container file {self.path} again: {reason}")
        return read

    def load_text(self, text_path: str, add: bool) -> None:
        code = _core.current.load_text(self.file, _path_bytes(text_path), add)
        if code != 1:
            raise _text_error(text_path, code)

    def close(self) -> None:
        if not self.closed:
            self.closed = True
            self.handles[self.file] -= 1


def _container_exists(directory: str, name: str) -> bool:
    wanted = (name + ".wfz").lower()
    with contextlib.suppress(OSError):
        return any(entry.lower() == wanted for entry in os.listdir(directory))
    return False


class _LegacyStore:
    kind = "legacy"

    def __init__(self, base: str, mode: str):
        self.base = base
        self.base_bytes = _path_bytes(base)
        self.path = base
        self.name = os.path.basename(base)
        self.read_only = mode != "w"
        missing = [member for member in _MEMBERS if not os.path.isfile(base + member)]
        started = not _legacy_started()
        if started:
            _legacy_start()
        try:
            if len(missing) == len(_MEMBERS) and mode == "w":
                done, status = _core.legacy.create_set(self.base_bytes)
                if done != 1:
                    raise _legacy_error(f"cannot create legacy file set {base}", status)
                missing = []
            if len(missing) == len(_MEMBERS):
                raise FileNotFound(f"no legacy file set {base}")
            if missing:
                raise StoreError(f"cannot open legacy file set {base}: member file{'s' if len(missing) > 1 else ''} "
                                 f"{', '.join(missing)} missing")
            done, _ = _core.legacy.open_set(self.base_bytes, self.read_only)
            status, engine = _core.legacy.status()
            if done != 1 and not (status == 1 and engine in _CLEAN_ENGINE_ENDS):
                raise _legacy_error(f"cannot open legacy file set {base}")
        except BaseException:
            if started:
                _legacy_stop()
            raise
        _legacy_files.add(self)

    def objects(self) -> list[str]:
        names, complete = _core.legacy.objects(self.base_bytes)
        status, engine = _core.legacy.status()
        if not complete or engine not in _CLEAN_ENGINE_ENDS:
            raise _legacy_error(f"cannot read the objects of legacy file set {self.base}")
        return [_s(name) for name in names]

    def has(self, object: bytes) -> bool:
        return _core.legacy.has_object(self.base_bytes, object)

    def create(self, object: bytes, type_text: bytes) -> None:
        done, status = _core.legacy.create_object(self.base_bytes, object, type_text)
        if done != 1:
            raise _legacy_error(f"cannot create object {_s(object)!r}", status)

    def delete(self, object: bytes) -> None:
        done, status = _core.legacy.delete_object(self.base_bytes, object)
        # Status 3: the object had no slots; it is deleted all the same.
        if done != 1 and status != 3:
            raise _legacy_error(f"cannot delete object {_s(object)!r}", status)

    def type(self, object: bytes) -> Optional[str]:
        found, kind, text, number, status = _core.legacy.read_slot(self.base_bytes, object, b"type", False)
        if found:
            return _s(text)
        if status == 3:
            return ""
        raise _legacy_error(f"cannot read the type of object {_s(object)!r}", status)

    def set_type(self, object: bytes, type_text: bytes) -> None:
        done, status = _core.legacy.replace_type(self.base_bytes, object, type_text)
        if done != 1:
            raise _legacy_error(f"cannot change the type of object {_s(object)!r}", status)

    def slots(self, object: bytes) -> list[str]:
        names, complete = _core.legacy.slots(self.base_bytes, object)
        status, engine = _core.legacy.status()
        if not complete or engine not in _CLEAN_ENGINE_ENDS:
            raise _legacy_error(f"cannot read the slots of object {_s(object)!r}")
        return [_s(name) for name in names]

    def read(self, object: bytes, slot: bytes, inherit: bool) -> Optional[tuple[str, str, float]]:
        found, kind, text, number, status = _core.legacy.read_slot(self.base_bytes, object, slot, inherit)
        if not found:
            if status not in (0, 1, 3):
                raise _legacy_error(f"cannot read slot {_s(slot)!r} of object {_s(object)!r}", status)
            return None
        kind = _s(kind)
        # Only number slots hold a number; the number of a text slot means nothing.
        return kind, _s(text), number if kind == "f" else _NO_NUMBER

    def store(self, object: bytes, slot: bytes, kind: str, text: bytes, number: float) -> None:
        done, status = _core.legacy.store_slot(self.base_bytes, object, slot, kind, text, number)
        if done != 1:
            raise _legacy_error(f"cannot store slot {_s(slot)!r} of object {_s(object)!r}", status)

    def delete_slot(self, object: bytes, slot: bytes) -> bool:
        done, status = _core.legacy.delete_slot(self.base_bytes, object, slot)
        if done != 1 and status not in (1, 3):
            raise _legacy_error(f"cannot delete slot {_s(slot)!r} of object {_s(object)!r}", status)
        return done == 1

    def commit(self) -> bool:
        # Every change is written at once; closing the sets (and starting the
        # store again) compacts and re-indexes those that changed.
        _legacy_stop()
        _legacy_reopen()
        return True

    def reload(self) -> bool:
        return True

    def load_text(self, text_path: str, add: bool) -> None:
        done, status = _core.legacy.load_text(self.base_bytes, _path_bytes(text_path), add)
        # The import closes every open set first.
        _legacy_reopen()
        if done != 1:
            raise _text_error(text_path, status)

    def close(self) -> None:
        if self in _legacy_files:
            _legacy_files.discard(self)
            if not _legacy_started():
                _legacy_stop()


def _text_error(text_path: str, code: int) -> TextError:
    root = os.path.abspath(os.fsdecode(text_path))
    dot = root.rfind(".")
    report_file = (root[:dot] if dot >= 0 else root) + ".obe"
    meaning = _TEXT_CODES.get(code, "the text could not be loaded")
    line_number = line = None
    try:
        with builtins.open(report_file, "rb") as stream:
            report = _s(stream.read())
    except OSError:
        report = ""
    mark = "(line number "
    if mark in report:
        digits = report[report.index(mark) + len(mark):].split(")", 1)[0]
        if digits.isdigit():
            line_number = int(digits)
        start, end = report.find("\n>>>"), report.rfind("<<<\n")
        if start >= 0 and end >= start + 4:
            line = report[start + 4:end]
    else:
        report_file = None
    where = f" at line {line_number}: {line!r}" if line_number is not None else ""
    return TextError(f"cannot load the text file {text_path}{where}: error {code} ({meaning})", code, meaning,
                     line_number, line, report_file)


# ---- object files -----------------------------------------------------------------------


class Slot(NamedTuple):
    """One slot as a read gives it: ``kind`` 'f' (number), 'c' (text), 'x'
    (list text) or '' (not set); ``text`` as stored; ``number`` None when
    the slot holds none; ``source`` the name of the object that holds it
    (another than the object read when the value is inherited)."""

    name: str
    kind: str
    text: str
    number: Optional[float]
    source: str

    @property
    def value(self) -> Value:
        """The value as ``obj[name]`` gives it: float, str, list of str or None."""
        return _value_of(self.kind, self.text, self.number if self.number is not None else _NO_NUMBER)


class Object(MutableMapping):
    """An object of an object file: a mapping of its own slot names to their
    values (float for kind 'f', str for 'c', list of str for 'x', None for a
    slot without value). Slot names compare without regard to letter case.
    The name "type" is not a slot: use ``type`` and ``parents``."""

    __slots__ = ("_file", "_name", "_bytes")

    def __init__(self, file: "ObjectFile", name: str, name_bytes: bytes):
        self._file = file
        self._name = name
        self._bytes = name_bytes

    @property
    def name(self) -> str:
        """The object's name."""
        return self._name

    @property
    def file(self) -> "ObjectFile":
        """The object file that holds the object."""
        return self._file

    @property
    def type(self) -> Optional[str]:
        """The type text: the parents' names separated by line feeds. None
        when the object has no type text (current store); "" when empty."""
        with lock:
            return self._store().type(self._bytes)

    @type.setter
    def type(self, text: str) -> None:
        with lock:
            self._store(writing=True).set_type(self._bytes, _text(text, "the type text"))

    @property
    def parents(self) -> list[str]:
        """The parents named by the type text, in order."""
        return _parents_of(self.type)

    @parents.setter
    def parents(self, names: list[str]) -> None:
        self.type = _type_text(names)

    def _store(self, writing: bool = False):
        store = self._file._open_store(writing)
        if not store.has(self._bytes):
            raise ObjectNotFound(f"object {self._name!r} is no longer in {self._file.path}", 1,
                                 "object not found")
        return store

    def _slot_bytes(self, slot: Any, writing: bool = False) -> Optional[bytes]:
        if _is_type_slot(slot):
            raise InvalidArgument("'type' is the object's type text, not a slot: use .type or .parents")
        return _name(slot, "the slot name") if writing else _lookup(slot, "the slot name")

    @_locked
    def slot(self, slot: str, *, inherit: bool = False) -> Slot:
        """The slot with kind, text, number and (inheriting) the object that
        holds it. SlotNotFound when neither the object nor (with inherit) a
        parent has it."""
        found = self._read(slot, inherit)
        if found is None:
            raise SlotNotFound(f"object {self._name!r} has no slot {slot!r}" + (" (nor has a parent)" if inherit else ""),
                               3, "slot not found")
        return found

    def _read(self, slot: Any, inherit: bool) -> Optional[Slot]:
        name = self._slot_bytes(slot)
        store = self._store()
        if name is None:
            return None
        read = store.read(self._bytes, name, inherit)
        if read is None:
            return None
        source = self._name
        if inherit and store.read(self._bytes, name, False) is None:
            source = self._source_of(store, name) or self._name
        return self._slot(slot, read, source)

    def _slot(self, slot: str, read: tuple[str, str, float], source: str) -> Slot:
        kind, text, number = read
        return Slot(slot, kind, text, None if number == _NO_NUMBER else number, source)

    def _ancestors(self, store) -> list[bytes]:
        """The ancestors in the order an inheriting read looks at them: depth
        first along each type list, each once."""
        seen = {self._bytes}
        out: list[bytes] = []

        def visit(name: bytes) -> None:
            if not store.has(name):
                return
            for parent in _parents_of(store.type(name)):
                data = _lookup(parent, "a parent name")
                if data is None or data in seen:
                    continue
                seen.add(data)
                out.append(data)
                visit(data)

        visit(self._bytes)
        return out

    def _source_of(self, store, slot: bytes) -> Optional[str]:
        for ancestor in self._ancestors(store):
            if store.has(ancestor) and store.read(ancestor, slot, False) is not None:
                return _s(ancestor)
        return None

    @_locked
    def get(self, slot: str, default: Any = None, *, inherit: bool = False) -> Any:
        """The slot's value, or ``default`` when it is missing; with
        ``inherit``, a value the object lacks is taken from its parents."""
        found = self._read(slot, inherit)
        return default if found is None else found.value

    @_locked
    def slots(self, *, inherit: bool = False) -> list[Slot]:
        """Every slot of the object, in slot order; with ``inherit`` also each
        slot it inherits (as an inheriting read finds it), sorted by name
        without regard to letter case."""
        store = self._store()
        own = store.slots(self._bytes)
        result = []
        for name in own:
            read = store.read(self._bytes, _b(name, "the slot name"), False)
            if read is not None:
                result.append(self._slot(name, read, self._name))
        if inherit:
            present = {name.lower() for name in own}
            for ancestor in self._ancestors(store):
                if not store.has(ancestor):
                    continue
                for name in store.slots(ancestor):
                    data = _lookup(name, "the slot name")
                    if data is None or name.lower() in present:
                        continue
                    present.add(name.lower())
                    read = store.read(self._bytes, data, True)
                    if read is not None:
                        result.append(self._slot(name, read, _s(ancestor)))
            result.sort(key=lambda slot: slot.name.lower())
        return result

    @_locked
    def __getitem__(self, slot: str) -> Value:
        found = self._read(slot, False)
        if found is None:
            raise SlotNotFound(f"object {self._name!r} has no slot {slot!r}", 3, "slot not found")
        return found.value

    @_locked
    def __setitem__(self, slot: str, value: Value) -> None:
        """Stores the value by its Python type: float (or int) as kind 'f',
        str as 'c', list of str as 'x'; the slot is made when missing."""
        name = self._slot_bytes(slot, writing=True)
        kind, text, number = _stored(value)
        self._store(writing=True).store(self._bytes, name, kind, text, number)

    @_locked
    def __delitem__(self, slot: str) -> None:
        name = self._slot_bytes(slot, writing=True)
        store = self._store(writing=True)
        if store.read(self._bytes, name, False) is None or not store.delete_slot(self._bytes, name):
            raise SlotNotFound(f"object {self._name!r} has no slot {slot!r}", 3, "slot not found")

    @_locked
    def __contains__(self, slot: object) -> bool:
        if _is_type_slot(slot):
            return False
        return self._read(slot, False) is not None

    @_locked
    def __iter__(self) -> Iterator[str]:
        return iter(self._store().slots(self._bytes))

    @_locked
    def __len__(self) -> int:
        return len(self._store().slots(self._bytes))

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Object):
            return NotImplemented
        return self._file is other._file and self._name == other._name

    def __hash__(self) -> int:
        return hash((id(self._file), self._name))

    def __repr__(self) -> str:
        return f"<objstore.Object {self._name!r} of {self._file.path!r}>"


class ObjectFile(Mapping):
    """An object file: a mapping of object names to :class:`Object` in the
    store's order. Opened with mode "r" it refuses changes; with mode "w"
    it takes them, and as a context manager commits them on a clean exit."""

    def __init__(self, store, mode: str):
        self._store = store
        self._mode = mode
        self._closed = False

    @property
    def path(self) -> str:
        """The container file (current store) or the file set's base path (legacy store)."""
        return self._store.path

    @property
    def name(self) -> str:
        """The object file's name in its store."""
        return self._store.name

    @property
    def store(self) -> str:
        """"current" (a container file) or "legacy" (a file set)."""
        return self._store.kind

    @property
    def mode(self) -> str:
        """"r" or "w"."""
        return self._mode

    @property
    def closed(self) -> bool:
        return self._closed

    def _open_store(self, writing: bool = False):
        if self._closed:
            raise ClosedError(f"the object file {self.path} is closed")
        if writing and self._mode != "w":
            raise ReadOnlyError(f"the object file {self.path} is open for reading (mode 'r')")
        return self._store

    @_locked
    def __len__(self) -> int:
        return len(self._open_store().objects())

    @_locked
    def __iter__(self) -> Iterator[str]:
        return iter(self._open_store().objects())

    @_locked
    def __contains__(self, name: object) -> bool:
        data = _lookup(name, "the object name")
        return data is not None and self._open_store().has(data)

    @_locked
    def __getitem__(self, name: str) -> Object:
        store = self._open_store()
        data = _lookup(name, "the object name")
        if data is None or not store.has(data):
            raise ObjectNotFound(f"{self.path} has no object {name!r}", 1, "object not found")
        return Object(self, name, data)

    @_locked
    def create(self, name: str, parents: Any = (), *, exist_ok: bool = False) -> Object:
        """Creates the object with the parents given (a list of object
        names) as its type text. ObjectExists when it is there already,
        unless ``exist_ok`` (then it is left as it is)."""
        store = self._open_store(writing=True)
        data = _name(name, "the object name")
        type_text = _text(_type_text(parents), "the type text")
        if store.has(data):
            if not exist_ok:
                raise ObjectExists(f"{self.path} has an object {name!r} already", 10, "object already present")
        else:
            store.create(data, type_text)
        return Object(self, name, data)

    @_locked
    def delete(self, name: str) -> None:
        """Deletes the object with its slots; ObjectNotFound when it is missing."""
        store = self._open_store(writing=True)
        data = _lookup(name, "the object name")
        if data is None or not store.has(data):
            raise ObjectNotFound(f"{self.path} has no object {name!r}", 1, "object not found")
        store.delete(data)

    __delitem__ = delete

    @_locked
    def commit(self) -> bool:
        """Writes the changes: the whole container file, safely (current
        store; False when there was nothing to write); for a legacy set,
        whose changes are written as they are made, closes the sets of the
        process so that they are compacted and re-indexed. StoreError when
        writing failed (the changes are kept, marked for the next commit)."""
        return self._open_store(writing=True).commit()

    @_locked
    def reload(self) -> bool:
        """Reads the container file again, dropping changes not committed
        (current store; False when there is no container file yet). A
        legacy set has nothing to reload."""
        return self._open_store().reload()

    @_locked
    def records(self) -> Iterator[tuple[str, str, str, str, Optional[float]]]:
        """Every slot of every object as a plain tuple (object, slot, kind,
        text, number), objects in the store's order, slots in slot order;
        number is None when the slot holds none. For csv or pandas."""
        store = self._open_store()
        rows = []
        for name in store.objects():
            data = _lookup(name, "the object name")
            if data is None:
                continue
            for slot in store.slots(data):
                read = store.read(data, _b(slot, "the slot name"), False)
                if read is not None:
                    kind, text, number = read
                    rows.append((name, slot, kind, text, None if number == _NO_NUMBER else number))
        return iter(rows)

    @_locked
    def close(self) -> None:
        """Ends the use of the object file. A current-store object file stays
        loaded in the process; opened again once no handle of it is open, it
        is read again from its container file (changes not committed are
        then lost). A legacy set is closed with the last one open."""
        if not self._closed:
            self._closed = True
            self._store.close()

    def __enter__(self) -> "ObjectFile":
        return self

    def __exit__(self, kind, value, traceback) -> None:
        with lock:
            try:
                if not self._closed and self._mode == "w":
                    if kind is None:
                        self.commit()
                    elif self._store.kind == "current":
                        self._store.reload()
            finally:
                self.close()

    def __repr__(self) -> str:
        state = "closed" if self._closed else f"mode {self._mode!r}"
        return f"<objstore.ObjectFile {self.path!r} ({self.store} store, {state})>"


def _locate(path: Union[str, os.PathLike], store: Optional[str]):
    """(store, directory, name, base) for a path: DIR/N.wfz or DIR/N with
    DIR/N.wfz a container; DIR/N with member files DIR/N.d0X, or DIR/N.d0X,
    a legacy set."""
    full = os.path.abspath(os.fsdecode(os.fspath(path)))
    if os.path.isdir(full):
        raise InvalidArgument(f"{full} is a directory; give a container file or a legacy file set")
    directory, file_name = os.path.split(full)
    lower = file_name.lower()
    if lower.endswith(".wfz") and len(file_name) > 4:
        if store == "legacy":
            raise InvalidArgument(f"{full} names a container file, not a legacy file set")
        return "current", directory, file_name[:-4], None
    if lower[-4:] in _MEMBERS and len(file_name) > 4:
        file_name = file_name[:-4]
    base = os.path.join(directory, file_name)
    if store is None:
        store = "legacy" if any(os.path.exists(base + member) for member in _MEMBERS) else "current"
    return store, directory, file_name, base


@_locked
def open(path: Union[str, os.PathLike], mode: str = "r", *, store: Optional[str] = None) -> ObjectFile:
    """Opens the object file at ``path``: a container file DIR/N.wfz (or
    DIR/N), or a legacy file set DIR/N (its member files DIR/N.d01 ..
    DIR/N.d05). A bare name N is looked for in the working directory.

    mode "r" reads (changes raise ReadOnlyError); mode "w" also changes,
    making the object file when it is missing: a container file, or a
    legacy file set with ``store="legacy"``. ``store`` ("current" or
    "legacy") forces the store; by default a path with legacy member files
    is a legacy set. Opening a legacy set of an older version upgrades it in
    place (its files as they were are kept in DIR/N.b01 .. .b05)."""
    if mode not in ("r", "w"):
        raise InvalidArgument(f"mode is 'r' or 'w', not {mode!r}")
    if store not in (None, "current", "legacy"):
        raise InvalidArgument(f"store is 'current' or 'legacy', not {store!r}")
    kind, directory, name, base = _locate(path, store)
    if not os.path.isdir(directory):
        raise FileNotFound(f"no directory {directory}")
    if kind == "current":
        return ObjectFile(_CurrentStore(directory, name, mode), mode)
    return ObjectFile(_LegacyStore(base, mode), mode)


# ---- text object files ----------------------------------------------------------------------


def _text_target(into: Union[ObjectFile, str, os.PathLike]):
    if isinstance(into, ObjectFile):
        return into, False
    return open(into, "w"), True


def _load(text_path: Union[str, os.PathLike], into, add: bool) -> None:
    text = os.path.abspath(os.fsdecode(os.fspath(text_path)))
    if not os.path.isfile(text):
        raise FileNotFound(f"no text file {text}")
    target, own = _text_target(into)
    try:
        target._open_store(writing=True).load_text(text, add)
        if own:
            target.commit()
    finally:
        if own:
            target.close()


@_locked
def load_text(text_path: Union[str, os.PathLike], into: Union[ObjectFile, str, os.PathLike]) -> None:
    """Loads a text object file into ``into`` (an ObjectFile opened with mode
    "w", or the path of one), replacing what it held. Given a path, the
    object file is opened, loaded, committed and closed.

    TextError on a line the parser refuses, with ``line_number``, ``line``
    and ``code``; the lines before it stay loaded (as the library keeps
    them), uncommitted in the current store."""
    _load(text_path, into, False)


@_locked
def add_text(text_path: Union[str, os.PathLike], into: Union[ObjectFile, str, os.PathLike]) -> None:
    """Adds the objects of a text object file to ``into`` as load_text does,
    keeping what it held. An object named again is extended in the current
    store; the legacy import refuses it (TextError, code 10)."""
    _load(text_path, into, True)


# ---- checking and repairing legacy file sets ------------------------------------------------------


@dataclasses.dataclass(frozen=True)
class CheckCounts:
    """Counts of one data file of a set (objects: .d01 with its index .d03;
    slots: .d02 with .d04)."""

    records: int          #: records in file order, live and deleted
    live: int             #: live records
    deleted: int          #: records marked deleted
    reachable: int        #: live records a search by their own key finds ("found by key")
    keys: int             #: keys met walking the index
    keys_dangling: int    #: keys that lead to no record ("keys to nothing")
    keys_deleted: int     #: keys of deleted records (they go when the set is next closed)
    damaged: int          #: records whose lengths do not add up


@dataclasses.dataclass(frozen=True)
class CheckReport:
    """What ``objstore check`` reports for a set."""

    set: str
    verdict: str                #: "sound", "damaged" or "unreadable"
    version: int                #: of the control file; 0 when it cannot be read
    objects: CheckCounts
    slots: CheckCounts
    orphan_slots: int           #: live slots of no live object
    duplicate_numbers: int      #: objects with a repeated or unissued number
    first_engine_status: int    #: first engine error met (negative), 0 when none
    findings_count: int         #: findings, also those not in the list
    findings: list[str]         #: one finding a line

    @property
    def sound(self) -> bool:
        """True when nothing wrong was found."""
        return self.verdict == "sound"

    def __str__(self) -> str:
        lines = [f"{self.set}: {self.verdict}" + (f" (version {self.version})" if self.version else "")]
        if self.verdict != "unreadable":
            for what, c in (("objects", self.objects), ("slots", self.slots)):
                lines.append(f"  {what}: {c.records} records, {c.live} live, {c.deleted} deleted, {c.keys} keys, "
                             f"{c.reachable} found by key, {c.keys_dangling} keys to nothing, {c.damaged} damaged")
            if self.orphan_slots:
                lines.append(f"  slots of no live object: {self.orphan_slots}")
            if self.duplicate_numbers:
                lines.append(f"  objects with a repeated or unissued number: {self.duplicate_numbers}")
        lines += [f"  finding: {finding}" for finding in self.findings]
        return "\n".join(lines)


@dataclasses.dataclass(frozen=True)
class FixReport:
    """What ``objstore fix`` reports: the repair, and the check before and after it."""

    set: str
    repaired: bool
    status: int                 #: the legacy store's status of the repair (0 on success)
    status_text: str
    backups: list[str]          #: the backups BASE.bk1 .. .bk5 (empty when nothing was changed)
    before: CheckReport
    after: CheckReport
    messages: list[str]         #: what the library reported during the repair


_VERDICTS = {0: "sound", 1: "damaged"}


def _set_base(set_path: Union[str, os.PathLike]) -> str:
    kind, directory, name, base = _locate(set_path, "legacy")
    return base


def _check(base: str) -> CheckReport:
    # The check reads the files on disk: the sets open here are closed first,
    # so that what they changed is written whole.
    if _legacy_started():
        _legacy_stop()
        _legacy_reopen()
    verdict, report = _core.legacy.check(_path_bytes(base))
    counts = {part: CheckCounts(**report[part]) for part in ("objects", "slots")}
    findings = _s(report["findings"])
    return CheckReport(
        set=base, verdict=_VERDICTS.get(verdict, "unreadable"), version=report["version"], objects=counts["objects"],
        slots=counts["slots"], orphan_slots=report["orphan_slots"], duplicate_numbers=report["duplicate_numbers"],
        first_engine_status=report["first_engine_status"], findings_count=report["findings_count"],
        findings=[line for line in findings.split("\n") if line])


@_locked
def check(set_path: Union[str, os.PathLike]) -> CheckReport:
    """Checks every record, key and index of the legacy file set ``set_path``
    (DIR/N) against its data files, changing nothing (not even upgrading a
    set of an older version)."""
    return _check(_set_base(set_path))


@_locked
def fix(set_path: Union[str, os.PathLike]) -> FixReport:
    """Repairs the legacy file set as ``objstore fix`` does: checks it, backs
    it up into BASE.bk1 .. .bk5, recovers each data file up to its last whole
    record, compacts it and builds fresh indexes, and checks it again."""
    base = _set_base(set_path)
    before = _check(base)
    _core.take_messages()
    with _legacy_session():
        done, status = _core.legacy.fix(_path_bytes(base))
    # The repair closes every set open in the process.
    _legacy_reopen()
    messages = [_s(message) for message in _core.take_messages()]
    untouched = done != 1 and (status == 26 or 20 < status <= 25)
    return FixReport(
        set=base, repaired=done == 1, status=0 if done == 1 else status,
        status_text="no error" if done == 1 else _LEGACY_CODES.get(status, "legacy store error"),
        backups=[] if untouched else [f"{base}.bk{n}" for n in range(1, 6)], before=before, after=_check(base),
        messages=messages)


# ---- conversion -------------------------------------------------------------------------------


@dataclasses.dataclass
class Conversion:
    """What the conversion of one legacy file set gave."""

    set: str                    #: the set's base path DIR/N
    container: str              #: the container file DIR/N.wfz
    converted: bool = False     #: a container was written
    objects: int = 0            #: objects (read from the set when verifying, else from the container)
    slots: int = 0              #: slots, likewise
    differences: list[str] = dataclasses.field(default_factory=list)  #: where the container differs from the set
    legacy_files: str = "kept"  #: "deleted" or "kept"
    problem: Optional[str] = None  #: why the set was not converted, or why its legacy files are kept

    @property
    def ok(self) -> bool:
        """Converted, and (when verified) without a difference."""
        return self.converted and not self.differences and self.problem is None


def _snapshot(store) -> dict[str, tuple[str, dict[str, tuple[str, str, Optional[float]]]]]:
    objects = {}
    for name in store.objects():
        data = _b(name, "the object name")
        slots = {}
        for slot in store.slots(data):
            read = store.read(data, _b(slot, "the slot name"), False)
            if read is not None:
                kind, text, number = read
                slots[slot] = (kind, text, number if kind == "f" else None)
        objects[name] = (store.type(data) or "", slots)
    return objects


def _lines(data: bytes) -> list[str]:
    return [_s(line) for line in data.split(b"\n") if line]


def _convert_set(directory: str, name: str, library: bool, verify: bool) -> Conversion:
    base = os.path.join(directory, name)
    outcome = Conversion(set=base, container=base + ".wfz")
    _core.take_messages()
    # The library decides deletion itself: only when its read of the data
    # files (without the indexes) finds nothing wrong and the container read
    # back from disk holds all of it. Without verification nothing is deleted.
    if verify:
        mode = _core.LEGACY_DELETE if library else _core.LEGACY_COMPARE
    else:
        mode = _core.LEGACY_KEEP
    report = _core.convert_set(_path_bytes(outcome.container), mode)
    _legacy_shut_down_by_library()
    _legacy_reopen()
    reported = _messages()
    outcome.converted = report["container_written"]
    outcome.objects = report["objects"]
    outcome.slots = report["slots"]
    outcome.differences = _lines(report["differences"])
    if report["legacy_deleted"]:
        outcome.legacy_files = "deleted"
    problems = _lines(report["problems"])
    failure = _s(report["failure"])
    if not outcome.converted:
        outcome.problem = failure or reported or "no container was written"
    elif problems:
        outcome.problem = "; ".join(problems)
    elif library and verify and not report["legacy_deleted"] and not outcome.differences:
        outcome.problem = reported or "the legacy files were kept"
    if not verify and outcome.converted:
        # Counted from the container when the set was not read.
        try:
            container = _CurrentStore(directory, name, "r")
            try:
                after = _snapshot(container)
            finally:
                container.close()
            outcome.objects = len(after)
            outcome.slots = sum(len(slots) for _, slots in after.values())
        except Error as error:
            outcome.problem = f"the container cannot be read back: {error}"
    return outcome


def _sets_in(directory: str) -> list[str]:
    bases = set()
    for entry in os.listdir(directory):
        if len(entry) > 4 and entry[-4:].lower() in _MEMBERS:
            bases.add(entry[:-4])
    return sorted(bases)


@_locked
def convert(path: Union[str, os.PathLike], library: bool = False, verify: bool = True) -> list[Conversion]:
    """Converts the legacy file set DIR/N into the container file DIR/N.wfz,
    or every legacy set of a directory, one report per set.

    With ``verify`` (the default) the library reads both data files of the
    set in file order, without the indexes, and compares the container read
    back from disk with that read; ``differences`` and ``problem`` say what
    it found. With ``library`` and ``verify`` the legacy files of a set are
    deleted, and only when that read found nothing wrong and the container
    holds all of it; without ``verify`` they are always kept. A container DIR/N.wfz
    already there is written again. Converting loads each container into
    the process's current store (as ``open`` does)."""
    full = os.path.abspath(os.fsdecode(os.fspath(path)))
    if os.path.isdir(full):
        directory, names = full, _sets_in(full)
        if not names:
            raise FileNotFound(f"no legacy file set in the directory {full}")
    else:
        kind, directory, name, base = _locate(full, "legacy")
        if not any(os.path.exists(base + member) for member in _MEMBERS):
            raise FileNotFound(f"no legacy file set or directory {full}")
        names = [name]
    return [_convert_set(directory, name, library, verify) for name in names]
