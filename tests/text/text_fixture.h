/*
 * Supports the text tests from both sides: translate and add write a text and run a new parser
 * over it, while the readers fetch the outcome from the store into plain values that can be
 * compared. A reader whose store call fails gives an empty optional or an empty list, so a missing
 * object file and one without objects look alike in a list. Tests share the object file name "f"
 * and the text path in.txt unless they pass others.
 */
#pragma once
// A test fixture for the text loader: a fresh working directory, no loaded
// containers, and readers of what the loader left in the store.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "objstore/current_store.h"
#include "objstore/object_text.h"
#include "support/test_support.h"
#include "tulvex32/container.h"

namespace texttest {

// Kind is "f" for a number, "c" for text of one line and "x" for text of several. Equality covers
// all three members and compares the number exactly.
struct SlotValue {
  std::string kind;
  std::string text;
  double number;
  bool operator==(const SlotValue&) const = default;
};

// Lets a failed comparison print the parts of the value.
inline std::ostream& operator<<(std::ostream& out, const SlotValue& v) {
  return out << "{kind '" << v.kind << "', text '" << v.text << "', number " << v.number << "}";
}

class TextTest : public testsupport::InScratchDir {
 protected:
  // Loaded containers outlive a single parser, so they are released on both sides of a test;
  // otherwise "f" from one test could answer reads in the next.
  void SetUp() override { ftRelease(); }
  void TearDown() override { ftRelease(); }

  static int translate(const std::string& text, const char* file = "f", const char* path = "in.txt") {
    testsupport::write_text(path, text);
    // A new parser for each pass, so no current object or line carries over from an earlier one.
    ObParser parser;
    return parser.TranslateOb(path, file);
  }

  static int add(const std::string& text, const char* file = "f", const char* path = "in.txt") {
    testsupport::write_text(path, text);
    ObParser parser;
    return parser.AddOb(path, file);
  }

  // The object's own slot, read with all its parts.
  static std::optional<SlotValue> slot(const char* object, const char* name, const char* file = "f") {
    char text[6144] = "";
    char kind[2] = "";
    double number = 0;
    if (_zq_ld_44(file, object, name, text, kind, &number, 3) != 1) return std::nullopt;
    return SlotValue{kind, text, number};
  }

  static std::optional<std::string> type_of(const char* object, const char* file = "f") {
    char text[6144] = "";
    if (l_obj_get_object_type(file, object, text) != 1) return std::nullopt;
    return std::string(text);
  }

  static std::vector<std::string> split_lines(const std::string& list) {
    std::vector<std::string> items;
    // An empty list gives no items.
    if (list.empty()) return items;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, '\n');) items.push_back(item);
    return items;
  }

  // Object names, sorted.
  static std::vector<std::string> objects(const char* file = "f") {
    char list[6144] = "";
    if (_zq_ld_5(file, list, sizeof list) != 1) return {};
    auto names = split_lines(list);
    std::sort(names.begin(), names.end());
    return names;
  }

  // Slot names of an object in slot order.
  static std::vector<std::string> slot_names(const char* object, const char* file = "f") {
    char list[6144] = "";
    if (_zq_ld_6(file, object, list, sizeof list) != 1) return {};
    return split_lines(list);
  }

  static bool exists(const std::string& path) { return std::filesystem::exists(path); }

  static std::string report(int line, const std::string& shown, int code) {
    // Compared with the whole report file, so the leading newline, the five blanks and the missing
    // newline at the end all matter.
    return "\nFATAL ERROR in the following line: (line number " + std::to_string(line) + ")\n>>>" + shown +
           "<<<\n     VEM - error " + std::to_string(code) + ".";
  }
};

}  // namespace texttest
