// Fuzz target: list texts, the list-text utilities of store/ and the
// fixed-signature exports that take caller buffers.
//
// Input layout:
//
//   offset  size  meaning
//   0       1     settings: bits 0-3 choose cut lengths and buffer
//                 capacities, bit 4 passes null outputs to the value reads
//   1       1     the separator of the token splitter (_zq_af3_26)
//   2       ...   the list text, a zero byte, the element, a zero byte,
//                 the prefix (each part ends at the next zero byte or the
//                 end of the input)
//
// Every text handed over lives in a heap buffer of exactly its length plus
// the terminator, and every output buffer has exactly its documented size,
// so the address sanitizer sees any byte read or written past one.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_harness.h"
#include "objstore/current_store.h"
#include "objstore/fixed_signature.h"
#include "store/list_text_utilities.h"
#include "store_walk.h"

namespace fs = fixed_signature;

namespace {

constexpr std::size_t kMostInput = 64 * 1024;
constexpr unsigned kNullOutputs = 16;

std::string_view next_part(std::string_view& rest) {
  const std::size_t end = rest.find('\0');
  std::string_view part = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return part;
}

void utilities(std::string_view list, std::string_view element, std::string_view prefix, unsigned settings) {
  const std::size_t cut_length = settings & 15;
  fs::ElementCursor cursor(list);
  std::string_view item;
  while (cursor.next(item, cut_length)) {
  }
  (void)fs::cut(list, cut_length);
  (void)fs::without_first_equal(list, element);
  (void)fs::without_first_equal(list, element, cut_length);
  (void)fs::without_prefixed(list, prefix);
  (void)fs::without_prefixed(list, prefix, cut_length);
  (void)fs::holds_element(list, element);
  (void)fs::count_nonempty_lines(list);

  std::unique_ptr<char[]> trimmed = fuzzing::exact_text(list);
  fs::trim_white_space(trimmed.get());
  const std::size_t capacity = 1 + cut_length;
  std::unique_ptr<char[]> small(new char[capacity]);
  fs::copy_cut(small.get(), capacity, list);

  std::unique_ptr<char[]> rebuilt = fuzzing::exact_text(list);
  fs::write_in_place(rebuilt.get(), list.size(), fs::without_first_equal(list, element));
}

void exports(std::string_view list, std::string_view element, std::string_view prefix, char separator) {
  std::vector<char> out(fuzzing::kValueBytes);
  {
    std::unique_ptr<char[]> text = fuzzing::exact_text(list);
    _zq_af3_21(text.get());
  }
  {
    std::unique_ptr<char[]> text = fuzzing::exact_text(list);
    _zq_af3_22(text.get());
  }
  {
    // Taking the elements off one by one ends: each call shortens the list.
    std::unique_ptr<char[]> text = fuzzing::exact_text(list);
    for (std::size_t n = 0; n <= list.size() && _zq_af3_24(text.get(), out.data()) == 0; ++n) {
    }
  }
  {
    std::unique_ptr<char[]> text = fuzzing::exact_text(list);
    _zq_af3_25(text.get(), out.data());
  }
  {
    std::unique_ptr<char[]> text = fuzzing::exact_text(list);
    char* at = text.get();
    char* token = nullptr;
    for (std::size_t n = 0; n <= list.size() && *at != '\0'; ++n) _zq_af3_26(&at, &token, separator);
  }
  std::unique_ptr<char[]> wanted = fuzzing::exact_text(element);
  std::unique_ptr<char[]> leading = fuzzing::exact_text(prefix);
  {
    std::unique_ptr<char[]> text = fuzzing::exact_text(list);
    _zq_af3_27(text.get(), wanted.get());
  }
  {
    std::unique_ptr<char[]> text = fuzzing::exact_text(list);
    _zq_af3_28(text.get(), leading.get());
  }
  {
    std::unique_ptr<char[]> text = fuzzing::exact_text(list);
    _zq_af3_33(text.get(), wanted.get());
  }
}

// The slot utilities, on an object whose slots hold the list: as a text
// (kind from the text), as a list appended to, and as a number.
void slot_exports(std::string_view list, std::string_view element, unsigned settings) {
  if (_zq_ld_22("f") != 1 || _zq_ld_20("f", "o", "") != 1) return;
  std::unique_ptr<char[]> text = fuzzing::exact_text(list);
  std::unique_ptr<char[]> wanted = fuzzing::exact_text(element);
  _zq_ld_13("f", "o", "t", text.get());
  _zq_ld_14("f", "o", "l", text.get());
  _zq_ld_14("f", "o", "l", wanted.get());
  _zq_ld_12("f", "o", "n", static_cast<double>(settings));

  std::vector<char> name(fuzzing::kNameBytes), value(fuzzing::kValueBytes);
  _zq_af3_29("f", "o", wanted.get(), name.data());
  const bool null_outputs = (settings & kNullOutputs) != 0;
  for (const char* slot : {"t", "l", "n", "type"}) {
    double number = 0;
    _zq_af3_9("f", "o", slot, null_outputs ? nullptr : value.data(), null_outputs ? nullptr : &number, 1);
    _zq_af3_10("f", "o", slot, null_outputs ? nullptr : value.data(), null_outputs ? nullptr : &number, 0);
  }
  _zq_af3_30("f", "o", "l", wanted.get());
  _zq_af3_30("f", "o", "t", wanted.get());
  _zq_af3_30("f", "o", "n", wanted.get());
  fuzzing::exercise_reads("f", 1 + static_cast<int>(settings & 15));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMostInput) return 0;
  fuzzing::InputScope scope;
  fuzzing::Reader input(data, size);
  const unsigned settings = input.u8();
  const char separator = static_cast<char>(input.u8());
  std::string_view rest = input.rest();
  const std::string_view list = next_part(rest);
  const std::string_view element = next_part(rest);
  const std::string_view prefix = next_part(rest);

  utilities(list, element, prefix, settings);
  exports(list, element, prefix, separator);
  slot_exports(list, element, settings);
  return 0;
}
