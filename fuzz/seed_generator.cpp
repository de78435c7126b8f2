// Writes the seed inputs of every fuzz target, made by the library itself:
//
//   OUT/text/        object text files, each checked to give the parser
//                    result it is meant to give
//   OUT/container/   object-file entries of containers committed by the store
//   OUT/engine/      data and index file pairs written by the engine, in the
//                    layout of fuzz/engine_fuzz.cpp
//   OUT/list_text/   list texts the store produced, in the layout of
//                    fuzz/list_text_fuzz.cpp
//   OUT/legacy/      legacy file sets made through the legacy store's
//                    exports, and sets of the older versions 7839 and 13909
//                    written through the engine, in the layout of
//                    fuzz/legacy_fuzz.cpp
//   OUT/conversion/  the legacy seeds again (flag 1 there: convert through
//                    the library directory), and sets with a slot named ""
//                    and with the number 1e38, in the layout of
//                    fuzz/conversion_fuzz.cpp
//   OUT/listing/     listings the legacy store wrote of sets made through
//                    its exports (values the usual layout cannot carry among
//                    them), and the object texts of OUT/text/
//
// Usage: fuzz_seed_generator OUT. The folders are emptied first, so the seeds
// are always exactly those of this build. Exits 1 when the library does not
// do what a seed relies on.
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/isam.h"
#include "fuzz_harness.h"
#include "legacy/record_format.h"
#include "objstore/current_store.h"
#include "objstore/legacy_store.h"
#include "objstore/object_text.h"
#include "store_walk.h"

namespace {

// The folder every seed goes under. main sets it once, as an absolute path, before the first maker
// runs: the makers work inside an InputScope, where a relative path would be resolved against the
// scratch directory.
std::filesystem::path g_out;
// Set by fail and not cleared again. Generation goes on after a failure, so one run reports as
// many problems as it can, and main turns the flag into exit code 1 at the end.
bool g_failed = false;

// Records the failure and returns normally, so a caller that cannot go on has to leave by itself.
// The void result lets void functions write "return fail(...)".
void fail(const std::string& what) {
  std::fprintf(stderr, "seed generator: %s\n", what.c_str());
  g_failed = true;
}

// The target's folder has to exist already; main creates them all. The length comes from the view,
// not from a terminator, so seeds holding zero bytes are written whole.
void save(const char* target, const std::string& name, std::string_view bytes) {
  std::ofstream out(g_out / target / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("cannot write seed " + std::string(target) + "/" + name);
}

std::string as_text(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The entry of object file `file` in its committed container file.
std::string committed_entry(const char* file) {
  // The commit is what puts the object file into its container, so it has to come before the
  // archive is opened. On failure the function reports and returns an empty string; the callers
  // still save that, and the run ends with exit code 1.
  if (l_obj_file_commit(file) != 1) {
    fail(std::string("cannot commit ") + file);
    return {};
  }
  const std::string path = std::string(file) + ".wfz";
  const std::string entry = std::string("objects/") + file;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) {
    fail("cannot open " + path);
    return {};
  }
  std::string bytes;
  zip_file_t* in = zip_fopen(archive, entry.c_str(), 0);
  if (in != nullptr) {
    char chunk[4096];
    // zip_fread may deliver fewer bytes than asked for, so the chunks are appended until it
    // returns 0 at the end of the entry.
    for (zip_int64_t n; (n = zip_fread(in, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<std::size_t>(n));
    zip_fclose(in);
  } else {
    fail("no entry " + entry + " in " + path);
  }
  // The archive was only read, so it is closed by discarding, which writes nothing back to the
  // container.
  zip_discard(archive);
  return bytes;
}

// ---- text ----------------------------------------------------------------------

struct TextSeed {
  // Also the seed's file name: plain under text/, and with "text_" in front under container/ and
  // listing/. It has to be unique in the table, or a later seed overwrites an earlier one.
  const char* name;
  int result;  // what ObParser::TranslateOb gives
  std::string text;
};

// Builds the table that make_text_seeds checks against the parser and make_listing_seeds saves
// unchecked as listing inputs. A new row needs the parser result it really gives, otherwise the
// run fails.
std::vector<TextSeed> text_seeds() {
  // A line of 6143 characters is one line; a longer one is cut into pieces,
  // and the piece after the cut has no ':'.
  const std::string full_line = "object: full\nvalue: " + std::string(6143 - 7, 'v') + "\n";
  // "value: " and 7000 letters make 7007 characters, 864 more than the 6143 that fit one line.
  // What is left after the cut is only the letter v, hence the expected OB_TEXT_NO_COLON.
  const std::string long_line = "object: long\nvalue: " + std::string(7000, 'v') + "\n";
  // A comma at the end of a line carries the value on to the next one. The list gets "first",
  // forty numbered elements and "last", 42 in all; "last" has no comma and so closes the value.
  // With one there, the text would end like the open_value seed.
  std::string long_list = "object: lists\nitems: first,\n";
  for (int i = 0; i < 40; ++i) long_list += "  element " + std::to_string(i) + ",\n";
  long_list += "  last\n";
  return {
      {"objects", OB_TEXT_LOADED,
       "/* a plant\n   of two objects */\n"
       "object: pump /* the main pump */\n"
       "TYPE: machine\n"
       "Power : 2.5\n"
       "unit: 3 kW\n"
       "empty:\n"
       "ratio: -1.5e3\n"
       "colons: a:b: c\n"
       "list: a,\n      b ,\n      c\n"
       "lone: ,\n  x\n"
       "type: x,\ny\n"
       "Object: start,\nend\n"
       "\n"
       "object: machine\n"
       "kind: device\n"
       "OBJECT: pump\n"
       "more: 7\n"},
      {"inheritance", OB_TEXT_LOADED,
       "object: base\nsize: 1\nname: base\n"
       "object: middle\ntype: base\nsize: 2\n"
       "object: leaf\ntype: middle,\nbase\ncolour: red\n"
       "object: loop\ntype: loop\n"},
      {"line_ends", OB_TEXT_LOADED,
       "object: crlf\r\nslot: value\r\n\r\n\tpadded\t:\t 12 \r\nlast: x\f hidden after the form feed\n"
       "/*/ a comment that closes at once */object: after\nend: 1\x1a"
       "object: never read\n"},
      {"full_line", OB_TEXT_LOADED, full_line},
      {"long_line", OB_TEXT_NO_COLON, long_line},
      {"long_list", OB_TEXT_LOADED, long_list},
      {"slot_present", OB_TEXT_SLOT_PRESENT, "object: o\ns: 1\nS: 2\n"},
      {"open_value", OB_TEXT_OPEN_VALUE_AT_END, "object: o\nlist: a,\nb,\n"},
      {"no_colon", OB_TEXT_NO_COLON, "object: o\nno colon here\n"},
      {"empty_name", OB_TEXT_EMPTY_NAME, "object: o\n  : value\n"},
      {"named_continuation", OB_TEXT_NAMED_CONTINUATION, "object: o\nlist: a,\nname: b\n"},
      {"no_object", OB_TEXT_STORE_REFUSED, "slot: before any object\n"},
      {"empty", OB_TEXT_LOADED, ""},
  };
}

void make_text_seeds() {
  for (const TextSeed& seed : text_seeds()) {
    fuzzing::InputScope scope;
    if (!fuzzing::write_file("in.txt", seed.text.data(), seed.text.size())) fail("cannot write in.txt");
    // The parser loads the text into object file "f", which committed_entry commits further down.
    // Both steps need the same scope, because in.txt and the container lie in its working
    // directory.
    ObParser parser;
    const int result = parser.TranslateOb("in.txt", "f");
    // A wrong result is reported but does not hold back the seed: the text is saved either way,
    // and the exit code tells that the table and the parser disagree.
    if (result != seed.result)
      fail(std::string("text seed ") + seed.name + " gives " + std::to_string(result) + ", not " +
           std::to_string(seed.result));
    save("text", seed.name, seed.text);
    // What loaded is also an entry a container holds.
    if (result == OB_TEXT_LOADED) save("container", std::string("text_") + seed.name, committed_entry("f"));
  }
}

// ---- container entries -------------------------------------------------------------

void make_container_seeds() {
  {
    fuzzing::InputScope scope;
    _zq_ld_22("f");
    save("container", "empty", committed_entry("f"));
  }
  {
    fuzzing::InputScope scope;
    _zq_ld_22("f");
    _zq_ld_20("f", "machine", "");
    _zq_ld_12("f", "machine", "Power", 7.5);
    // The same number is added to a legacy set by make_conversion_seeds, so the container and the
    // conversion target both start from an input that holds it.
    _zq_ld_12("f", "machine", "none", 1e38);
    _zq_ld_13("f", "machine", "Maker", "Acme");
    _zq_ld_13("f", "machine", "lead", "\nleading line feed");
    // Two calls on one slot name: the second appends to the list the first began, so the entry
    // holds a slot with more than one element.
    _zq_ld_14("f", "machine", "parts", "shaft");
    _zq_ld_14("f", "machine", "parts", "seal");
    _zq_ld_20("f", "pump", "machine");
    _zq_ld_13("f", "pump", "Maker", "");
    _zq_ld_21("f", "pump", "unset");
    _zq_ld_43("f", "pump", "blank");
    _zq_ld_21("f", "pump", "type");
    l_obj_add_object_type("f", "pump", "\nvalve");
    _zq_ld_20("f", "valve", "pump");
    _zq_ld_20("f", "cycle", "cycle");
    // Negative zero compares equal to 0 but differs from it in the sign bit, so it is a value of
    // its own in a byte-for-byte seed.
    _zq_ld_12("f", "cycle", "n", -0.0);
    // A number read as text becomes a text slot.
    std::vector<char> text(fuzzing::kValueBytes), kind(fuzzing::kKindBytes);
    double number = 0;
    // This read changes what is stored, so it has to stay before the commit. After it, or without
    // it, Power would enter the seed as the number 7.5 set above.
    _zq_ld_44("f", "machine", "Power", text.data(), kind.data(), &number, 1);
    save("container", "kinds", committed_entry("f"));
  }
  {
    fuzzing::InputScope scope;
    _zq_ld_22("f");
    // The objects form a chain: object0 names no other, and each later one names its predecessor,
    // up to object23 naming object22. With six slots each, the entry holds 144 slots.
    for (int i = 0; i < 24; ++i) {
      const std::string object = "object" + std::to_string(i);
      _zq_ld_20("f", object.c_str(), i > 0 ? ("object" + std::to_string(i - 1)).c_str() : "");
      for (int s = 0; s < 6; ++s) {
        const std::string slot = "s" + std::to_string(s);
        // Even slot numbers get numbers and odd ones texts. For object3, s4 holds 3 * 10 + 4 = 34
        // and s5 holds "object3 s5", so each value shows where it belongs.
        if (s % 2 == 0) _zq_ld_12("f", object.c_str(), slot.c_str(), i * 10.0 + s);
        else _zq_ld_13("f", object.c_str(), slot.c_str(), (object + " " + slot).c_str());
      }
    }
    save("container", "many", committed_entry("f"));
  }
}

// ---- engine file pairs ------------------------------------------------------------

struct KeyPart {
  char type;
  uint16_t length;  // for s and n
  // Counted in bytes from the start of the record. In fixed_two_keys the first part covers bytes 2
  // to 7 (offset 2, length 6), and the second begins at byte 8, where record_for puts its integer.
  uint16_t offset;
};

// Turns the parts of one key into the engine's definition, in the order given. The number of parts
// has to fit the segment arrays of isam_key_def, as the loop does not test it; the table below
// uses at most two.
isam_key_def key_def(const std::vector<KeyPart>& parts, uint32_t order) {
  isam_key_def def;
  // Cleared as a whole, so segments beyond the last part and fields not set here are zero and do
  // not hold leftover stack bytes.
  std::memset(&def, 0, sizeof def);
  def.node_order = order;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    def.segment_types[i] = parts[i].type;
    def.segment_lengths[i] = parts[i].length;
    def.segment_offsets[i] = parts[i].offset;
  }
  def.segment_count = static_cast<int16_t>(parts.size());
  def.cursor_flag = 'y';
  return def;
}

// One row of the table in make_engine_seeds. make_engine_seed builds a file pair from it, and
// pack_engine puts flags, key_flags and capacity in front of the files, so those three have to
// describe the files they travel with.
struct EngineSeed {
  const char* name;
  // Only bit 1 has an effect while the files are built; the other two are just passed on in the
  // seed's first byte.
  unsigned flags;       // the target's flags: 1 scrambled, 2 shared, 4 no duplicate test
  unsigned key_flags;   // cursors
  // Zero means none declared, and the record buffer is then 65000 bytes. With variable-length
  // records the capacity has to be at least 12, because the record length is worked out modulo
  // capacity - 11.
  int capacity;         // declared record capacity
  int record_length;    // -1 variable
  int field_count;
  std::vector<std::vector<KeyPart>> keys;
  uint32_t order;
  int records;
  // Counts along the walk over the first key: 4 deletes the visits 0, 4, 8 and so on.
  int deleted_every;    // 0: none
};

// Builds a record that depends only on n and length, so seeds come out the same on each run. Byte
// 0 rises with n while byte 1 falls, which gives keys on those bytes opposite orders; both are
// distinct for n up to 255. The length has to be at least 1.
std::vector<unsigned char> record_for(int n, int length) {
  std::vector<unsigned char> record(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i) record[static_cast<std::size_t>(i)] = static_cast<unsigned char>('a' + (n * 7 + i) % 26);
  record[0] = static_cast<unsigned char>(n);
  if (length > 1) record[1] = static_cast<unsigned char>(255 - n);
  // Bytes 8 to 11 take a signed integer when the record is long enough. It is negative for the
  // first five records, as n = 0 gives -5000, then 0 for n = 5 and positive after that, so keys at
  // offset 8 meet both signs.
  if (length >= 12) {
    const int32_t value = n * 1000 - 5000;
    std::memcpy(&record[8], &value, 4);
  }
  return record;
}

// The header is 8 bytes: the two flag bytes, the capacity in two bytes and the data file's size in
// four, low byte first. A capacity of 40 becomes 0x28 0x00. The index file needs no size, as it
// runs from the end of the data file to the end of the seed.
std::string pack_engine(const EngineSeed& seed, const std::vector<unsigned char>& data,
                        const std::vector<unsigned char>& index) {
  std::string out;
  out.push_back(static_cast<char>(seed.flags));
  out.push_back(static_cast<char>(seed.key_flags));
  out.push_back(static_cast<char>(seed.capacity & 0xFF));
  out.push_back(static_cast<char>(seed.capacity >> 8 & 0xFF));
  const uint32_t size = static_cast<uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(size >> (8 * i) & 0xFF));
  out += as_text(data);
  out += as_text(index);
  return out;
}

// Goes through the engine in a fixed order: open an instance, create the data file, set its
// options, create the index, add, delete, close, and only then read both files back. Failures
// after the instance is open are reported but still lead to the clean-up and to a saved seed.
void make_engine_seed(const EngineSeed& seed) {
  fuzzing::InputScope scope;
  const int instance = isam_open_instance();
  if (instance < 0) return fail("no engine instance");
  isam_open_for_update = 1;
  std::vector<isam_field_def> fields(static_cast<std::size_t>(seed.field_count));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::memset(&fields[i], 0, sizeof fields[i]);
    // The field types repeat in threes: a row with two fields gets c and L, one with three gets c,
    // L and d.
    fields[i].type = "cLd"[i % 3];
  }
  const int file = isam_create_data_file("d", seed.record_length, seed.field_count, fields.data(), instance);
  if (file < 0) {
    fail(std::string("engine seed ") + seed.name + ": create gives " + std::to_string(file));
  } else {
    // Scrambling and capacity are set while the file has no records, so all the records added
    // below are written under the same settings.
    isam_set_scramble(file, (seed.flags & 1) != 0 ? 1 : 0);
    isam_set_record_capacity(file, seed.capacity, instance);
    std::vector<isam_key_def> defs;
    for (const auto& parts : seed.keys) defs.push_back(key_def(parts, seed.order));
    // -1 stands for a row without keys. The deletion below needs an index to walk and is passed
    // over then.
    const int slot = defs.empty() ? -1 : isam_create_index(file, "i", static_cast<int>(defs.size()), defs.data(), instance);
    if (!defs.empty() && slot < 0)
      fail(std::string("engine seed ") + seed.name + ": index gives " + std::to_string(slot));
    // Record buffers hold the longest record; keys are cut from the buffer.
    const int buffer_size = seed.capacity > 0 ? seed.capacity : 65000;
    for (int n = 0; n < seed.records; ++n) {
      std::vector<unsigned char> record = record_for(n, buffer_size);
      // Variable lengths run from 12 to the capacity and start again: with capacity 40 it is 12 +
      // n % 29, so n = 28 gives 40 and n = 29 gives 12. The lower bound keeps the integer at bytes
      // 8 to 11 inside each record. A row with no records never gets to this division.
      const int length = seed.record_length > 0 ? seed.record_length : 12 + n % (seed.capacity - 11);
      const int added = isam_add_record(file, record.data(), length, 'y', instance);
      if (added != 0) fail(std::string("engine seed ") + seed.name + ": add gives " + std::to_string(added));
    }
    if (seed.deleted_every > 0 && slot >= 0) {
      std::vector<unsigned char> buffer(static_cast<std::size_t>(buffer_size));
      int deleted = 0, n = 0;
      // Walks by the first key and deletes the current record on each visit whose count divides
      // evenly. The step to the next record comes after the deletion and goes on from that
      // position. If the walk meets all 60 records of small_nodes, 15 are deleted and 45 stay.
      for (int status = isam_first_by_key(file, slot, 0, buffer.data(), &deleted, instance); status == 0;
           status = isam_next_by_key(file, slot, 0, buffer.data(), &deleted, instance))
        if (n++ % seed.deleted_every == 0) isam_delete_current(file, slot, 0, instance);
    }
    if (isam_close_file(file, instance) != 0) fail(std::string("engine seed ") + seed.name + ": close failed");
  }
  isam_release_work_area(instance);
  isam_close_instance(instance);
  // The files are read only after the file and the instance are closed, so the seed holds what the
  // engine finally left on disk.
  save("engine", seed.name, pack_engine(seed, fuzzing::read_file("d"), fuzzing::read_file("i")));
}

void make_engine_seeds() {
  // The columns follow EngineSeed. In the nested braces the outer list holds the keys and each
  // inner list the parts of one key. So small_nodes is scrambled, has capacity 40, variable
  // records, no fields, one key of one part, node order 2 and 60 records, of which every fourth is
  // deleted.
  const std::vector<EngineSeed> seeds = {
      {"small_nodes", 1, 0x01, 40, -1, 0, {{{'c', 0, 0}}}, 2, 60, 4},
      {"fixed_two_keys", 0, 0x01, 32, 32, 2, {{{'s', 6, 2}, {'i', 0, 8}}, {{'n', 8, 12}}}, 0, 40, 5},
      {"all_types", 1, 0xFF, 64, -1, 3,
       {{{'c', 0, 0}}, {{'h', 0, 2}}, {{'H', 0, 4}}, {{'L', 0, 8}}, {{'U', 0, 8}}, {{'f', 0, 4}},
        {{'d', 0, 4}}, {{'l', 0, 8}, {'s', 16, 12}}},
       3, 30, 3},
      {"shared", 3, 0x03, 48, -1, 0, {{{'i', 0, 8}}, {{'c', 0, 1}}}, 2, 25, 0},
      {"no_duplicates", 4, 0x01, 16, 16, 0, {{{'c', 0, 0}}}, 2, 20, 0},
      {"no_records", 0, 0x01, 24, -1, 1, {{{'s', 8, 0}}}, 0, 0, 0},
      {"no_capacity", 1, 0x01, 0, 20, 0, {{{'U', 0, 8}}}, 4, 12, 2},
  };
  for (const EngineSeed& seed : seeds) make_engine_seed(seed);
}

// ---- list texts ---------------------------------------------------------------------

std::string pack_list(unsigned settings, char separator, std::string_view list, std::string_view element,
                      std::string_view prefix) {
  std::string out;
  // The low four bits give the cut length, and the small buffer is one byte larger: 9 means a cut
  // at 9 and a capacity of 10. The settings used below are all under 16, so none of these seeds
  // asks for null outputs.
  out.push_back(static_cast<char>(settings));
  out.push_back(separator);
  out.append(list);
  // The zero byte is the only mark between parts, so no part may contain one. The prefix needs
  // none after it, since it ends with the input.
  out.push_back('\0');
  out.append(element);
  out.push_back('\0');
  out.append(prefix);
  return out;
}

void make_list_seeds() {
  fuzzing::InputScope scope;
  _zq_ld_22("f");
  for (const char* object : {"pump", "machine", "valve", "pump2", "seal"}) _zq_ld_20("f", object, "");
  _zq_ld_14("f", "pump", "parts", "shaft");
  // An empty element between two others, and "shaft" a second time below, give the list a gap and
  // a duplicate. Removing the first equal element then has another "shaft" to leave in place.
  _zq_ld_14("f", "pump", "parts", "");
  _zq_ld_14("f", "pump", "parts", "seal");
  _zq_ld_14("f", "pump", "parts", "shaft");
  _zq_ld_13("f", "pump", "note", "\nstarts with a line feed\n\n");
  _zq_ld_12("f", "pump", "count", 3);
  l_obj_add_object_type("f", "pump", "machine\nvalve");

  std::vector<char> text(fuzzing::kValueBytes);
  _zq_ld_5("f", text.data(), static_cast<int>(text.size()));
  // The element and prefix are chosen to match the list: "valve" is one whole object name, while
  // "pump" begins both pump and pump2.
  save("list_text", "objects", pack_list(3, '\n', text.data(), "valve", "pump"));
  _zq_ld_6("f", "pump", text.data(), static_cast<int>(text.size()));
  save("list_text", "slots", pack_list(9, 'o', text.data(), "parts", "c"));
  _zq_ld_10("f", "pump", "parts", text.data(), "");
  save("list_text", "parts", pack_list(5, ',', text.data(), "shaft", "s"));
  // The same list with settings 0: a cut length of 0, an output capacity of 1 that holds just the
  // terminator, and an empty element and prefix.
  save("list_text", "parts_empty_element", pack_list(0, '\n', text.data(), "", ""));
  _zq_ld_10("f", "pump", "note", text.data(), "");
  save("list_text", "note", pack_list(15, ' ', text.data(), "", "starts"));
  // The buffer still holds the note read above. Emptying it first means that a call that writes
  // nothing yields an empty list here, not the old text.
  text[0] = '\0';
  _zq_ld_7("f", "pump", text.data());
  save("list_text", "ancestors", pack_list(7, 'a', text.data(), "machine", "v"));
  save("list_text", "white_space", pack_list(2, '\t', " \t\r\n\v\f padded \f\v\n\r\t ", "padded", " "));
  std::string long_list;
  // 700 lines come to 7590 bytes. "element650" equals one of them, while the prefix "element6"
  // fits 111: element6, element60 to 69 and element600 to 699.
  for (int i = 0; i < 700; ++i) long_list += "element" + std::to_string(i) + "\n";
  save("list_text", "long", pack_list(11, '\n', long_list, "element650", "element6"));
}

// ---- legacy file sets ---------------------------------------------------------

// The five member files of set "s" in the working directory, in the layout of
// fuzz/legacy_fuzz.cpp.
std::string pack_legacy_set(unsigned flags) {
  // Reads from the current directory, so callers have to stay in the scope that made the set, and
  // they first shut down the store or close the files that were writing it.
  std::vector<std::vector<unsigned char>> members;
  for (int n = 1; n <= 5; ++n) members.push_back(fuzzing::read_file(("s.d0" + std::to_string(n)).c_str()));
  std::string out(1, static_cast<char>(flags));
  // Only the first four sizes are stored, low byte first; the fifth member takes what is left.
  // With the flag byte the header is 17 bytes, and the members follow in order.
  for (int n = 0; n < 4; ++n) {
    const uint32_t size = static_cast<uint32_t>(members[static_cast<std::size_t>(n)].size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(size >> (8 * i) & 0xFF));
  }
  for (const auto& member : members) out += as_text(member);
  return out;
}

// The kind decides which value make_legacy_set uses: number for 'f', text for the others. A row
// may fill both, as the sets with many objects do.
struct LegacySlot {
  std::string name;
  char kind;  // 'f', 'c' or 'x'
  std::string text;
  double number = 0;
};
// The type lists the parents, one per line: "pump\nmachine" names two. An empty string means none.
struct LegacyObject {
  std::string name;
  std::string type;
  std::vector<LegacySlot> slots;
};

// check_legacy_sample depends on these rows: machine.maker, valve.size, and valve having no Power
// of its own while its parents do. Change them together. The loop and orphan rows add a type that
// names its own object and one that names no object of the set.
std::vector<LegacyObject> legacy_sample() {
  return {
      {"machine", "", {{"Power", 'f', "", 7.5}, {"maker", 'c', "Acme", 0}, {"parts", 'x', "shaft\nseal", 0}}},
      {"pump", "machine", {{"power", 'f', "", 2.5}, {"unit", 'c', "kW", 0}, {"empty", 'c', "", 0}}},
      {"valve", "pump\nmachine", {{"size", 'f', "", -1.5e3}, {"note", 'c', "\nleading line feed", 0}}},
      {"loop", "loop", {{"n", 'f', "", 0}}},
      {"orphan", "missing parent", {}},
  };
}

// A set made through the exports of the legacy store.
void make_legacy_set(const std::vector<LegacyObject>& objects) {
  // The legacy store has to be started by the caller, who also terminates it before the files are
  // read. Failing to create the set or an object ends the work; a slot that cannot be added is
  // reported and the next one is tried.
  if (l_obj_create_old("s") != 1) return fail("cannot create legacy set s");
  for (const LegacyObject& object : objects) {
    if (l_obj_create_object_old("s", object.name.c_str(), object.type.c_str()) != 1)
      return fail("cannot create legacy object " + object.name);
    for (const LegacySlot& slot : object.slots) {
      int added = 0;
      switch (slot.kind) {
        case 'f': added = l_obj_add_slot_value_n_old("s", object.name.c_str(), slot.name.c_str(), slot.number); break;
        case 'x': added = l_obj_add_slot_value_x_old("s", object.name.c_str(), slot.name.c_str(), slot.text.c_str()); break;
        default:
          added = l_obj_add_slot_value_old("s", object.name.c_str(), slot.name.c_str(), slot.text.c_str(),
                                           &slot.number, "c");
      }
      if (added != 1) fail("cannot add legacy slot " + object.name + "." + slot.name);
    }
  }
}

// A set of version 7839 (slot values right after the name) or 13909 (also
// unscrambled data files and every name and text transposed), written
// through the engine with the record layouts and keys of the legacy store.
void write_old_legacy_set(uint32_t version, const std::vector<LegacyObject>& objects) {
  const bool v13909 = version == legacy::kVersion13909;
  // Takes the text by value and returns the stored form. Version 7839 keeps it unchanged. For
  // 13909 a list with line feeds is transposed line by line, as with the type "pump\nmachine", and
  // anything else as one piece. A 'c' text with a line feed also goes as one piece, since list is
  // false for it.
  auto stored = [v13909](std::string text, bool list) {
    if (!v13909) return text;
    if (list && text.find('\n') != std::string::npos) legacy::transpose_lines(text);
    else legacy::obj_transpose_text(text);
    return text;
  };
  const int instance = isam_open_instance();
  if (instance < 0) return fail("no engine instance");
  // Saved here and put back at the end, because the mode is a global shared with the legacy store,
  // which runs next on this set.
  const int saved_mode = isam_open_for_update;
  isam_open_for_update = 1;
  const int objects_file = isam_create_data_file("s.d01", -1, 0, nullptr, instance);
  const int slots_file = isam_create_data_file("s.d02", -1, 0, nullptr, instance);
  if (objects_file < 0 || slots_file < 0) {
    fail("cannot create old legacy data files");
  } else {
    isam_set_scramble(objects_file, v13909 ? 0 : 1);
    isam_set_scramble(slots_file, v13909 ? 0 : 1);
    isam_key_def object_def = legacy::object_key_def();
    isam_key_def slot_def = legacy::slot_key_def();
    if (isam_create_index(objects_file, "s.d03", 1, &object_def, instance) < 0 ||
        isam_create_index(slots_file, "s.d04", 1, &slot_def, instance) < 0)
      fail("cannot create old legacy index files");
    // Objects are numbered from 1 in the order given. The number links the two files: it starts
    // the object record and is repeated at byte 8 of each of its slot records. The last one used
    // goes into the control header, 5 for the sample.
    uint32_t number = 0;
    for (const LegacyObject& object : objects) {
      ++number;
      // A zeroed buffer for the longest record, so the bytes after the name stay zero. Only the
      // fixed part and the type text are added to the file.
      std::vector<unsigned char> record(6278, 0);
      const std::string name = stored(object.name, false), type = stored(object.type, true);
      std::memcpy(record.data(), &number, 4);
      std::memcpy(record.data() + legacy::kObjectNameOffset, name.data(), name.size());
      std::memcpy(record.data() + legacy::kTypeTextOffset, type.data(), type.size());
      if (isam_add_record(objects_file, record.data(), static_cast<int>(legacy::kObjectRecordFixed + type.size()), 'y',
                          instance) != 0)
        fail("cannot add old legacy object " + object.name);
      for (const LegacySlot& slot : object.slots) {
        std::vector<unsigned char> bytes(6166, 0);
        const std::string slot_name = stored(slot.name, false);
        const bool text = slot.kind != 'f';
        const std::string value = text ? stored(slot.text, slot.kind == 'x') : std::string();
        const uint16_t name_length = static_cast<uint16_t>(slot_name.size());
        const uint16_t value_length = static_cast<uint16_t>(value.size());
        // The slot record by hand: the number at 0, the object number at 8, the name length at 14,
        // the value length at 16 and the kind at 18. Bytes 12 and 13 stay zero. The lengths are
        // needed to split name and value, which follow each other directly.
        std::memcpy(bytes.data(), &slot.number, 8);
        std::memcpy(bytes.data() + 8, &number, 4);
        std::memcpy(bytes.data() + 14, &name_length, 2);
        std::memcpy(bytes.data() + 16, &value_length, 2);
        bytes[18] = static_cast<unsigned char>(slot.kind);
        std::memcpy(bytes.data() + legacy::kSlotNameOffset, slot_name.data(), slot_name.size());
        // No NUL between the name and the value in these versions.
        std::memcpy(bytes.data() + legacy::kSlotNameOffset + slot_name.size(), value.data(), value.size());
        // The extra byte is the zero that ends the value, already there in the cleared buffer. For
        // the slot unit with "kW" the record is the name offset plus 4 + 2 + 1 bytes.
        const int length = static_cast<int>(legacy::kSlotNameOffset + slot_name.size() + value.size() + 1);
        if (isam_add_record(slots_file, bytes.data(), length, 'y', instance) != 0)
          fail("cannot add old legacy slot " + object.name + "." + slot.name);
      }
    }
    isam_close_file(objects_file, instance);
    isam_close_file(slots_file, instance);
    // The control file is the fifth member of the set and carries the version. It is written
    // directly, not through the engine; header fields not set here keep their defaults.
    legacy::ControlHeader header;
    header.version = version;
    header.last_object_number = number;
    unsigned char control[legacy::kControlHeaderSize];
    legacy::encode_control_header(header, control);
    if (!fuzzing::write_file("s.d05", control, sizeof control)) fail("cannot write s.d05");
  }
  isam_release_work_area(instance);
  isam_close_instance(instance);
  isam_open_for_update = saved_mode;
}

// Whether set "s" reads back as legacy_sample() wrote it (a few values of
// each kind); an older set is upgraded on the way.
void check_legacy_sample(const std::string& seed) {
  if (l_obj_initialize_old() != 1) return fail("the legacy store does not start");
  std::vector<char> text(6144);
  double number = 0;
  if (l_obj_get_slot_value_c_old("s", "machine", "maker", text.data(), nullptr) != 1 ||
      std::string(text.data()) != "Acme")
    fail("legacy seed " + seed + ": machine.maker does not read back");
  // The exact comparison is sound because -1500 has an exact binary form, so no rounding can come
  // between writing and reading.
  if (l_obj_get_slot_value_n_old("s", "valve", "size", &number, nullptr) != 1 || number != -1.5e3)
    fail("legacy seed " + seed + ": valve.size does not read back");
  if (l_obj_get_slot_value_c_old("s", "valve", "Power", text.data(), "inherit") != 1)
    fail("legacy seed " + seed + ": valve does not inherit Power");
  l_obj_terminate_old();
}

void make_legacy_seeds() {
  {
    fuzzing::InputScope scope;
    if (l_obj_initialize_old() != 1) return fail("the legacy store does not start");
    if (l_obj_create_old("s") != 1) fail("cannot create the empty legacy set");
    l_obj_terminate_old();
    save("legacy", "empty", pack_legacy_set(0));
  }
  {
    fuzzing::InputScope scope;
    l_obj_initialize_old();
    make_legacy_set(legacy_sample());
    l_obj_terminate_old();
    // The same files are saved three times and differ only in the flag byte: 0, 1 and 3. The check
    // runs last, after the files have been packed.
    save("legacy", "sample", pack_legacy_set(0));
    save("legacy", "sample_inherit", pack_legacy_set(1));
    save("legacy", "sample_shared", pack_legacy_set(3));
    check_legacy_sample("sample");
  }
  {
    // Deleted objects and slots leave freed numbers in the control file and
    // slot numbers with gaps.
    fuzzing::InputScope scope;
    l_obj_initialize_old();
    std::vector<LegacyObject> objects;
    for (int i = 0; i < 30; ++i) {
      LegacyObject object{"object" + std::to_string(i), i > 0 ? "object" + std::to_string(i - 1) : "", {}};
      // The kinds repeat over the slots: s0 and s3 are numbers, s1 and s4 texts, s2 a list. Each
      // row carries a text and a number, and the kind picks one.
      for (int s = 0; s < 5; ++s)
        object.slots.push_back({"s" + std::to_string(s), "fcx"[s % 3], "v" + std::to_string(i) + "\nw", i * 10.0 + s});
      objects.push_back(object);
    }
    objects[3].slots.push_back({"long", 'c', std::string(6000, 'L'), 0});
    make_legacy_set(objects);
    // Deletes objects 0, 7, 14, 21 and 28, five of the thirty. object3 with its 6000-character
    // text is not among them, nor are object1 and object2, which lose a slot and a slot value
    // below.
    for (int i = 0; i < 30; i += 7) l_obj_delete_object_old("s", ("object" + std::to_string(i)).c_str());
    l_obj_delete_slot_old("s", "object1", "s1");
    l_obj_delete_slot_value_old("s", "object2", "s2", nullptr);
    l_obj_terminate_old();
    save("legacy", "many", pack_legacy_set(1));
  }
  for (uint32_t version : {legacy::kVersion7839, legacy::kVersion13909}) {
    fuzzing::InputScope scope;
    write_old_legacy_set(version, legacy_sample());
    // Saved before the check on purpose: the check upgrades an older set, and packing afterwards
    // would store the new version under the old one's name.
    save("legacy", "version_" + std::to_string(version), pack_legacy_set(1));
    check_legacy_sample("version_" + std::to_string(version));
  }
}

// The conversion reads the legacy target's layout: its seeds serve, and two
// sets of values a conversion must carry or refuse.
void make_conversion_seeds() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(g_out / "legacy", error)) {
    // Without an overwrite option copy_file fails when the target exists, so this relies on main
    // having emptied the folder. The two seeds added below have names that no legacy seed uses.
    std::filesystem::copy_file(entry.path(), g_out / "conversion" / entry.path().filename(), error);
    if (error) fail("cannot copy legacy seed " + entry.path().filename().string());
  }
  {
    fuzzing::InputScope scope;
    l_obj_initialize_old();
    make_legacy_set(legacy_sample());
    if (l_obj_add_slot_value_n_old("s", "pump", "", 2.5) != 1) fail("cannot add a slot named \"\"");
    l_obj_terminate_old();
    save("conversion", "empty_slot_name", pack_legacy_set(0));
  }
  {
    fuzzing::InputScope scope;
    l_obj_initialize_old();
    make_legacy_set(legacy_sample());
    if (l_obj_add_slot_value_n_old("s", "pump", "e", 1e38) != 1) fail("cannot add the number 1e38");
    l_obj_terminate_old();
    save("conversion", "number_1e38", pack_legacy_set(1));
  }
}

}  // namespace

// ---- legacy listings ---------------------------------------------------------------

void make_listing_seeds() {
  for (const TextSeed& seed : text_seeds()) save("listing", std::string("text_") + seed.name, seed.text);
  // Values that clash with the text layout: doubled quotes, a text that looks like a number, outer
  // spaces, a comma at the end, empty list elements. In "long", "type: " with 6138 letters and "v:
  // " with 6141 both come to 6144 characters, one more than a line holds. In "prefix" two slot
  // names differ only in their 41st character, and 1e-7 becomes 0.000000 under "%f".
  const std::vector<LegacyObject> unusual = {
      {"quoted", "base\n\nafter an empty element",
       {{"whole", 'c', "\"\"q\"\"", 0}, {"number", 'c', "42", 0}, {"padded", 'c', " padded ", 0},
        {"comma", 'c', "a,", 0}}},
      {"lists", "", {{"one", 'x', "only", 0}, {"gap", 'x', "a\n\nb", 0}, {"quote", 'x', "a\n\"\"\"", 0}}},
      {"long", std::string(6138, 't'), {{"v", 'c', std::string(6141, 'v'), 0}}},
      {"prefix",
       "",
       {{std::string(40, 'P') + "2", 'c', "b", 0}, {std::string(40, 'P') + "1", 'c', "a", 0}, {"n", 'f', "", 1e-7}}},
  };
  // A text whose first element is empty cannot be listed so that it reads
  // back (the store drops empty elements at the front of a list).
  std::vector<LegacyObject> sample = legacy_sample();
  for (LegacyObject& object : sample) {
    // In the sample this removes just valve.note. Empty texts stay, among them pump.empty and the
    // unused text of number slots.
    std::erase_if(object.slots, [](const LegacySlot& slot) { return !slot.text.empty() && slot.text[0] == '\n'; });
  }
  for (const auto& [name, objects] : {std::pair<const char*, std::vector<LegacyObject>>{"sample", sample},
                                      std::pair<const char*, std::vector<LegacyObject>>{"unusual", unusual}}) {
    fuzzing::InputScope scope;
    l_obj_initialize_old();
    make_legacy_set(objects);
    if (l_obj_write_objects_old("s", "listing.txt", "") != 1)
      fail(std::string("the legacy store does not list the ") + name + " set: status " +
           std::to_string(l_obj_get_error_number_old()));
    // The store is shut down before the listing is read, but the scope is still open, as
    // listing.txt lies in its working directory.
    l_obj_terminate_old();
    save("listing", name, as_text(fuzzing::read_file("listing.txt")));
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT\n", argv[0]);
    return 2;
  }
  g_out = std::filesystem::absolute(argv[1]);
  // Has to name each folder that save is called with, since save creates none itself. Emptying
  // them also keeps seeds of renamed or dropped rows from staying behind.
  for (const char* target : {"text", "container", "engine", "list_text", "legacy", "conversion", "listing"}) {
    std::error_code error;
    std::filesystem::remove_all(g_out / target, error);
    std::filesystem::create_directories(g_out / target, error);
    if (error) {
      std::fprintf(stderr, "cannot make %s\n", (g_out / target).c_str());
      return 1;
    }
  }
  make_text_seeds();
  make_container_seeds();
  make_engine_seeds();
  make_list_seeds();
  make_legacy_seeds();
  // Has to run after make_legacy_seeds, because it copies the files found in OUT/legacy/. The
  // other makers do not read each other's output.
  make_conversion_seeds();
  make_listing_seeds();
  return g_failed ? 1 : 0;
}
