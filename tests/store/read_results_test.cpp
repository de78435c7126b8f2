// What every reading export gives on a generated object file, built through
// the exports and loaded again from its container, against digests written
// by an earlier build: the catalogue's storage may change, results may not.
// The object file holds slots of every kind (number, text, list text, none),
// numbers equal to the no-number value, empty and appended texts, names that
// differ only in case or sort before the letters, types with several
// parents, missing parents and a cycle, and objects deleted or without slots.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "objstore/fixed_signature.h"
#include "store_fixture.h"

namespace {

// Keeps a running 64-bit FNV-1a hash and a count instead of the text, so thousands of lines
// compare as two numbers. The hash depends on order: the same lines in another order give another
// digest.
class Transcript {
 public:
  void line(const std::string& text) {
    // A plain char may be signed, and a byte above 127 would then change the upper bits of the
    // digest too.
    for (unsigned char c : text) digest_ = (digest_ ^ c) * 0x100000001b3ULL;
    // Closing each line keeps "ab" then "c" apart from "a" then "bc".
    digest_ = (digest_ ^ '\n') * 0x100000001b3ULL;
    ++lines_;
  }
  std::uint64_t digest() const { return digest_; }
  std::size_t lines() const { return lines_; }

 private:
  std::uint64_t digest_ = 0xcbf29ce484222325ULL;
  std::size_t lines_ = 0;
};

std::string num(double n) {
  // 17 significant digits tell different doubles apart; std::to_string would stop at six decimals.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", n);
  return buffer;
}

const char* const kSlotNames[] = {"Length", "LENGTH", "note", "Ports", "_first", "Blank",  "bare",
                                  "huge",   "Extra",  "type", "TYPE",  "absent", "Family", "Root"};

// A small deterministic sequence, so that the object file is the same in
// every build.
struct Sequence {
  std::uint64_t state = 0x2545f4914f6cdd1dULL;
  unsigned next(unsigned bound) {
    // Unsigned overflow wraps, so the sequence is the same everywhere. The shift drops the low
    // bits, which repeat soonest in such a generator. The bound must not be 0.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>((state >> 33) % bound);
  }
};

// Each draw decides what the later ones yield, so adding, removing or moving a seq.next call
// changes the objects after it and both digests.
std::vector<std::string> build(const char* file) {
  Sequence seq;
  std::vector<std::string> names;
  // EXPECT, since ASSERT needs a function that returns void.
  EXPECT_EQ(_zq_ld_20(file, "Root", ""), 1);
  _zq_ld_12(file, "Root", "Root", 1.5);
  _zq_ld_13(file, "Root", "note", "from the root");
  EXPECT_EQ(_zq_ld_20(file, "Family", "Root\nMissing"), 1);
  _zq_ld_14(file, "Family", "Family", "a");
  _zq_ld_14(file, "Family", "Family", "b");
  _zq_ld_20(file, "CycleA", "CycleB");
  _zq_ld_20(file, "CycleB", "CycleA\nFamily");
  // "Missing" and "root" are never created, so their reads record failures.
  names.insert(names.end(), {"Root", "Family", "CycleA", "CycleB", "Missing", "root", "pump", "Pump"});
  _zq_ld_20(file, "Pump", "Family");
  _zq_ld_20(file, "pump", "");
  for (int i = 0; i < 40; ++i) {
    std::string name = "Part" + std::to_string(i);
    const char* types[] = {"", "Family", "Root\nFamily", "CycleA", "Missing\nRoot"};
    _zq_ld_20(file, name.c_str(), types[seq.next(5)]);
    names.push_back(name);
    const char* o = name.c_str();
    if (seq.next(3) != 0) _zq_ld_12(file, o, "Length", seq.next(1000) * 0.25);
    if (seq.next(4) == 0) _zq_ld_12(file, o, "huge", 1e38);
    if (seq.next(2) == 0) _zq_ld_13(file, o, "note", ("text " + name).c_str());
    // Slot names ignore case, so this replaces the text of "note" where both are drawn.
    if (seq.next(3) == 0) _zq_ld_13(file, o, "NOTE", "\nstarts with a line feed");
    if (seq.next(2) == 0) {
      _zq_ld_14(file, o, "Ports", "In");
      _zq_ld_14(file, o, "ports", "Out");
    }
    if (seq.next(3) == 0) _zq_ld_21(file, o, "bare");
    if (seq.next(3) == 0) _zq_ld_43(file, o, "Blank");
    if (seq.next(4) == 0) _zq_ld_13(file, o, "_first", "");
    if (seq.next(5) == 0) {
      double n = 7;
      _zq_ld_15(file, o, "Extra", "7 as text", &n, "q");
      _zq_ld_15(file, o, "Extra", "then", &n, "x");
    }
    if (seq.next(6) == 0) _zq_ld_23(file, o, "Length");
    if (seq.next(6) == 0) _zq_ld_24(file, o, "note");
    // Appending to a type adds no line feed, unlike appending to a slot text, so the text brings
    // its own: "Family" becomes "Family\nRoot".
    if (seq.next(7) == 0) _zq_ld_14(file, o, "type", "\nRoot");
    // The name is already in the list, so a deleted object is still read.
    if (seq.next(9) == 0) _zq_ld_25(file, o);
  }
  return names;
}

// Reading can change the store: _zq_ld_10 turns a number slot that also has a text into a text
// slot. The order of the reads is therefore part of the expected result.
void record(const char* file, const std::vector<std::string>& objects, Transcript& out) {
  char list[6144];
  out.line("5 " + std::to_string(_zq_ld_5(file, list, sizeof list)) + " " + list + " " +
           std::to_string(_zq_ld_55()));
  for (const std::string& object : objects) {
    const char* o = object.c_str();
    std::string head = object + " ";
    list[0] = '\0';
    int r = _zq_ld_6(file, o, list, sizeof list);
    out.line(head + "6 " + std::to_string(r) + " " + std::to_string(_zq_ld_55()) + " " + list);
    // _zq_ld_7 appends to what the buffer holds, so the slot names left by _zq_ld_6 would end up
    // in its line.
    list[0] = '\0';
    r = _zq_ld_7(file, o, list);
    out.line(head + "7 " + std::to_string(r) + " " + std::to_string(_zq_ld_55()) + " " + list);
    r = _zq_ld_27(file, o);
    out.line(head + "27 " + std::to_string(r) + " " + std::to_string(_zq_ld_55()) + " 60 " +
             std::to_string(_zq_ld_60(file, o)) + " " + std::to_string(_zq_ld_55()) + " af32 " +
             std::to_string(_zq_af3_32(file, o)) + " af31 " + std::to_string(_zq_af3_31(file, o)));
    char name[128] = "";
    std::string walk = head + "walk";
    // _zq_ld_28 puts the walk back at the first name; _zq_ld_29 goes on from there until it
    // returns 0.
    for (r = _zq_ld_28(file, o, name); r == 1; r = _zq_ld_29(file, o, name)) walk += std::string(" ") + name;
    out.line(walk + " " + std::to_string(_zq_ld_55()));
    list[0] = '\0';
    r = l_obj_get_object_type(file, o, list);
    out.line(head + "type " + std::to_string(r) + " " + std::to_string(_zq_ld_55()) + " " + list);
    for (const char* slot : kSlotNames) {
      std::string at = head + slot + " ";
      out.line(at + "get " + std::to_string(l_obj_get_slot(file, o, slot)) + " " + std::to_string(_zq_ld_55()) +
               " 42 " + std::to_string(_zq_ld_42(file, o, slot)) + " " + std::to_string(_zq_ld_55()) + " af19 " +
               std::to_string(_zq_af3_19(file, o, slot)));
      for (const char* mode : {"", "INHERIT"}) {
        for (int form = 0; form < 4; ++form) {
          // Fresh markers for each form show which outputs the call left alone: form 0 on a number
          // slot delivers the number and leaves the text "-". Reads cut long texts to 6143
          // characters, so the buffer needs all 6144 bytes.
          char text[6144] = "-";
          char kind[2] = "-";
          double number = -1;
          r = mode[0] == '\0' ? _zq_ld_44(file, o, slot, text, kind, &number, form)
                              : _zq_ld_45(file, o, slot, text, kind, &number, mode, form);
          out.line(at + mode + " form " + std::to_string(form) + " " + std::to_string(r) + " " +
                   std::to_string(_zq_ld_55()) + " [" + text + "] [" + kind + "] " + num(number));
        }
        // Set once for the five reads below, so an output that one of them leaves alone shows the
        // value from the read before.
        char text[6144] = "-";
        char kind[2] = "-";
        double number = -1;
        r = _zq_ld_8(file, o, slot, text, kind, &number, mode);
        out.line(at + mode + " 8 " + std::to_string(r) + " [" + text + "] [" + kind + "] " + num(number));
        r = _zq_ld_9(file, o, slot, &number, mode);
        out.line(at + mode + " 9 " + std::to_string(r) + " " + num(number));
        r = _zq_ld_10(file, o, slot, text, mode);
        out.line(at + mode + " 10 " + std::to_string(r) + " [" + text + "]");
        r = _zq_ld_11(file, o, slot, text, &number, mode);
        out.line(at + mode + " 11 " + std::to_string(r) + " [" + text + "] " + num(number));
        r = mode[0] == '\0' ? _zq_af3_9(file, o, slot, text, &number, 1) : _zq_af3_10(file, o, slot, text, &number, 1);
        out.line(at + mode + " af " + std::to_string(r) + " [" + text + "] " + num(number));
      }
    }
  }
}

class ReadResultsTest : public storetest::StoreTest {};

TEST_F(ReadResultsTest, EveryReadGivesWhatTheEarlierBuildGave) {
  const std::vector<std::string> objects = build("f");
  Transcript built;
  record("f", objects, built);
  ASSERT_EQ(l_obj_file_commit("f"), 1);
  // Drops the store in memory, so that the second record sees what the container gave back.
  ftRelease();
  ASSERT_EQ(_zq_ld_31("f"), 1);
  Transcript loaded;
  record("f", objects, loaded);
  // The count follows from the loops, not from the results: 14 slots with 1 + 2 * (4 + 5) = 19
  // lines each, plus 5, make 271 per object; 48 objects and the first line make 13009. One more
  // slot name would add 48 * 19 = 912.
  EXPECT_EQ(built.lines(), 13009u);
  EXPECT_EQ(built.digest(), 807623571305498514ULL);
  EXPECT_EQ(loaded.lines(), 13009u);
  // The loaded store has a digest of its own, as its transcript is not identical to the first.
  EXPECT_EQ(loaded.digest(), 12437481765233302644ULL);
}

}  // namespace
