#pragma once
// The calls of the Python package into libobjstore.so: each one takes its
// texts as byte strings, checks them against the sizes the exports work with
// before it calls, passes buffers of the sizes the exports write into, and
// gives back what they wrote as byte strings. Nothing here knows Python.
//
// Limits checked before every call (ArgumentError when broken):
//   - no text holds a NUL byte (the exports take zero-terminated texts);
//   - object-file names, object names and slot names: at most kNameMax bytes
//     (name outputs are 128-byte buffers);
//   - value texts and type texts: at most kTextMax bytes (6144-byte buffers);
//   - paths: at most kPathMax bytes.
#include <optional>
#include <stdexcept>
#include <string>

#include "objstore/conversion.h"
#include <vector>

#include "objstore/file_set_check.h"

namespace objstore_python {

constexpr std::size_t kNameMax = 127;
constexpr std::size_t kTextMax = 6143;
constexpr std::size_t kPathMax = 511;
// The number the stores keep for "no number".
constexpr double kNoNumber = 1e38;

class ArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// One slot value as a read with form 3 delivers it.
struct SlotRead {
  bool found = false;
  std::string kind;  // "" (not set), "f", "c" or "x"
  std::string text;
  double number = kNoNumber;
  int code = 0;      // the store's error number (current) or status (legacy)
};

// A result with the store's error number (current store) or status (legacy).
struct Outcome {
  int result = 0;
  int code = 0;
};

// ---- library messages ----------------------------------------------------------
// Messages the library reports through m_printf are collected from the first
// call on, and handed over by take_messages.
void collect_messages();
std::vector<std::string> take_messages();

// ---- current store ---------------------------------------------------------------
namespace current {

int error_number();
// The open step: 1 when the object file is there (loading its container from
// the working directory when needed).
Outcome open_file(const std::string& file);
// 1 when a loaded container holds the object file.
bool is_loaded(const std::string& file);
// Empties the object file, making its container in the working directory.
Outcome make_file(const std::string& file);
// Object names in catalogue order; none when the object file is missing.
std::optional<std::vector<std::string>> objects(const std::string& file);
bool has_object(const std::string& file, const std::string& object);
Outcome create_object(const std::string& file, const std::string& object, const std::string& type);
Outcome delete_object(const std::string& file, const std::string& object);
// The type text; none when the object has none (code 3) or is missing (code 1).
std::optional<std::string> type_of(const std::string& file, const std::string& object, int& code);
Outcome replace_type(const std::string& file, const std::string& object, const std::string& type);
// Slot names in slot order; empty for an object without slots.
std::vector<std::string> slots(const std::string& file, const std::string& object);
bool has_slot(const std::string& file, const std::string& object, const std::string& slot);
// Kind, text and number as stored; with `inherit`, found in the parents too.
SlotRead read_slot(const std::string& file, const std::string& object, const std::string& slot, bool inherit);
// Stores a value of kind 'f', 'c' or 'x' (replacing what the slot held),
// making the slot when it is missing.
Outcome store_slot(const std::string& file, const std::string& object, const std::string& slot, char kind,
                   const std::string& text, double number);
Outcome delete_slot(const std::string& file, const std::string& object, const std::string& slot);
// Writes the object file's container when it has changes: 1 when written.
int commit(const std::string& file);
// Reads the container again, dropping changes not committed.
int reload(const std::string& file);
// The parser: the text file into the object file (emptied first, or added
// to with `add`). 1 or the parser's code.
int load_text(const std::string& file, const std::string& text_path, bool add);

}  // namespace current

// ---- legacy store ------------------------------------------------------------------
namespace legacy {

struct Status {
  int status = 0;
  int engine = 0;
};

Status status();
// "VEM - error N." for `code`.
std::string error_text(int code);
void start();
void stop();
Outcome create_set(const std::string& base);
// Opens the set (marking it read only first with `read_only`) and makes the
// first request, which opens its member files.
Outcome open_set(const std::string& base, bool read_only);
// Object names in file order; `complete` false when the walk ended on an error.
std::vector<std::string> objects(const std::string& base, bool& complete);
bool has_object(const std::string& base, const std::string& object);
Outcome create_object(const std::string& base, const std::string& object, const std::string& type);
Outcome delete_object(const std::string& base, const std::string& object);
std::vector<std::string> slots(const std::string& base, const std::string& object, bool& complete);
SlotRead read_slot(const std::string& base, const std::string& object, const std::string& slot, bool inherit);
Outcome store_slot(const std::string& base, const std::string& object, const std::string& slot, char kind,
                   const std::string& text, double number);
Outcome delete_slot(const std::string& base, const std::string& object, const std::string& slot);
Outcome replace_type(const std::string& base, const std::string& object, const std::string& type);
// The text import: replacing the set, or adding to it.
Outcome load_text(const std::string& base, const std::string& text_path, bool add);
Outcome fix(const std::string& base);
// The check of a set: its verdict, and the report filled.
int check(const std::string& base, objstore_check_report& report);
void delete_files(const std::string& base);

}  // namespace legacy

// ---- conversion --------------------------------------------------------------------
// Converts the legacy set beside `container_path` (DIR/N.wfz from DIR/N);
// `legacy_files` is OBJSTORE_LEGACY_KEEP, _COMPARE or _DELETE: the library
// deletes only a set that its own read of the data files and the container
// read back from disk agree on. The working directory is put back afterwards.
struct ConversionOutcome {
  bool agreed = false;  // written, and (unless kept unread) set and container agree
  objstore_conversion_report report{};
};
ConversionOutcome convert_set(const std::string& container_path, int legacy_files);

}  // namespace objstore_python
