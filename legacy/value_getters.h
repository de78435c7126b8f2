#pragma once
// The slot value getters: one file (get_slot_value_in_file), across the
// bound files with inheritance carried from file to file
// (get_slot_value_across_files), and the quick get and add pair that leaves
// the value in the block and adds it elsewhere.
//
// Kinds of request (what the getter hands back and when it counts as found):
//   0 number            the number; found for a slot that holds no text
//   1 text              the text; found for a text that is not empty, and
//                       for a number, written with "%4.0f" (7 gives "   7",
//                       which also becomes the block's 'c' value)
//   2 text and number   both; found for a number or a text that is not empty
//   3 text, number and  all three, the kind as a text of one character; found
//     kind              whenever the slot is
// Any other kind finds nothing.
//
// The caller holds request_mutex().
#include "legacy/request_block.h"

namespace legacy {

enum ValueRequestKind : int { kNumberValue = 0, kTextValue = 1, kTextAndNumber = 2, kTextNumberAndKind = 3 };

// Where a getter puts what it hands back; a null pointer is not written.
// `text` holds 6144 bytes, `kind` 2.
struct ValueOuts {
  char* text = nullptr;
  char* kind = nullptr;
  double* number = nullptr;
};

// Command 8 on one file with the block's inherit_mode. The outs are reset
// first (empty text, number 0); false also when the request fails.
bool get_slot_value_in_file(const char* file, const char* object, const char* slot, const ValueOuts& outs,
                            int request_kind);

// Sets the inheritance mode from `inherit_text` ("inherit" in any letter
// case: on), then tries the file, then each bound file. With inheritance on,
// a bound file is searched for the object and for every ancestor found so far
// in the files searched before it (each with inheritance inside that file);
// the ancestors are collected in the file searched last before each move.
bool get_slot_value_across_files(const char* file, const char* object, const char* slot, const ValueOuts& outs,
                                 const char* inherit_text, int request_kind);

// Command 8 with the block's inherit_mode on the file, then on its bound
// files; found when the status is 0 and the slot holds a number or a text
// that is not empty. The value, its kind and number stay in the block.
bool quick_get_slot_value(const char* file, const char* object, const char* slot);
// Command 6 with the value the block holds (left there by the quick get).
bool quick_add_slot_value(const char* file, const char* object, const char* slot);

}  // namespace legacy
