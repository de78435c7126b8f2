/*
 * Starts a legacy store for each test and gives the tests two ways around it: a reader that takes
 * member files apart byte by byte and a writer that makes sets through the engine. Requests go
 * through the one shared request block, so the helpers that submit them hold its mutex until the
 * results are copied out. The reader works straight from disk, so a test normally closes the set
 * with restart() first. It goes from raw records to decoded objects and slots; the writer lays out
 * the same fields, with the differences of the older versions.
 */
#pragma once
// Shared helpers of the legacy store tests: a started store in a scratch
// directory, requests through the block, an independent reader of the member
// files (its own record walk, node walk and unscrambling), and a writer of
// file sets in the older versions 7839 and 13909 through the engine.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../engine/engine_fixture.h"
#include "engine/isam.h"
#include "legacy/dispatcher.h"
#include "legacy/request_block.h"
#include "objstore/legacy_store.h"
#include "support/test_support.h"

namespace legacytest {

using Bytes = std::vector<unsigned char>;

class LegacyTest : public testsupport::InScratchDir {
 protected:
  void SetUp() override { ASSERT_EQ(l_obj_initialize_old(), 1); }
  void TearDown() override { l_obj_terminate_old(); }
  obj_request& block() { return *legacy::request_block(); }
  int status() { return l_obj_get_error_number_old(); }
  // Ends the store and starts it again, so every set is closed.
  void restart() {
    l_obj_terminate_old();
    ASSERT_EQ(l_obj_initialize_old(), 1);
  }
};

// A slot value read through command 8.
struct Value {
  int ok = 0;
  uint32_t status = 0;
  std::string text;
  char kind = 0;
  double number = 0;
};

inline Value get_value(const char* file, const char* object, const char* slot, bool inherit = false) {
  std::lock_guard<std::recursive_mutex> lock(legacy::request_mutex());
  obj_request& r = *legacy::request_block();
  r.command = 8;
  std::strcpy(r.object_name, object);
  std::strcpy(r.slot_name, slot);
  r.value_text[0] = '\0';
  r.value_type = 0;
  r.number = 0;
  // 1 lets the lookup go on to the object's types, 2 keeps it to the object itself.
  r.inherit_mode = inherit ? 1 : 2;
  Value v;
  v.ok = legacy::obj_submit(file);
  v.status = r.status;
  if (v.ok) {
    v.text = r.value_text;
    v.kind = r.value_type;
    v.number = r.number;
  }
  return v;
}

inline std::string slots_of(const char* file, const char* object) {
  std::lock_guard<std::recursive_mutex> lock(legacy::request_mutex());
  obj_request& r = *legacy::request_block();
  std::vector<char> result(6144);
  r.command = 9;
  std::strcpy(r.object_name, object);
  r.result_text = result.data();
  // The capacity travels in the request context, apart from the pointer, and must match the buffer
  // set above.
  legacy::request_context().result_capacity = result.size();
  int ok = legacy::obj_submit(file);
  // The buffer dies with this function, so the block must not keep pointing at it.
  r.result_text = nullptr;
  return ok ? std::string(result.data()) : std::string("<status ") + std::to_string(r.status) + ">";
}

inline uint32_t u32(const Bytes& b, size_t at) { return enginetest::le32(b, at); }
inline uint16_t u16(const Bytes& b, size_t at) { return enginetest::le16(b, at); }

// ---- independent reader ----------------------------------------------------

struct RawRecord {
  uint32_t offset = 0;
  bool deleted = false;
  Bytes data;
};

// Every record of a data file in file order.
inline std::vector<RawRecord> read_data_file(const std::filesystem::path& path, bool scrambled = true) {
  Bytes file = testsupport::read_bytes(path);
  std::vector<RawRecord> records;
  if (file.size() < 24) return records;
  // Offset 16 holds where the data ends and offset 20 the size of an extra header part, so records
  // start at 24 when that is 0. The header itself is read as it stands, without unscrambling.
  uint32_t end = u32(file, 16);
  size_t at = 24 + u32(file, 20);
  while (at + 3 <= end && at + 3 <= file.size()) {
    unsigned char head[3] = {file[at], file[at + 1], file[at + 2]};
    // Head and data are unscrambled apart, each from its own start, on copies of the file's bytes.
    if (scrambled) enginetest::reference_unscramble(head, 3);
    uint16_t length = static_cast<uint16_t>(head[1] | head[2] << 8);
    RawRecord record;
    record.offset = static_cast<uint32_t>(at);
    record.deleted = head[0] == 'd';
    record.data.assign(file.begin() + static_cast<long>(at) + 3, file.begin() + static_cast<long>(at) + 3 + length);
    if (scrambled) enginetest::reference_unscramble(record.data.data(), record.data.size());
    records.push_back(std::move(record));
    at += 3 + length;
  }
  return records;
}

// The key values (segments and record offset) of key 0 of an index file, in
// key order, found by walking its tree from the root.
inline std::vector<Bytes> read_index_keys(const std::filesystem::path& path, bool scrambled = true) {
  Bytes file = testsupport::read_bytes(path);
  // The fields used here are read plain, counted from offset 6: node size at 8, root at 10, key
  // length at 16.
  int node_size = u16(file, 6 + 2);
  int32_t root = static_cast<int32_t>(u32(file, 6 + 4));
  int key_length = u16(file, 6 + 10);
  std::vector<Bytes> keys;
  // Depth-first, children left to right.
  std::function<void(int32_t)> walk = [&](int32_t offset) {
    // An offset that is negative, or whose node would run past the file, yields no keys, so a cut
    // file ends that branch without a read outside the bytes.
    if (offset < 0 || static_cast<size_t>(offset) + node_size > file.size()) return;
    enginetest::NodeView node =
        enginetest::read_node_bytes(file, static_cast<size_t>(offset), node_size, key_length, scrambled);
    if (node.type == 'l') {
      for (auto& k : node.keys) keys.push_back(k);
    } else {
      for (int32_t child : node.pointers) walk(child);
    }
  };
  walk(root);
  return keys;
}

struct ObjectRecord {
  uint32_t number;
  uint16_t counter;
  std::string name;
  std::string type;
  size_t length;
};
// The name has 128 bytes from offset 6 and the type runs from 134 to the end; both are read up to
// their first NUL, so a type of several lines keeps its newlines.
inline ObjectRecord decode_object(const Bytes& d) {
  ObjectRecord o;
  o.number = u32(d, 0);
  o.counter = u16(d, 4);
  o.name = std::string(reinterpret_cast<const char*>(d.data() + 6));
  o.type = std::string(reinterpret_cast<const char*>(d.data() + 134));
  o.length = d.size();
  return o;
}

struct SlotRecord {
  double number;
  uint32_t owner;
  int16_t slot_number;
  std::string name;
  std::string value;
  char kind;
  unsigned char terminator;  // the byte after the value, when there is one
  size_t length;
};
// Fits the layout of version 7840: name at 22, a NUL, then the value at 23 plus the name length.
// The older layouts put the value right after the name, so their text slots would be misread here.
inline SlotRecord decode_slot(const Bytes& d) {
  SlotRecord s;
  std::memcpy(&s.number, d.data(), 8);
  s.owner = u32(d, 8);
  s.slot_number = static_cast<int16_t>(u16(d, 12));
  uint16_t l = u16(d, 14), v = u16(d, 16);
  s.kind = static_cast<char>(d[18]);
  s.name.assign(reinterpret_cast<const char*>(d.data() + 22), l);
  EXPECT_EQ(d.at(22 + l), 0);
  bool has_value = (s.kind == 'c' || s.kind == 'x') && v > 0;
  if (has_value) s.value.assign(reinterpret_cast<const char*>(d.data() + 23 + l), v);
  // Records rewritten by the upgrade end without the terminator byte.
  s.terminator = has_value && d.size() > 23u + l + v ? d[23 + l + v] : 0;
  s.length = d.size();
  return s;
}

// Live records only.
inline std::vector<ObjectRecord> live_objects(const std::string& base) {
  std::vector<ObjectRecord> out;
  for (auto& r : read_data_file(base + ".d01"))
    if (!r.deleted) out.push_back(decode_object(r.data));
  return out;
}
inline std::vector<SlotRecord> live_slots(const std::string& base) {
  std::vector<SlotRecord> out;
  for (auto& r : read_data_file(base + ".d02"))
    if (!r.deleted) out.push_back(decode_slot(r.data));
  return out;
}

struct Control {
  // Stored at offsets 24, 28 and 32; last is the highest object number given out, free the count
  // of freed numbers stacked from offset 36.
  uint32_t version, last, free;
  Bytes bytes;
};
inline Control read_control(const std::string& base) {
  Bytes b = testsupport::read_bytes(base + ".d05");
  return {u32(b, 24), u32(b, 28), u32(b, 32), b};
}

// ---- writer of older versions ----------------------------------------------

struct OldSlot {
  std::string name;
  char kind;
  std::string value;  // for 'c' and 'x'
  double number = 0;
};
struct OldObject {
  uint32_t number;
  std::string name;
  std::string type;
  std::vector<OldSlot> slots;
};

// Reverses the first half plus one character and then the rest, each on its own: Acme becomes
// mcAe. Doing it twice restores the text. The early return matters for an empty text, where h + 1
// would point past the end.
inline std::string transposed(std::string t) {
  if (t.size() < 2) return t;
  size_t h = t.size() / 2;
  std::reverse(t.begin(), t.begin() + static_cast<long>(h + 1));
  std::reverse(t.begin() + static_cast<long>(h + 1), t.end());
  return t;
}
// Transposes line by line and leaves the newlines in place, so the lines in and out become ni and
// uot. The loop runs one step past the last character to flush the final line.
inline std::string transposed_lines(const std::string& t) {
  std::string out, line;
  for (size_t i = 0; i <= t.size(); ++i) {
    if (i == t.size() || t[i] == '\n') {
      out += transposed(line);
      if (i < t.size()) out += '\n';
      line.clear();
    } else {
      line += t[i];
    }
  }
  return out;
}

// Writes the five member files of a set of version 7840, 7839 or 13909
// through the engine (its own instance): for 7839 and 13909 slot values right
// after the name, and for 13909 unscrambled files and transposed texts. `damage_slot` writes a slot
// record whose lengths run past the record.
inline void write_old_set(const std::string& base, uint32_t version, const std::vector<OldObject>& objects,
                          bool damage_slot = false) {
  bool v13909 = version == 13909;
  bool current = version == 7840;
  int instance = isam_open_instance();
  ASSERT_GE(instance, 0);
  int saved_mode = isam_open_for_update;
  isam_open_for_update = 1;
  for (int n = 1; n <= 5; ++n) std::filesystem::remove(base + ".d0" + std::to_string(n));
  int objects_file = isam_create_data_file((base + ".d01").c_str(), -1, 0, nullptr, instance);
  int slots_file = isam_create_data_file((base + ".d02").c_str(), -1, 0, nullptr, instance);
  ASSERT_GE(objects_file, 0);
  ASSERT_GE(slots_file, 0);
  isam_set_scramble(objects_file, v13909 ? 0 : 1);
  isam_set_scramble(slots_file, v13909 ? 0 : 1);
  isam_key_def object_def = enginetest::key_def({{'s', 128, 6}});
  isam_key_def slot_def = enginetest::key_def({{'L', 0, 8}, {'n', 32, 22}});
  // Both indexes exist before the first record, since isam_add_record is what fills them; no key
  // is inserted by hand.
  ASSERT_GE(isam_create_index(slots_file, (base + ".d04").c_str(), 1, &slot_def, instance), 0);
  ASSERT_GE(isam_create_index(objects_file, (base + ".d03").c_str(), 1, &object_def, instance), 0);
  uint32_t last = 0;
  for (const OldObject& o : objects) {
    // The zeros supply the NULs after name and type. 6278 leaves 6144 bytes from the type on, as
    // 6166 does for a slot from its name on.
    Bytes record(6278, 0);
    std::memcpy(record.data(), &o.number, 4);
    std::string name = v13909 ? transposed(o.name) : o.name;
    std::string type = o.type;
    if (v13909) type = type.find('\n') == std::string::npos ? transposed(type) : transposed_lines(type);
    std::memcpy(record.data() + 6, name.data(), name.size());
    std::memcpy(record.data() + 134, type.data(), type.size());
    ASSERT_EQ(isam_add_record(objects_file, record.data(), static_cast<int>(135 + type.size()), 'y', instance), 0);
    last = std::max(last, o.number);
    for (const OldSlot& s : o.slots) {
      Bytes slot(6166, 0);
      std::string sname = v13909 ? transposed(s.name) : s.name;
      std::string value = s.value;
      if (v13909) value = s.kind == 'x' ? transposed_lines(value) : transposed(value);
      bool text = s.kind == 'c' || s.kind == 'x';
      std::memcpy(slot.data(), &s.number, 8);
      std::memcpy(slot.data() + 8, &o.number, 4);
      uint16_t l = static_cast<uint16_t>(sname.size());
      uint16_t v = static_cast<uint16_t>(text ? value.size() : 0);
      // Just the stored length is false; the bytes and the record length below still follow the
      // real value.
      if (damage_slot) v = 7000;
      std::memcpy(slot.data() + 14, &l, 2);
      std::memcpy(slot.data() + 16, &v, 2);
      slot[18] = static_cast<unsigned char>(s.kind);
      std::memcpy(slot.data() + 22, sname.data(), sname.size());
      // Current layout: a NUL between name and value; older ones: none.
      size_t value_at = 22 + sname.size() + (current ? 1 : 0);
      if (text) std::memcpy(slot.data() + value_at, value.data(), value.size());
      // For Maker with Acme the value starts at 28 and the record has 28 + 4 + 1 = 33 bytes. In
      // the older layouts it has 22 + 5 + 4 + 1 = 32, the one NUL coming after the value. A number
      // slot ends after the name and one NUL in both.
      int length = static_cast<int>(value_at + (text && !value.empty() ? value.size() + 1 : 0));
      if (!current) length = static_cast<int>(22 + sname.size() + (text ? value.size() : 0) + 1);
      ASSERT_EQ(isam_add_record(slots_file, slot.data(), length, 'y', instance), 0);
    }
  }
  // The files are closed before the instance they were opened in is given up, and the update mode
  // goes back for the store, which shares it.
  isam_close_file(objects_file, instance);
  isam_close_file(slots_file, instance);
  isam_release_work_area(instance);
  isam_close_instance(instance);
  isam_open_for_update = saved_mode;
  // The control file is written plain, without the engine. Bytes 32 to 35 stay 0: there are no
  // freed numbers, so no stack follows.
  Bytes control(36, 0);
  std::memcpy(control.data() + 24, &version, 4);
  std::memcpy(control.data() + 28, &last, 4);
  testsupport::write_bytes(base + ".d05", control);
}

}  // namespace legacytest
