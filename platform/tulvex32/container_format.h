#pragma once
/*
 * Container file format (NAME.wfz).
 *
 * A container file is a ZIP archive. It always holds the entry "$format"
 * (so that it is never an archive without entries), and one entry per object
 * file, named "objects/" + the object-file name spelled as below.
 *
 *   entry          content
 *   $format        the text "objstore container 2" (written and read), or
 *                  "objstore container 1" (read only)
 *   objects/NAME   the object file NAME, encoded as below
 *
 * Entry names. An object-file name may hold any byte but NUL. Format 2 spells
 * it in printable ASCII, so that libzip never takes its bytes for an encoding
 * (it refuses names that are not UTF-8 when told they are, and matches names
 * it takes for code page 437 against their UTF-8 form, so that two names
 * could collide): the bytes 0x20-0x7E other than '%', '/' and '\' stand for
 * themselves; every other byte is '%' and two upper-case hex digits. Each
 * name has exactly one spelling; any other ('%41', '%2f', a bare byte that is
 * to be escaped) refuses the container. Format 1 held the name's bytes as
 * they are, read with ZIP_FL_ENC_RAW; only names libzip took as UTF-8 could
 * be written in it.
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

#include "platform/tulvex32/byte_buffer.h"
#include "tulvex32/catalogue.h"

namespace tulvex32 {

inline constexpr const char* kFormatEntryName = "$format";
// The format this build writes: entry names spelled in ASCII.
inline constexpr const char* kFormatEntryText = "objstore container 2";
// The first format, still read: entry names as raw bytes.
inline constexpr const char* kRawNameFormatEntryText = "objstore container 1";
inline constexpr const char* kObjectEntryPrefix = "objects/";

// The name of the entry of object file `name` (not empty) in the format this
// build writes.
std::string object_entry_name(const char* name);

// The object-file name an entry name stands for: the raw bytes behind the
// prefix (`escaped_names` false, format 1) or their unescaped form (format 2).
// False when the entry is no object-file entry or its name is not spelled as
// the format writes it.
bool object_file_of_entry(const std::string& entry_name, bool escaped_names, std::string& name);

// Appends the encoding of `objects` to `out`.
void encode_object_file(const FTObjectMap& objects, ByteBuffer& out);

// Decodes an entry into `objects` (which must be empty). On failure returns
// false with the reason in `error`; `objects` may then hold part of the entry
// and is to be discarded.
bool decode_object_file(const unsigned char* data, std::size_t size, FTObjectMap& objects, std::string& error);

}  // namespace tulvex32
