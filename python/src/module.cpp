// objstore._core: the calls of store_calls.h as a Python module. Texts go in
// and come out as bytes; the package objstore turns them into str and the
// results into objects and exceptions, and serialises the calls with its lock.
// The long calls (text loads, check, repair, conversion) let other Python
// threads run meanwhile.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "store_calls.h"

namespace py = pybind11;
using namespace objstore_python;

namespace {

// The length goes along with the text, so NUL bytes inside it survive. Returning the std::string
// itself would make pybind11 decode it as UTF-8 and raise on bytes that are not valid UTF-8.
py::bytes as_bytes(const std::string& text) { return py::bytes(text); }

// Built by hand because the vector caster of pybind11/stl.h would give a list of str instead of
// bytes. Order is kept, and no texts give an empty list.
py::list as_bytes_list(const std::vector<std::string>& texts) {
  py::list list;
  for (const auto& text : texts) list.append(as_bytes(text));
  return list;
}

// The result comes first and the error number second; a plain tuple spares registering Outcome as
// a Python class.
py::tuple outcome(const Outcome& o) { return py::make_tuple(o.result, o.code); }

// (found, kind, text, number, code)
py::tuple slot_read(const SlotRead& read) {
  // When found is false, kind and text are still at their defaults, because the read copies them
  // only for a slot it found. The code is set in both cases.
  return py::make_tuple(read.found, as_bytes(read.kind), as_bytes(read.text), read.number, read.code);
}

// Objects and slots are counted in the same struct, so both halves of the report get the same
// keys.
py::dict counts(const objstore_check_counts& c) {
  py::dict d;
  d["records"] = c.records;
  d["live"] = c.live;
  d["deleted"] = c.deleted;
  d["reachable"] = c.reachable;
  d["keys"] = c.keys;
  d["keys_dangling"] = c.keys_dangling;
  d["keys_deleted"] = c.keys_deleted;
  d["damaged"] = c.damaged;
  return d;
}

py::tuple check(const std::string& base) {
  // The braces zero the whole report, so a field the check does not fill reads as 0 and the
  // findings as an empty text.
  objstore_check_report report{};
  int verdict = OBJSTORE_CHECK_UNREADABLE;
  {
    // Only C++ values are touched while the interpreter lock is released. The inner scope must end
    // before the dict is built, since making Python objects needs the lock. If the path is refused
    // with an ArgumentError, unwinding takes the lock back before pybind11 translates the
    // exception.
    py::gil_scoped_release release;
    verdict = legacy::check(base, report);
  }
  py::dict d;
  d["version"] = report.version;
  d["objects"] = counts(report.objects);
  d["slots"] = counts(report.slots);
  d["orphan_slots"] = report.orphan_slots;
  d["duplicate_numbers"] = report.duplicate_numbers;
  d["first_engine_status"] = report.first_engine_status;
  d["findings_count"] = report.findings_count;
  // The array has a fixed size, so the length search is bounded by it; findings that fill the
  // array to its last byte are still read within it.
  d["findings"] = as_bytes(std::string(report.findings, ::strnlen(report.findings, sizeof report.findings)));
  return py::make_tuple(verdict, d);
}

}  // namespace

// Functions that take and return plain values are bound directly. Those whose results hold texts,
// an Outcome or an output argument go through a lambda that turns them into bytes, lists and
// tuples.
PYBIND11_MODULE(_core, m) {
  m.doc() = "The calls of the package objstore into libobjstore.so (texts as bytes; internal).";
  // An ArgumentError thrown by an argument check surfaces in Python as this class. It derives from
  // ValueError, so a handler for ValueError catches it too.
  py::register_exception<ArgumentError>(m, "ArgumentError", PyExc_ValueError);
  m.attr("NAME_MAX") = kNameMax;
  m.attr("TEXT_MAX") = kTextMax;
  m.attr("PATH_MAX") = kPathMax;
  m.attr("NO_NUMBER") = kNoNumber;
  // Installed while the module is imported, before Python can make a call through it, so messages
  // are kept from the first call on. The handler touches only a C++ vector and therefore may run
  // while the interpreter lock is released.
  collect_messages();
  m.def("take_messages", [] { return as_bytes_list(take_messages()); },
        "The messages the library reported since the last call, and forgets them.");

  py::module_ cur = m.def_submodule("current", "The current store (object files in containers).");
  cur.def("error_number", &current::error_number, "The store's error number.");
  cur.def("open_file", [](const std::string& f) { return outcome(current::open_file(f)); },
          "The open step: (1, 0) when the object file is there.");
  cur.def("is_loaded", &current::is_loaded, "True when a loaded container holds the object file.");
  cur.def("make_file", [](const std::string& f) { return outcome(current::make_file(f)); },
          "Empties the object file, making its container in the working directory.");
  cur.def(
      "objects",
      [](const std::string& f) -> py::object {
        // None and an empty list differ: None means that no loaded container holds the object
        // file, while an empty list comes from a file without objects or from a listing call that
        // failed.
        auto names = current::objects(f);
        if (!names) return py::none();
        return as_bytes_list(*names);
      },
      "Object names in catalogue order, or None when the object file is missing.");
  cur.def("has_object", &current::has_object, "True when the object is there.");
  cur.def("create_object",
          [](const std::string& f, const std::string& o, const std::string& t) {
            return outcome(current::create_object(f, o, t));
          },
          "Creates an object with a type text.");
  cur.def("delete_object",
          [](const std::string& f, const std::string& o) { return outcome(current::delete_object(f, o)); },
          "Deletes an object with its slots.");
  cur.def(
      "type_of",
      [](const std::string& f, const std::string& o) {
        int code = 0;
        auto type = current::type_of(f, o, code);
        // Both branches are cast to py::object because the conditional operator needs one common
        // type. The code is filled in whether or not there is a type text.
        return py::make_tuple(type ? py::object(as_bytes(*type)) : py::object(py::none()), code);
      },
      "(type text or None, error number).");
  cur.def("replace_type",
          [](const std::string& f, const std::string& o, const std::string& t) {
            return outcome(current::replace_type(f, o, t));
          },
          "The type text becomes the text given.");
  // A failed listing gives an empty list too, and no error number comes with it.
  cur.def("slots", [](const std::string& f, const std::string& o) { return as_bytes_list(current::slots(f, o)); },
          "Slot names in slot order.");
  cur.def("has_slot", &current::has_slot, "True when the object has the slot.");
  cur.def("read_slot",
          [](const std::string& f, const std::string& o, const std::string& s, bool inherit) {
            return slot_read(current::read_slot(f, o, s, inherit));
          },
          "(found, kind, text, number, error number).");
  // The kind arrives as a text of one character. pybind11 refuses an empty or longer one before
  // store_slot runs, and store_slot itself refuses other letters.
  cur.def("store_slot",
          [](const std::string& f, const std::string& o, const std::string& s, char kind, const std::string& text,
             double number) { return outcome(current::store_slot(f, o, s, kind, text, number)); },
          "Stores a value of kind 'f', 'c' or 'x', making the slot when needed.");
  cur.def("delete_slot",
          [](const std::string& f, const std::string& o, const std::string& s) {
            return outcome(current::delete_slot(f, o, s));
          },
          "Deletes a slot.");
  cur.def("commit", &current::commit, "Writes the object file's container when changed: 1 when written.");
  cur.def("reload", &current::reload, "Reads the container again: 1 when read.");
  // The guard covers only the C++ call: arguments are converted before it and the int result after
  // it, both with the interpreter lock held. The legacy calls build a tuple inside their lambda,
  // so they need a narrower scope instead.
  cur.def("load_text", &current::load_text, py::call_guard<py::gil_scoped_release>(), "The parser: 1 or its code.");

  py::module_ old = m.def_submodule("legacy", "The legacy store (file sets).");
  old.def("status", [] {
    auto s = legacy::status();
    return py::make_tuple(s.status, s.engine);
  }, "(status, engine status) of the last request.");
  old.def("error_text", [](int code) { return as_bytes(legacy::error_text(code)); }, "\"VEM - error N.\"");
  old.def("start", &legacy::start, "Starts the legacy store (exclusive use).");
  old.def("stop", &legacy::stop, "Closes every set and shuts the store down.");
  old.def("create_set", [](const std::string& b) { return outcome(legacy::create_set(b)); }, "Creates a set.");
  old.def("open_set", [](const std::string& b, bool ro) { return outcome(legacy::open_set(b, ro)); },
          "Opens a set and makes its first request.");
  old.def(
      "objects",
      [](const std::string& b) {
        // Filled by the walk through a reference. The names read before a walk broke off are
        // returned as well, so a caller has to look at this flag before taking the list as whole.
        bool complete = false;
        auto names = legacy::objects(b, complete);
        return py::make_tuple(as_bytes_list(names), complete);
      },
      "(object names in file order, walk complete).");
  old.def("has_object", &legacy::has_object, "True when the object is there.");
  old.def("create_object",
          [](const std::string& b, const std::string& o, const std::string& t) {
            return outcome(legacy::create_object(b, o, t));
          },
          "Creates an object with a type text.");
  old.def("delete_object",
          [](const std::string& b, const std::string& o) { return outcome(legacy::delete_object(b, o)); },
          "Deletes an object with its slots.");
  old.def(
      "slots",
      [](const std::string& b, const std::string& o) {
        bool complete = false;
        auto names = legacy::slots(b, o, complete);
        return py::make_tuple(as_bytes_list(names), complete);
      },
      "(slot names in slot order, walk complete).");
  old.def("read_slot",
          [](const std::string& b, const std::string& o, const std::string& s, bool inherit) {
            return slot_read(legacy::read_slot(b, o, s, inherit));
          },
          "(found, kind, text, number, status).");
  old.def("store_slot",
          [](const std::string& b, const std::string& o, const std::string& s, char kind, const std::string& text,
             double number) { return outcome(legacy::store_slot(b, o, s, kind, text, number)); },
          "Stores a value of kind 'f', 'c' or 'x', making the slot when needed.");
  old.def("delete_slot",
          [](const std::string& b, const std::string& o, const std::string& s) {
            return outcome(legacy::delete_slot(b, o, s));
          },
          "Deletes a slot.");
  old.def("replace_type",
          [](const std::string& b, const std::string& o, const std::string& t) {
            return outcome(legacy::replace_type(b, o, t));
          },
          "The type text becomes the text given.");
  old.def("load_text",
          [](const std::string& b, const std::string& t, bool add) {
            // Declared outside the scope below so that it outlives it: the import assigns it
            // without the interpreter lock, and the tuple is made from it once the lock is held
            // again.
            Outcome o;
            {
              py::gil_scoped_release release;
              o = legacy::load_text(b, t, add);
            }
            return outcome(o);
          },
          "The text import (replacing the set, or adding to it).");
  old.def("fix",
          [](const std::string& b) {
            Outcome o;
            {
              // The path is already a C++ string here, so the repair needs no Python object while
              // other threads run.
              py::gil_scoped_release release;
              o = legacy::fix(b);
            }
            return outcome(o);
          },
          "Repairs the set.");
  // This is the wrapper defined above, which releases the interpreter lock and builds the dict,
  // not legacy::check itself.
  old.def("check", &check, "(verdict, report) of the check of a set.");
  old.def("delete_files", &legacy::delete_files, "Removes the member files of a set.");

  // The casts give plain Python ints, the type convert_set takes as its second argument.
  m.attr("LEGACY_KEEP") = static_cast<int>(OBJSTORE_LEGACY_KEEP);
  m.attr("LEGACY_COMPARE") = static_cast<int>(OBJSTORE_LEGACY_COMPARE);
  m.attr("LEGACY_DELETE") = static_cast<int>(OBJSTORE_LEGACY_DELETE);
  m.def(
      "convert_set",
      [](const std::string& container_path, int legacy_files) {
        ConversionOutcome o;
        {
          py::gil_scoped_release release;
          o = convert_set(container_path, legacy_files);
        }
        // A reference into o, which holds the report by value, so o has to live until the dict is
        // filled.
        const objstore_conversion_report& r = o.report;
        py::dict d;
        d["agreed"] = o.agreed;
        // The report keeps its flags as numbers; comparing with 0 gives Python True or False,
        // while the counts below stay ints.
        d["container_written"] = r.container_written != 0;
        d["compared"] = r.compared != 0;
        d["legacy_deleted"] = r.legacy_deleted != 0;
        d["deletion_finished"] = r.deletion_finished != 0;
        d["objects"] = r.objects;
        d["slots"] = r.slots;
        d["problems_count"] = r.problems_count;
        d["differences_count"] = r.differences_count;
        // Each text is measured within its own array and copied into the bytes object, so the dict
        // does not depend on the report afterwards.
        d["problems"] = py::bytes(r.problems, strnlen(r.problems, sizeof r.problems));
        d["differences"] = py::bytes(r.differences, strnlen(r.differences, sizeof r.differences));
        d["failure"] = py::bytes(r.failure, strnlen(r.failure, sizeof r.failure));
        return d;
      },
      "Converts DIR/N into DIR/N.wfz; the second argument says what happens to the legacy files (LEGACY_KEEP, "
      "LEGACY_COMPARE, LEGACY_DELETE). A dict of the library's report.");
}
