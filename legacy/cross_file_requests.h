#pragma once
// Reading requests that try the caller's file and then its bound files
// (legacy/bound_files.h): object exists, slot list, and the first/next slot
// with its value. Each starts with found_in_file naming the caller's file;
// after a success it names the file that answered. A failed try does not
// stop the search; the status of the last try stays in the block.
//
// The caller holds request_mutex().
#include <cstdint>

#include "legacy/request_block.h"

namespace legacy {

// Command 3: true when the object exists in the file or a bound file.
bool object_exists_across_files(const char* file, const char* object);

// Command 9: the slot list into `out` (capacity `size`; emptied first, cut
// after the last whole name that fits). The working buffer of `size` bytes
// is released on every path.
bool list_slots_across_files(const char* file, const char* object, char* out, int size);

enum class SlotStep : uint32_t { kFirst = 29, kNext = 30 };

// Commands 29 and 30: name, value, kind and number of the first or next slot
// in slot_name, value_text, value_type and number. A first step tries the
// file, then its bound files, and ends at the first that answers with status
// 0. A next step on the same file and object continues in the file that
// answered the first step (its slot cursor is the walk's), so the walk ends
// with status 3 there; a next step without such a first step searches as a
// first step does. True when the slot delivered holds a number or a text
// that is not empty.
bool slot_value_step_across_files(const char* file, const char* object, SlotStep step);

// True for the kinds that hold a text ('c', 'x').
inline bool holds_text(char kind) { return kind == 'c' || kind == 'x'; }

}  // namespace legacy
