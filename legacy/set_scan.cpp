// The index-independent read of a legacy file set.
#include "legacy/set_scan.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>

#include "engine/isam.h"
#include "engine/record_scan.h"
#include "legacy/file_set.h"
#include "legacy/read_only_engine.h"
#include "legacy/record_format.h"
#include "legacy/request_block.h"

namespace legacy {

// Reads the set's two data files in file order, decodes the live records and records each
// inconsistency found as a sentence instead of stopping at it. The control file comes first,
// because its version picks the layout that governs both opening and decoding. Objects are decoded
// before slots, since a slot is attached to its owner through the map of object numbers. With the
// index check asked for, the same raw records are then compared with what the engine returns
// through each index, under the request lock. Faults of records and data files go to one list, the
// rest to another, and the full list puts the record faults first.
std::vector<std::string> SetScan::problems() const {
  std::vector<std::string> all = record_problems;
  all.insert(all.end(), other_problems.begin(), other_problems.end());
  return all;
}

// Counts the slots attached to an object; those in unowned_slots and those that could not be
// decoded are left out.
std::size_t SetScan::slot_count() const {
  std::size_t count = 0;
  for (const auto& object : objects) count += object.slots.size();
  return count;
}

namespace {

// The two older layouts share one way of finding a slot's value. They differ in that k13909 files
// are opened unscrambled and have their texts transposed after decoding.
enum class Layout { kCurrent, k7839, k13909 };

// Quotes a name for a problem sentence. Control characters become '?' so that the sentence stays
// on one line, and long names are cut: one of 70 characters gives 64, then "...", then the closing
// quote.
std::string shown(std::string_view text) {
  std::string out = "'";
  for (char c : text.substr(0, 64)) out += static_cast<unsigned char>(c) < 32 ? '?' : c;
  if (text.size() > 64) out += "...";
  return out + "'";
}

// A path that stat cannot reach for some other reason, such as a directory without search
// permission, counts as missing too.
bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// A record read by the engine into a zeroed buffer shows its bytes and then
// zeros: records are compared without their trailing zero bytes.
size_t trimmed(const unsigned char* bytes, size_t size) {
  while (size > 0 && bytes[size - 1] == 0) --size;
  // A record of zeros alone trims to length 0, the same as an empty one.
  return size;
}

// The hash records are matched by within one run.
uint64_t hash_bytes(const unsigned char* bytes, size_t size) {
  return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(bytes), size));
}

// The defaults stand when the file cannot be read: the scan then goes on in the current layout,
// and `read` tells that the version and last number were not taken from the file.
struct Control {
  bool read = false;
  uint32_t version = kCurrentVersion;
  uint32_t last_object_number = 0;
};

// A failure adds one problem and returns the defaults. An unknown version is a problem as well,
// but the header still counts as read, so its last object number is used.
Control read_control(const std::string& path, std::vector<std::string>& problems) {
  Control control;
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) {
    problems.push_back("the control file " + path + " cannot be read: " + std::strerror(errno));
    return control;
  }
  unsigned char bytes[kControlHeaderSize];
  // With an item size of 1, fread returns the number of bytes, which the message below can give as
  // it is. Bytes after the header are not looked at.
  const size_t got = std::fread(bytes, 1, sizeof bytes, stream);
  std::fclose(stream);
  if (got != sizeof bytes) {
    problems.push_back("the control file " + path + " holds " + std::to_string(got) +
                       " bytes, fewer than its 36-byte header");
    return control;
  }
  const ControlHeader header = decode_control_header(bytes);
  control.read = true;
  control.version = header.version;
  control.last_object_number = header.last_object_number;
  if (header.version != kCurrentVersion && header.version != kVersion7839 && header.version != kVersion13909) {
    problems.push_back("the control file " + path + " gives the unknown version " + std::to_string(header.version));
  }
  return control;
}

// A type text can list several types, one to a line; such a list goes through transpose_lines, a
// single type through obj_transpose_text.
void transpose_type(std::string& type) {
  if (type.find('\n') == std::string::npos)
    obj_transpose_text(type);
  else
    transpose_lines(type);
}

// An object record decoded, or the reason it cannot be.
std::string decode_object(const std::vector<unsigned char>& r, Layout layout, ScannedObject& object) {
  // The length is checked first because the reads below use fixed offsets. The caller drops the
  // object when a reason is returned, so fields filled before a later check fails do no harm.
  const size_t length = r.size();
  if (length < kObjectRecordFixed) {
    return "its " + std::to_string(length) + " bytes are fewer than the 135 of an object record's fixed part";
  }
  const unsigned char* name = r.data() + kObjectNameOffset;
  // The search is bounded by the name field, so the assign below, which copies up to the first
  // NUL, cannot run out of it.
  const void* name_end = std::memchr(name, 0, kObjectNameSize);
  if (name_end == nullptr) return "its name has no end within its 128 bytes";
  object.number = object_number(r.data());
  object.name.assign(reinterpret_cast<const char*>(name));
  const char* type = reinterpret_cast<const char*>(r.data() + kTypeTextOffset);
  const size_t type_length = strnlen(type, length - kTypeTextOffset);
  // The fixed part counts the type's final NUL. A record of 142 bytes must therefore hold a type
  // of 7 characters: 7 + 135 = 142. A NUL after 3 characters gives 138, less than 142, so bytes
  // follow the end; without a NUL the sum comes out above the length.
  if (type_length + kObjectRecordFixed != length) {
    return type_length + kObjectRecordFixed > length
               ? "its type text has no end within the record's " + std::to_string(length) + " bytes"
               : "its type text ends after " + std::to_string(type_length) + " characters, but the record holds " +
                     std::to_string(length - kObjectRecordFixed) + " and its end";
  }
  if (type_length > kMaxText) return "its type text of " + std::to_string(type_length) + " characters is too long";
  object.type.assign(type, type_length);
  if (object.number == 0) return "its object number is 0";
  // Transposed last, so that the checks above see the lengths and NULs as stored.
  if (layout == Layout::k13909) {
    obj_transpose_text(object.name);
    transpose_type(object.type);
  }
  return {};
}

// Returns an empty string for a good record, else the reason it is refused. The lengths in the
// header are mere claims: they are compared with the record's real size before a byte of name or
// value is read.
std::string decode_slot(const std::vector<unsigned char>& r, Layout layout, ScannedSlot& slot) {
  const size_t length = r.size();
  if (length < kSlotRecordFixed) {
    return "its " + std::to_string(length) + " bytes are fewer than the 23 of a slot record's fixed part";
  }
  const SlotHeader header = read_slot_header(r.data());
  slot.owner = header.owner;
  slot.kind = header.kind;
  if (header.kind != 'f' && header.kind != 'c' && header.kind != 'x') {
    return "its kind byte " + std::to_string(static_cast<unsigned char>(header.kind)) + " is none of f, c and x";
  }
  const size_t name_length = header.name_length;
  // A value length in an 'f' record is ignored, as its value is the number in the header.
  const bool has_value = (header.kind == 'c' || header.kind == 'x') && header.value_length > 0;
  const size_t value_length = has_value ? header.value_length : 0;
  const char* bytes = reinterpret_cast<const char*>(r.data());
  size_t value_start = 0;
  if (layout == Layout::kCurrent) {
    // The comparison is >= because the byte at this offset, the name's NUL, must itself lie inside
    // the record.
    if (kSlotNameOffset + name_length >= length) {
      return "its name of " + std::to_string(name_length) + " characters and the name's end run past its " +
             std::to_string(length) + " bytes";
    }
    if (bytes[kSlotNameOffset + name_length] != '\0') {
      return "its name of " + std::to_string(name_length) + " characters is not ended by a NUL";
    }
    value_start = kSlotRecordFixed + name_length;
    // A name of 4 and a value of 5 characters claim 23 + 4 + 5 = 32 bytes. Lengths of 32 and 33
    // pass, the latter with a terminator byte; 31 is too short and 34 leaves a byte unexplained.
    // An 'f' slot with that name must have exactly 27.
    const size_t claimed = value_start + value_length;
    if (claimed > length) {
      return "its name of " + std::to_string(name_length) + " and value of " + std::to_string(value_length) +
             " characters run past its " + std::to_string(length) + " bytes";
    }
    // The value's terminator byte, except in a record the upgrade wrote.
    const bool whole = has_value ? length == claimed + 1 || length == claimed : length == claimed;
    if (!whole) {
      return "its name of " + std::to_string(name_length) + " and value of " + std::to_string(value_length) +
             " characters do not fill its " + std::to_string(length) + " bytes";
    }
  } else {
    // In the older layouts the value follows the name directly, with no NUL between them. Bytes
    // left over behind the value are accepted here, unlike in the current layout.
    value_start = kSlotNameOffset + name_length;
    if (value_start + value_length > length) {
      return "its name of " + std::to_string(name_length) + " and value of " + std::to_string(value_length) +
             " characters run past its " + std::to_string(length) + " bytes";
    }
  }
  slot.name.assign(bytes + kSlotNameOffset, name_length);
  slot.text.assign(bytes + value_start, value_length);
  // Both texts are copied by length, so a NUL inside them survives the copy and is found here.
  if (slot.name.find('\0') != std::string::npos) return "its name holds a NUL byte";
  if (slot.text.find('\0') != std::string::npos) return "its value holds a NUL byte";
  if (slot.name.size() + slot.text.size() > kMaxText) return "its name and value are longer than a slot can be";
  if (header.kind == 'f') slot.number = header.number;
  if (layout == Layout::k13909) {
    obj_transpose_text(slot.name);
    // An 'x' value is a list with one element to a line and is transposed as lines; the name and a
    // 'c' value are each one text.
    if (header.kind == 'x')
      transpose_lines(slot.text);
    else
      obj_transpose_text(slot.text);
  }
  return {};
}

// A live record as the index check needs it.
struct KeyedRecord {
  int64_t offset;
  uint64_t hash;
  // Points into the scan's records, so the scan must outlive the list and stay unchanged.
  const std::vector<unsigned char>* bytes;  // as stored
  size_t length;                            // without trailing zero bytes
};

// Checks one index against its data file in both directions: walk() goes from the keys to the
// records, found_by_own_key() from a record to its key. Both read through the one buffer, which
// holds the record the engine returned last.
class IndexCheck {
 public:
  IndexCheck(ReadOnlyEngineSession& engine, const std::string& data, const std::string& index, bool scrambled,
             size_t capacity, bool slots, std::vector<std::string>& problems)
      : engine_(engine), data_(data), index_(index), scrambled_(scrambled), capacity_(capacity), slots_(slots),
        problems_(problems), buffer_(capacity, 0) {}

  void run(const isam::DataFileScan& scan) {
    std::unordered_multimap<uint64_t, size_t> by_hash;
    std::vector<KeyedRecord> live;
    // Deleted records are merely counted by hash, not compared byte by byte: two identical ones
    // allow two deleted keys, and a third is reported.
    std::unordered_map<uint64_t, long long> deleted;
    for (const auto& record : scan.records) {
      const size_t length = trimmed(record.bytes.data(), record.bytes.size());
      const uint64_t hash = hash_bytes(record.bytes.data(), length);
      if (record.deleted) {
        ++deleted[hash];
      } else {
        // The size before the push is the position the record is about to take in `live`.
        by_hash.emplace(hash, live.size());
        live.push_back({record.offset, hash, &record.bytes, length});
      }
    }
    const int file = engine_.open_data_file(data_, scrambled_, static_cast<int>(capacity_));
    if (file < 0) {
      problem("the engine cannot open " + data_ + " (engine status " + std::to_string(file) + ")");
      return;
    }
    const int slot = isam_open_index(file, index_.c_str(), "y", engine_.instance());
    if (slot < 0) {
      problem("the engine cannot open " + index_ + " (engine status " + std::to_string(slot) + ")");
    } else {
      // The walk must be finished before the searches start: a step to the next key goes on from
      // wherever the engine stands, and a search moves it.
      walk(file, slot, scan, live, by_hash, deleted);
      for (const auto& record : live) {
        if (!found_by_own_key(file, slot, record, scan.records.size())) {
          problem("the " + what() + " record at offset " + std::to_string(record.offset) +
                  " is not found by a search for its own key in " + index_);
        }
      }
    }
    engine_.close(file);
  }

 private:
  std::string what() const { return slots_ ? "slot" : "object"; }
  void problem(const std::string& text) { problems_.push_back(text); }

  int read(bool first, int file, int slot, int& deleted) {
    // Cleared before the read, because a shorter record would otherwise leave the tail of the one
    // before it in the buffer and compare as different.
    std::memset(buffer_.data(), 0, buffer_.size());
    deleted = 0;
    return first ? isam_first_by_key(file, slot, 0, buffer_.data(), &deleted, engine_.instance())
                 : isam_next_by_key(file, slot, 0, buffer_.data(), &deleted, engine_.instance());
  }

  // `deleted` is taken by value since the walk uses the counts up. A live record is likewise used
  // up by the first key that matches it, so a second key to it is reported.
  void walk(int file, int slot, const isam::DataFileScan& scan, const std::vector<KeyedRecord>& live,
            const std::unordered_multimap<uint64_t, size_t>& by_hash, std::unordered_map<uint64_t, long long> deleted) {
    std::vector<int> reached(live.size(), 0);
    // Each record has one key: a walk with more steps than records goes round.
    const size_t bound = scan.records.size() + 1;
    int deleted_flag = 0;
    int status = read(true, file, slot, deleted_flag);
    size_t steps = 0;
    while (status == 0) {
      // With 3 records the bound is 4. A fourth key is already reported below as leading to no
      // free record, and the fifth ends the walk.
      if (++steps > bound) {
        problem(index_ + ": the walk in key order meets more keys than the " + std::to_string(scan.records.size()) +
                " records of " + data_ + " (the index goes round or holds keys of no record)");
        // Leaves out the check for unreached records, which means little after a walk that was cut
        // short.
        return;
      }
      const uint64_t hash = hash_bytes(buffer_.data(), trimmed(buffer_.data(), buffer_.size()));
      bool matched = false;
      if (deleted_flag) {
        auto found = deleted.find(hash);
        if (found != deleted.end() && found->second > 0) {
          --found->second;
          matched = true;
        }
      } else {
        auto [from, to] = by_hash.equal_range(hash);
        for (auto it = from; it != to; ++it) {
          // Equal hashes only nominate a record, so the bytes are compared too. The `reached` test
          // lets two identical live records answer for two keys, one each.
          if (holds(live[it->second]) && reached[it->second] == 0) {
            reached[it->second] = 1;
            matched = true;
            break;
          }
        }
      }
      if (!matched) {
        problem(index_ + ": key " + std::to_string(steps) +
                " in key order leads to no record of the data file, or to one another key leads to");
      }
      status = read(false, file, slot, deleted_flag);
    }
    // Both statuses count as an ordinary end. After another one the records not reached so far are
    // still listed below.
    if (status != isam::kEndOfKeys && status != isam::kNoRecordsForKey) {
      problem(index_ + ": the walk in key order stops after key " + std::to_string(steps) + " (engine status " +
              std::to_string(status) + ")");
    }
    for (size_t i = 0; i < live.size(); ++i) {
      if (reached[i] == 0) {
        problem("the " + what() + " record at offset " + std::to_string(live[i].offset) + " of " + data_ +
                " is reached by no key of " + index_);
      }
    }
  }

  // Whether the buffer holds `record` as the engine reads it.
  bool holds(const KeyedRecord& record) const {
    // Both lengths are without trailing zeros, so a stored record matches its zero-filled copy in
    // the buffer; the equal length also keeps the comparison inside the stored bytes.
    return trimmed(buffer_.data(), buffer_.size()) == record.length &&
           std::memcmp(buffer_.data(), record.bytes->data(), record.length) == 0;
  }

  bool found_by_own_key(int file, int slot, const KeyedRecord& record, size_t bound) {
    // The key fields of the record, zero filled where it is shorter.
    std::vector<unsigned char> head(kTypeTextOffset, 0);
    // The live records come here undecoded and may be shorter than the key fields; the copy takes
    // what there is, and the offsets below stay inside `head`.
    std::memcpy(head.data(), record.bytes->data(), std::min(head.size(), record.bytes->size()));
    std::string key;
    const char* r = reinterpret_cast<const char*>(head.data());
    if (slots_) {
      key.assign(r + 8, 4);
      key.append(r + kSlotNameOffset, kSlotKeyNameLength);
    } else {
      key.assign(r + kObjectNameOffset, kObjectKeySize);
    }
    int deleted = 0;
    std::memset(buffer_.data(), 0, buffer_.size());
    int status = isam_find_by_key(file, slot, 0, key.data(), buffer_.data(), &deleted, engine_.instance());
    // Several records can share a key, such as slots of one owner whose names agree in the indexed
    // part, or a deleted record beside a live one. The search therefore steps on until the record
    // itself turns up; the bound ends it in an index that goes round.
    for (size_t step = 0; status == 0 && step <= bound; ++step) {
      if (!deleted && holds(record)) return true;
      status = read(false, file, slot, deleted);
      if (status != 0) break;
      // Past the keys equal to the record's own: not found.
      const char* b = reinterpret_cast<const char*>(buffer_.data());
      // The owner is binary and may contain zero bytes, hence memcmp. Slot names are compared
      // without regard to case, object names exactly.
      const bool same = slots_ ? std::memcmp(b + 8, r + 8, 4) == 0 &&
                                     strncasecmp(b + kSlotNameOffset, r + kSlotNameOffset, kSlotKeyNameLength) == 0
                               : std::strncmp(b + kObjectNameOffset, r + kObjectNameOffset, kObjectKeySize) == 0;
      if (!same) return false;
    }
    return false;
  }

  ReadOnlyEngineSession& engine_;
  std::string data_;
  std::string index_;
  bool scrambled_;
  size_t capacity_;
  bool slots_;
  std::vector<std::string>& problems_;
  std::vector<unsigned char> buffer_;
};

std::string record_at(const char* what, const std::string& file, int64_t offset) {
  return std::string("the ") + what + " record at offset " + std::to_string(offset) + " of " + file;
}

void data_file_problems(const isam::DataFileScan& scan, const std::string& path, std::vector<std::string>& problems) {
  // The number of bytes passed over tells the two cases apart: with none, reading ended at the
  // stop; otherwise it resumed further on, and the records found there are counted for the
  // message.
  if (!scan.records_whole()) {
    long long behind = 0;
    for (const auto& record : scan.records) behind += record.after_gap ? 1 : 0;
    if (scan.gap_bytes == 0) {
      problems.push_back(path + ": " + scan.stop + "; what follows cannot be read");
    } else {
      problems.push_back(path + ": " + scan.stop + "; " + std::to_string(scan.gap_bytes) +
                         " bytes that are no records were passed over, " + std::to_string(behind) +
                         " records were read behind them");
    }
  }
  for (const auto& disagreement : scan.header_disagreements) problems.push_back(path + ": " + disagreement);
}

}  // namespace

SetScan scan_file_set(const std::string& base, ScanDepth depth) {
  SetScan result;
  for (int n = 1; n <= 5; ++n) {
    // Indexed by the member's own number, so element 0 stays unused.
    result.members[n] = exists(member_path(base.c_str(), n));
    result.any_member = result.any_member || result.members[n];
  }
  if (!result.any_member) {
    // One sentence replaces the five about missing members, and nothing else is tried.
    result.other_problems.push_back("no member file of " + base + " (.d01 .. .d05) exists");
    return result;
  }
  for (int n = 1; n <= 5; ++n) {
    if (!result.members[n]) result.other_problems.push_back("the member file " + member_path(base.c_str(), n) + " is missing");
  }
  Control control;
  // Read only when present, so that a missing control file is reported once and not again as
  // unreadable.
  if (result.members[5]) control = read_control(member_path(base.c_str(), 5), result.other_problems);
  // The result shows 0 for an unread version, while the layout below is still chosen from the
  // default.
  result.version = control.read ? control.version : 0;
  const Layout layout = control.version == kVersion13909  ? Layout::k13909
                        : control.version == kVersion7839 ? Layout::k7839
                                                          : Layout::kCurrent;
  const bool scrambled = layout != Layout::k13909;

  const std::string objects_path = member_path(base.c_str(), 1);
  const std::string slots_path = member_path(base.c_str(), 2);
  isam::DataFileScan object_file, slot_file;
  if (result.members[1]) {
    object_file = isam::scan_data_file(objects_path, scrambled, depth.resync);
    data_file_problems(object_file, objects_path, result.record_problems);
  }
  if (result.members[2]) {
    slot_file = isam::scan_data_file(slots_path, scrambled, depth.resync);
    data_file_problems(slot_file, slots_path, result.record_problems);
  }

  // Holds positions in result.objects rather than pointers, which would become invalid when the
  // vector grows.
  std::map<uint32_t, size_t> by_number;
  std::set<std::string> names;
  for (const auto& record : object_file.records) {
    if (record.deleted) continue;
    ScannedObject object;
    object.offset = record.offset;
    const std::string fault = decode_object(record.bytes, layout, object);
    const std::string where = record_at("object", objects_path, record.offset);
    if (!fault.empty()) {
      // An undecodable object never enters by_number, so its slots will turn up as unowned.
      ++result.unreadable_records;
      result.record_problems.push_back(where + ": " + fault);
      continue;
    }
    if (by_number.count(object.number) != 0) {
      result.record_problems.push_back(where + " (" + shown(object.name) + "): its number " +
                                       std::to_string(object.number) + " is used by another live object too");
    } else if (control.read && object.number > control.last_object_number) {
      // Tested only with a control file that was read: otherwise the last number would be 0 and
      // each object would seem to be above it.
      result.other_problems.push_back(where + " (" + shown(object.name) + "): its number " +
                                      std::to_string(object.number) + " is above the last number given out (" +
                                      std::to_string(control.last_object_number) + ")");
    }
    if (!names.insert(object.name).second) {
      result.record_problems.push_back(where + ": its name " + shown(object.name) +
                                       " is used by another live object too");
    }
    // emplace keeps the first entry, so with a duplicate number the slots go to the earlier
    // object, though both are listed. The position must be taken before the push below.
    by_number.emplace(object.number, result.objects.size());
    result.objects.push_back(std::move(object));
  }

  std::set<std::pair<uint32_t, std::string>> slot_names;
  for (const auto& record : slot_file.records) {
    if (record.deleted) continue;
    ScannedSlot slot;
    slot.offset = record.offset;
    const std::string fault = decode_slot(record.bytes, layout, slot);
    const std::string where = record_at("slot", slots_path, record.offset);
    if (!fault.empty()) {
      ++result.unreadable_records;
      result.record_problems.push_back(where + ": " + fault);
      continue;
    }
    auto owner = by_number.find(slot.owner);
    if (owner == by_number.end()) {
      result.record_problems.push_back(where + " (" + shown(slot.name) + "): its owner, object number " +
                                       std::to_string(slot.owner) + ", is no live object");
      // The slot is moved away after the message has used its name. It skips the duplicate check,
      // which covers slots with an owner only.
      result.unowned_slots.push_back(std::move(slot));
      continue;
    }
    // A duplicate is reported and still attached, so the object shows both slots.
    if (!slot_names.emplace(slot.owner, slot.name).second) {
      result.record_problems.push_back(where + ": object " + shown(result.objects[owner->second].name) +
                                       " has another live slot named " + shown(slot.name));
    }
    result.objects[owner->second].slots.push_back(std::move(slot));
  }

  if (!depth.indexes) return result;
  // Taken before the session is made, so the session is destroyed while the lock is still held.
  std::lock_guard<std::recursive_mutex> hold(request_mutex());
  ReadOnlyEngineSession engine;
  if (engine.instance() < 0) {
    result.other_problems.push_back("no engine instance is free to walk the indexes of " + base);
    return result;
  }
  // Index member 3 belongs to data member 1, and 4 to 2. A pair is walked only when both files
  // exist and the data file could be scanned, as its records are what the keys are compared with.
  if (result.members[1] && result.members[3] && object_file.how != isam::ScanEnd::kUnreadable) {
    IndexCheck(engine, objects_path, member_path(base.c_str(), 3), scrambled, kObjectRecordSize, false,
               result.other_problems)
        .run(object_file);
  }
  if (result.members[2] && result.members[4] && slot_file.how != isam::ScanEnd::kUnreadable) {
    IndexCheck(engine, slots_path, member_path(base.c_str(), 4), scrambled, kSlotRecordSize, true,
               result.other_problems)
        .run(slot_file);
  }
  return result;
}

}  // namespace legacy
