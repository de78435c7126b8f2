/*
 * Wraps the C-style exports of two object stores in functions that take and return C++ strings,
 * vectors and small structs. Text arguments are checked first, so a text that is too long or holds
 * a NUL byte throws ArgumentError before the library is called. Results are copied out of buffers,
 * and the error number is read right after the call it belongs to. The current store lists names
 * into one growing buffer, while the legacy store is walked name by name. Calls share the list of
 * collected messages and the working directory of the process, so they must run one at a time.
 */
#include "store_calls.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "objstore/conversion.h"
#include "objstore/current_store.h"
#include "objstore/legacy_store.h"
#include "objstore/object_text.h"
#include "tulvex32/services.h"

namespace objstore_python {

namespace {

// Output buffers of the exports: value, type and list texts; kinds.
constexpr std::size_t kTextBuffer = 6144;
// One kind letter and its terminator.
constexpr std::size_t kKindBuffer = 2;
// Form 3 of the value reads: kind, text and number as stored.
constexpr int kReadAll = 3;
// A listing is taken as whole when its buffer had this much room left
// beyond the length of the listing itself.
constexpr std::size_t kListingSlack = 16 * 1024;

// The exports take zero-terminated texts, so "ab", a NUL and "cd" would arrive as just "ab"; such
// a text is refused instead of cut. The limit counts bytes, not characters, and a text of exactly
// max bytes passes. `what` opens the message, so it reads as the subject of the sentence.
void check_text(const std::string& text, std::size_t max, const char* what) {
  if (text.find('\0') != std::string::npos) throw ArgumentError(std::string(what) + " holds a NUL byte");
  if (text.size() > max) {
    throw ArgumentError(std::string(what) + " is " + std::to_string(text.size()) + " bytes long; at most " +
                        std::to_string(max) + " are allowed");
  }
}
void check_name(const std::string& name, const char* what) { check_text(name, kNameMax, what); }
void check_value(const std::string& text, const char* what) { check_text(text, kTextMax, what); }
void check_path(const std::string& path) { check_text(path, kPathMax, "the path"); }

// The terminator closes the last name just as a line feed closes the others: "a\nb" gives "a" and
// "b", and "a\n" gives "a" and an empty name. The empty text is handled first, or it would give
// one empty name. The text must not be null.
std::vector<std::string> split_lines(const char* text) {
  std::vector<std::string> names;
  if (*text == '\0') return names;
  const char* start = text;
  for (const char* c = text;; ++c) {
    if (*c == '\n' || *c == '\0') {
      names.emplace_back(start, c);
      if (*c == '\0') break;
      start = c + 1;
    }
  }
  return names;
}

// Runs a listing call with a buffer that grows until the listing has ample
// room left in it (a listing that does not fit ends with the last whole
// name that fits).
template <typename Call>
std::string full_listing(Call call, int& result) {
  // The first try has 64 KiB. Each round runs the call again from the start with a fresh zeroed
  // buffer, so the call must be repeatable; `result` is that of the last round.
  std::size_t capacity = 4 * kListingSlack;
  for (;;) {
    std::string buffer(capacity, '\0');
    result = call(buffer.data(), static_cast<int>(capacity));
    const std::size_t length = ::strnlen(buffer.data(), capacity);
    // A cut listing nearly fills its buffer, so a listing is taken only when the free room is at
    // least its own length plus 16 KiB. With 65536 bytes that means a length of up to 24576; one
    // byte more leads to a second round with 131072. The second condition ends the growth at
    // 536870912 bytes, which keeps the capacity within an int, and the listing is then taken as it
    // stands.
    if (capacity - length >= length + kListingSlack || capacity > INT_MAX / 4) {
      buffer.resize(length);
      return buffer;
    }
    capacity *= 2;
  }
}

// The buffers keep their full size after a call, so copying the string itself would bring along
// all the zero bytes behind the text. Going through c_str() stops at the first one.
std::string text_of(const std::string& buffer) { return std::string(buffer.c_str()); }

// What a read of both stores gives back: found or not, the error number, and
// the kind, text and number out of the export's buffers.
SlotRead slot_read(bool found, int code, const char* kind, std::size_t kind_size, const std::string& text,
                   double number) {
  SlotRead read;
  read.found = found;
  read.code = code;
  // On a miss the buffers are not copied, so whatever the export left in them does not reach the
  // caller; only the error number does.
  if (found) {
    read.kind = std::string(kind, ::strnlen(kind, kind_size));
    read.text = text_of(text);
    read.number = number;
  }
  return read;
}

// Runs before the library is called, so a wrong letter leaves the slot as it was.
void check_kind(char kind) {
  if (kind != 'f' && kind != 'c' && kind != 'x') throw ArgumentError("the kind is not 'f', 'c' or 'x'");
}

// Keeps the working directory of the caller whatever a call does with it.
class KeepWorkingDirectory {
 public:
  // With an error_code a failure does not throw but gives an empty path, which the destructor
  // takes as having no directory to go back to.
  KeepWorkingDirectory() {
    std::error_code error;
    previous_ = std::filesystem::current_path(error);
  }
  // Runs on each way out, also when an exception passes through. A directory that cannot be
  // entered again is ignored, because throwing from a destructor during unwinding would end the
  // program.
  ~KeepWorkingDirectory() {
    std::error_code ignored;
    if (!previous_.empty()) std::filesystem::current_path(previous_, ignored);
  }
  // A copy would restore the directory a second time, at the end of its own life.
  KeepWorkingDirectory(const KeepWorkingDirectory&) = delete;
  KeepWorkingDirectory& operator=(const KeepWorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

// Filled by the message handler and emptied by take_messages(). It has no lock of its own and
// relies on the calls being made one at a time.
std::vector<std::string> g_messages;

// The text is copied, so the library's pointer is not needed after the handler returns. A null
// message is kept as an empty one, because a std::string must not be built from null.
void keep_message(const char* message, void*) { g_messages.emplace_back(message != nullptr ? message : ""); }

}  // namespace

void collect_messages() { m_set_message_handler(&keep_message, nullptr); }

std::vector<std::string> take_messages() {
  std::vector<std::string> taken;
  // The swap hands over the collected messages without copying them and leaves the shared list
  // empty, so each message is handed out once.
  taken.swap(g_messages);
  return taken;
}

// ---- current store -------------------------------------------------------------------

namespace current {

int error_number() { return _zq_ld_55(); }

Outcome open_file(const std::string& file) {
  check_name(file, "the object-file name");
  // The result is stored first and the error number fetched in a later statement, which fixes the
  // order: the number has to be read after the call it describes. The other functions of this
  // store that return an Outcome do the same.
  const int result = _zq_ld_31(file.c_str());
  return {result, _zq_ld_55()};
}

bool is_loaded(const std::string& file) {
  check_name(file, "the object-file name");
  return _zq_ld_57(file.c_str()) == 1;
}

Outcome make_file(const std::string& file) {
  check_name(file, "the object-file name");
  const int result = _zq_ld_22(file.c_str());
  return {result, _zq_ld_55()};
}

std::optional<std::vector<std::string>> objects(const std::string& file) {
  check_name(file, "the object-file name");
  // Asked first so that a file that is not loaded can be told from one without objects; the
  // listing alone would give an empty vector for both.
  if (_zq_ld_57(file.c_str()) != 1) return std::nullopt;
  int result = 0;
  const std::string listing =
      full_listing([&](char* list, int capacity) { return _zq_ld_5(file.c_str(), list, capacity); }, result);
  if (result != 1) return std::vector<std::string>{};
  return split_lines(listing.c_str());
}

bool has_object(const std::string& file, const std::string& object) {
  check_name(file, "the object-file name");
  check_name(object, "the object name");
  return _zq_ld_27(file.c_str(), object.c_str()) == 1;
}

Outcome create_object(const std::string& file, const std::string& object, const std::string& type) {
  check_name(file, "the object-file name");
  check_name(object, "the object name");
  check_value(type, "the type text");
  const int result = _zq_ld_20(file.c_str(), object.c_str(), type.c_str());
  return {result, _zq_ld_55()};
}

Outcome delete_object(const std::string& file, const std::string& object) {
  check_name(file, "the object-file name");
  check_name(object, "the object name");
  const int result = _zq_ld_25(file.c_str(), object.c_str());
  return {result, _zq_ld_55()};
}

std::optional<std::string> type_of(const std::string& file, const std::string& object, int& code) {
  check_name(file, "the object-file name");
  check_name(object, "the object name");
  // The export is given no capacity, so this buffer has to hold the longest type text it can
  // write.
  std::string text(kTextBuffer, '\0');
  const int result = l_obj_get_object_type(file.c_str(), object.c_str(), text.data());
  // Read before the result is looked at, so the caller gets the number for a missing type as well.
  code = _zq_ld_55();
  if (result != 1) return std::nullopt;
  return text_of(text);
}

Outcome replace_type(const std::string& file, const std::string& object, const std::string& type) {
  check_name(file, "the object-file name");
  check_name(object, "the object name");
  check_value(type, "the type text");
  const int result = l_obj_replace_object_type(file.c_str(), object.c_str(), type.c_str());
  return {result, _zq_ld_55()};
}

std::vector<std::string> slots(const std::string& file, const std::string& object) {
  check_name(file, "the object-file name");
  check_name(object, "the object name");
  int result = 0;
  const std::string listing = full_listing(
      [&](char* list, int capacity) { return _zq_ld_6(file.c_str(), object.c_str(), list, capacity); }, result);
  // A failed listing and an object without slots both come back as an empty vector.
  if (result != 1) return {};
  return split_lines(listing.c_str());
}

bool has_slot(const std::string& file, const std::string& object, const std::string& slot) {
  check_name(file, "the object-file name");
  check_name(object, "the object name");
  check_name(slot, "the slot name");
  return l_obj_get_slot(file.c_str(), object.c_str(), slot.c_str()) == 1;
}

SlotRead read_slot(const std::string& file, const std::string& object, const std::string& slot, bool inherit) {
  check_name(file, "the object-file name");
  check_name(object, "the object name");
  check_name(slot, "the slot name");
  std::string text(kTextBuffer, '\0');
  char kind[kKindBuffer] = "";
  // The starting value stays when the export writes no number, so the caller can tell that case
  // from a stored 0.
  double number = kNoNumber;
  const bool found = _zq_ld_45(file.c_str(), object.c_str(), slot.c_str(), text.data(), kind, &number,
                               inherit ? "inherit" : "", kReadAll) == 1;
  return slot_read(found, _zq_ld_55(), kind, sizeof kind, text, number);
}

Outcome store_slot(const std::string& file, const std::string& object, const std::string& slot, char kind,
                   const std::string& text, double number) {
  check_name(file, "the object-file name");
  check_name(object, "the object name");
  check_name(slot, "the slot name");
  check_value(text, "the value");
  check_kind(kind);
  // Remembered before anything is changed: it decides whether the slot must be made and, after a
  // failure, whether it must be removed again.
  const bool present = l_obj_get_slot(file.c_str(), object.c_str(), slot.c_str()) == 1;
  // When the slot cannot be made, the number of that failure is returned and there is no slot to
  // take back.
  if (!present && _zq_ld_21(file.c_str(), object.c_str(), slot.c_str()) != 1) return {0, _zq_ld_55()};
  const char kind_text[kKindBuffer] = {kind, '\0'};
  const int result = _zq_ld_19(file.c_str(), object.c_str(), slot.c_str(), text.c_str(), &number, kind_text);
  // Saved before the clean-up below, so the caller gets the number of the failed store and not one
  // set by the deletion. For a missing slot the sequence is make, store, save the code, delete; a
  // slot that was there before stays in place when its store fails.
  const int code = _zq_ld_55();
  // A slot made for a value that could not be stored goes again.
  if (result != 1 && !present) _zq_ld_24(file.c_str(), object.c_str(), slot.c_str());
  return {result, code};
}

Outcome delete_slot(const std::string& file, const std::string& object, const std::string& slot) {
  check_name(file, "the object-file name");
  check_name(object, "the object name");
  check_name(slot, "the slot name");
  const int result = _zq_ld_24(file.c_str(), object.c_str(), slot.c_str());
  return {result, _zq_ld_55()};
}

int commit(const std::string& file) {
  check_name(file, "the object-file name");
  // The library's own result is passed on without an error number; error_number() has to be asked
  // separately.
  return l_obj_file_commit(file.c_str());
}

int reload(const std::string& file) {
  check_name(file, "the object-file name");
  return l_obj_file_reload(file.c_str());
}

int load_text(const std::string& file, const std::string& text_path, bool add) {
  check_name(file, "the object-file name");
  check_path(text_path);
  ObParser parser;
  // The parser takes the text file first and the object file second, the reverse of this
  // function's own order. Its code is returned unchanged.
  return add ? parser.AddOb(text_path.c_str(), file.c_str()) : parser.TranslateOb(text_path.c_str(), file.c_str());
}

}  // namespace current

// ---- legacy store ----------------------------------------------------------------------

namespace legacy {

namespace {

// Callers write the export call as the argument. It has therefore finished before this body runs,
// and the error number read here belongs to it.
Outcome outcome(int result) { return {result, l_obj_get_error_number_old()}; }

}  // namespace

Status status() { return {l_obj_get_error_number_old(), l_obj_get_error_number2_old()}; }

std::string error_text(int code) {
  // The export is not told the size, so the array must have room for the longest message it
  // writes.
  char text[64] = "";
  obj_err_get_error_text(code, text);
  return std::string(text, ::strnlen(text, sizeof text));
}

void start() { l_obj_initialize_old(); }

void stop() { l_obj_terminate_old(); }

Outcome create_set(const std::string& base) {
  check_path(base);
  return outcome(l_obj_create_old(base.c_str()));
}

Outcome open_set(const std::string& base, bool read_only) {
  check_path(base);
  const int opened = read_only ? l_obj_open_for_read_old(base.c_str()) : l_obj_open_old(base.c_str());
  // A failed open ends here with result 0 and its own error number. After a successful open, the
  // result and number come from the first request instead, so a set that opens but cannot deliver
  // an object does not report 1.
  if (opened != 1) return outcome(0);
  char* name = nullptr;
  const int result = l_obj_get_first_object_old(base.c_str(), &name);
  // The name is only fetched to make the request. It belongs to the caller and is released with
  // free, which accepts null.
  std::free(name);
  return outcome(result);
}

std::vector<std::string> objects(const std::string& base, bool& complete) {
  check_path(base);
  std::vector<std::string> names;
  char* name = nullptr;
  int got = l_obj_get_first_object_old(base.c_str(), &name);
  while (got == 1) {
    names.emplace_back(name != nullptr ? name : "");
    std::free(name);
    // Cleared after the free, so a next call that leaves the pointer alone cannot lead to the same
    // name being read or freed again.
    name = nullptr;
    got = l_obj_get_next_object_old(base.c_str(), &name);
  }
  // The loop ends on any result other than 1, so the error number decides: 1 means the walk
  // reached its end, any other number that it broke off. The names read so far are returned either
  // way.
  complete = l_obj_get_error_number_old() == 1;
  return names;
}

bool has_object(const std::string& base, const std::string& object) {
  check_path(base);
  check_name(object, "the object name");
  return l_obj_exists_old(base.c_str(), object.c_str()) == 1;
}

Outcome create_object(const std::string& base, const std::string& object, const std::string& type) {
  check_path(base);
  check_name(object, "the object name");
  check_value(type, "the type text");
  return outcome(l_obj_create_object_old(base.c_str(), object.c_str(), type.c_str()));
}

Outcome delete_object(const std::string& base, const std::string& object) {
  check_path(base);
  check_name(object, "the object name");
  return outcome(l_obj_delete_object_old(base.c_str(), object.c_str()));
}

std::vector<std::string> slots(const std::string& base, const std::string& object, bool& complete) {
  check_path(base);
  check_name(object, "the object name");
  std::vector<std::string> names;
  std::string slot(kTextBuffer, '\0');
  int got = l_obj_get_first_slot_old(base.c_str(), object.c_str(), slot.data());
  while (got == 1) {
    names.push_back(text_of(slot));
    got = l_obj_get_next_slot_old(base.c_str(), object.c_str(), slot.data());
  }
  const int status = l_obj_get_error_number_old();
  // A slot walk counts as complete with either of two numbers, 3 or 1, where the object walk
  // accepts only 1.
  complete = status == 3 || status == 1;
  return names;
}

SlotRead read_slot(const std::string& base, const std::string& object, const std::string& slot, bool inherit) {
  check_path(base);
  check_name(object, "the object name");
  check_name(slot, "the slot name");
  std::string text(kTextBuffer, '\0');
  char kind[kKindBuffer] = "";
  double number = kNoNumber;
  const bool found = l_obj_get_slot_value_main_old(base.c_str(), object.c_str(), slot.c_str(), text.data(), kind,
                                                   &number, inherit ? "inherit" : nullptr, kReadAll) == 1;
  // Read before the inheritance setting is changed below, so that the number is still the one of
  // this read.
  const int code = l_obj_get_error_number_old();
  // Later requests read without inheritance.
  if (inherit) l_obj_set_inheritance_value_old(nullptr);
  return slot_read(found, code, kind, sizeof kind, text, number);
}

Outcome store_slot(const std::string& base, const std::string& object, const std::string& slot, char kind,
                   const std::string& text, double number) {
  check_path(base);
  check_name(object, "the object name");
  check_name(slot, "the slot name");
  check_value(text, "the value");
  check_kind(kind);
  const char kind_text[kKindBuffer] = {kind, '\0'};
  // A value added to a slot holding text would extend it: a present slot
  // has its value replaced, a missing one is made by the add.
  const SlotRead present = read_slot(base, object, slot, false);
  // The read above was made without inheritance, so a value the object merely inherits does not
  // count as present and the add makes a slot of its own.
  if (present.found) {
    return outcome(l_obj_replace_slot_value_old(base.c_str(), object.c_str(), slot.c_str(), text.c_str(), &number,
                                                kind_text));
  }
  return outcome(
      l_obj_add_slot_value_old(base.c_str(), object.c_str(), slot.c_str(), text.c_str(), &number, kind_text));
}

Outcome delete_slot(const std::string& base, const std::string& object, const std::string& slot) {
  check_path(base);
  check_name(object, "the object name");
  check_name(slot, "the slot name");
  return outcome(l_obj_delete_slot_old(base.c_str(), object.c_str(), slot.c_str()));
}

Outcome replace_type(const std::string& base, const std::string& object, const std::string& type) {
  check_path(base);
  check_name(object, "the object name");
  check_value(type, "the type text");
  // In this store the type text is replaced as the value of the slot "type", through a slot call
  // rather than one for objects.
  return outcome(l_obj_replace_slot_value_c_old(base.c_str(), object.c_str(), "type", type.c_str()));
}

Outcome load_text(const std::string& base, const std::string& text_path, bool add) {
  check_path(base);
  check_path(text_path);
  // The import keeps its backup files ("__tmp1" ..) in the working directory:
  // the set's own.
  KeepWorkingDirectory keep;
  std::error_code error;
  // For "/data/sets/7" this is "/data/sets". A bare "7" has no parent, so the working directory is
  // left as it is.
  const std::filesystem::path directory = std::filesystem::path(base).parent_path();
  if (!directory.empty()) std::filesystem::current_path(directory, error);
  // The import is not started when its directory cannot be entered. The number 26 is set here, not
  // fetched from the library.
  if (error) return {0, 26};
  const int result = add ? l_obj_add_objects_old(base.c_str(), text_path.c_str())
                         : l_obj_read_objects_old(base.c_str(), text_path.c_str());
  return outcome(result);
}

Outcome fix(const std::string& base) {
  check_path(base);
  return outcome(l_obj_fix_files_old(base.c_str()));
}

int check(const std::string& base, objstore_check_report& report) {
  check_path(base);
  // The export writes straight into the caller's report, and its return value is the verdict.
  return objstore_check_file_set(base.c_str(), &report);
}

void delete_files(const std::string& base) {
  check_path(base);
  // The export's result is not passed on, so a caller who needs to know how it went has to ask
  // separately.
  l_obj_delete_old(base.c_str());
}

}  // namespace legacy

ConversionOutcome convert_set(const std::string& container_path, int legacy_files) {
  check_path(container_path);
  KeepWorkingDirectory keep;
  // make_unique zeroes the report, so fields the conversion does not reach read as 0 or empty. It
  // lives on the heap during the call and is freed on return, after its contents have been copied
  // into the outcome.
  auto report = std::make_unique<objstore_conversion_report>();
  ConversionOutcome outcome;
  outcome.agreed = objstore_convert_file_set(container_path.c_str(), legacy_files, report.get()) == 1;
  // Copied whether or not the conversion agreed, so the failure text and the problem counts reach
  // the caller in both cases.
  outcome.report = *report;
  return outcome;
}

}  // namespace objstore_python
