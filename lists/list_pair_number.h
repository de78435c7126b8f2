#pragma once
// Reading a number out of a name/value list pair.
#include <cstddef>

#include "zqlista/zqlista.h"

namespace objstore::lists {

// Room of the last-element output: the last element is cut to 303 characters.
inline constexpr std::size_t kLastElementCapacity = 304;

// Looks `name` up in the pair; its value is a list text. The first element,
// when convert_todouble reads it as a number, goes to *number (true). The
// last element after the first one goes to `last` (kLastElementCapacity
// bytes; empty when the value has one element) whenever the name is found.
// False, with nothing written, when the name is not in the pair.
bool read_number_of_pair(const ZqList2* names, const ZqList2* values, const char* name, double* number,
                         char* last);

}  // namespace objstore::lists
