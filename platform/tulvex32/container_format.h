#pragma once
/*
 * Container file format (NAME.wfz).
 *
 * A container file is a ZIP archive. It always holds the entry "$format"
 * (so that it is never an archive without entries), and one entry per object
 * file, named "objects/" + the object-file name.
 *
 *   entry          content
 *   $format        the text "objstore container 1"
 *   objects/NAME   the object file NAME, encoded as below
 *
 * Object-file entry. Integers are unsigned little-endian; a "text" is a u32
 * byte count followed by that many bytes (no terminator; any byte but NUL).
 *
 *   offset size  meaning
 *   0      4     magic "OBJF"
 *   4      4     entry version, 1
 *   8      4     object count
 *   12     ...   the objects, in catalogue order
 *
 * Object:
 *   text   object name
 *   u8     flags: 1 = the entry holds an object, 2 = type text present,
 *                 4 = slot catalogue present
 *   text   type text (only with flag 2)
 *   u32    slot count (only with flag 4), then the slots in slot-name order
 *          (strictly ascending; a slot out of order refuses the entry)
 *
 * Slot:
 *   text   slot name
 *   u8     flags: 1 = the entry holds a slot, 2 = text present,
 *                 4 = kind present, 8 = number present, 16 = textWritten
 *   text   text (only with flag 2)
 *   u8     kind (only with flag 4)
 *   f64    number, IEEE 754 binary64 (only with flag 8)
 *
 * Decoding checks every count and length against the bytes that are left, so
 * a damaged entry is refused, never read past its end; unknown flag bits, a
 * NUL inside a name or text, a name given twice, and bytes left over after the
 * last object refuse it too.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "tulvex32/catalogue.h"

namespace tulvex32 {

inline constexpr const char* kFormatEntryName = "$format";
inline constexpr const char* kFormatEntryText = "objstore container 1";
inline constexpr const char* kObjectEntryPrefix = "objects/";

// Appends the encoding of `objects` to `out`.
void encode_object_file(const FTObjectMap& objects, std::vector<unsigned char>& out);

// Decodes an entry into `objects` (which must be empty). On failure returns
// false with the reason in `error`; `objects` may then hold part of the entry
// and is to be discarded.
bool decode_object_file(const unsigned char* data, std::size_t size, FTObjectMap& objects, std::string& error);

}  // namespace tulvex32
