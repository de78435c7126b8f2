// The check of a legacy file set against its data files.
#include "legacy/file_set_check.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>

#include "engine/isam.h"
#include "legacy/file_set.h"
#include "legacy/read_only_engine.h"
#include "legacy/record_format.h"
#include "legacy/request_block.h"

namespace legacy {

namespace {

// Findings kept as text; the rest are only counted.
constexpr size_t kFindingsKept = 200;
// Equal keys stepped through when searching a record by its key.
constexpr int kEqualKeySteps = 100000;

// The choice selects a whole set of rules: an object uses members 1 (data) and 3 (index), a slot
// members 2 and 4, and record size, length checks and key layout all follow from it.
enum class Kind { kObject, kSlot };

// Builds the value byte by byte, lowest byte first, so the result depends neither on the host's
// byte order nor on the alignment of p. The bytes 01 02 00 00 give 0x0201, which is 513.
uint32_t get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// An empty data file counts as walked to its end, just like one whose last record was reached.
// Other statuses mean that some records may not have been seen.
bool is_clean_walk_end(int status) { return status == isam::kAtLastRecord || status == isam::kNoRecords; }

// A read through a key that found no record where the key points.
bool is_record_read_failure(int status) {
  // walk_key_order treats these as the fault of one key and goes on with the next; a status not
  // listed here or handled there by name ends its walk.
  return status == isam::kRecordHeaderSeek || status == isam::kRecordHeaderShort ||
         status == isam::kRecordReadShort || status == isam::kRecordFirstPieceReadShort;
}

// The hash records are matched by within one run.
uint64_t hash_bytes(const unsigned char* bytes, size_t size) {
  // Hashes are taken over the full capacity of the buffer, fill included. Two reads of one record
  // therefore agree only if both buffers were filled with the same byte first, which here is zero.
  return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(bytes), size));
}

// Names come from possibly damaged records, so the text is cut to 64 bytes and control characters
// become '?'. The cast keeps bytes from 128 up from counting as negative where char is signed.
std::string printable(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 64)) out += (static_cast<unsigned char>(c) < 32) ? '?' : c;
  return out;
}

// Gathers results into the caller's FileSetCheck. The verdict only gets worse: damage() never
// replaces kUnreadable, and note() leaves the verdict as it is, so a remark alone does not mark a
// set as damaged.
class Findings {
 public:
  explicit Findings(FileSetCheck& check) : check_(check) {}
  void damage(const std::string& text) {
    check_.verdict = check_.verdict == CheckVerdict::kUnreadable ? CheckVerdict::kUnreadable : CheckVerdict::kDamaged;
    note(text);
  }
  void unreadable(const std::string& text) {
    check_.verdict = CheckVerdict::kUnreadable;
    note(text);
  }
  void note(const std::string& text) {
    // The counter goes on after the text list is full, so with 250 findings the count is 250 and
    // the list holds the first 200.
    ++check_.findings_count;
    if (check_.findings.size() < kFindingsKept) check_.findings.push_back(text);
  }
  void engine(int status) {
    // Only the first negative status is kept, since later ones may merely follow from it. Zero
    // stands for no failure so far.
    if (status < 0 && check_.first_engine_status == 0) check_.first_engine_status = status;
  }

 private:
  FileSetCheck& check_;
};

// A live record as the key checks need it.
struct LiveRecord {
  long long position = 0;  // in file order, from 1
  uint64_t hash = 0;       // of the zero-filled buffer
  uint32_t number = 0;     // object number, or the slot's owner
  std::string name;        // object name, or the slot name
  std::string key;         // the key's bytes as the index holds them (segments packed)
};

// When read is false the other fields are just defaults: the version must not be taken from them,
// and object numbers cannot be held against last_object_number.
struct Control {
  bool read = false;
  uint32_t version = 0;
  uint32_t last_object_number = 0;
};

// Checks one data file together with its index. The walk in file order collects the hashes and the
// sound live records; the walk in key order and the key searches are then measured against them.
// One buffer serves all reads, so anything needed after the next read has to be copied out first.
class RecordFile {
 public:
  RecordFile(Kind kind, const std::string& base, uint32_t version, ReadOnlyEngineSession& engine, RecordFileCheck& counts,
             Findings& findings)
      : kind_(kind),
        data_(member_path(base.c_str(), kind == Kind::kObject ? 1 : 2)),
        index_(member_path(base.c_str(), kind == Kind::kObject ? 3 : 4)),
        version_(version),
        capacity_(kind == Kind::kObject ? kObjectRecordSize : kSlotRecordSize),
        engine_(engine),
        counts_(counts),
        findings_(findings),
        buffer_(capacity_, 0) {}

  const char* what() const { return kind_ == Kind::kObject ? "object" : "slot"; }
  const std::vector<LiveRecord>& live() const { return live_; }

  void check(bool index_present) {
    // If this fails there is no open file to close and nothing to compare an index with, so the
    // index is not tried either and live() stays empty.
    int file = engine_.open_data_file(data_, version_ != kVersion13909, static_cast<int>(capacity_));
    if (file < 0) {
      findings_.engine(file);
      findings_.damage(std::string(what()) + " data file " + data_ + " cannot be opened by the engine (engine status " +
                       std::to_string(file) + ")");
      return;
    }
    // Has to run before the two index checks: it fills live_hashes_, deleted_hashes_ and live_ and
    // sets walked_whole_, all of which they use.
    walk_file_order(file);
    if (index_present) {
      int slot = isam_open_index(file, index_.c_str(), "y", engine_.instance());
      if (slot < 0) {
        findings_.engine(slot);
        findings_.damage(std::string(what()) + " index " + index_ + " cannot be opened by the engine (engine status " +
                         std::to_string(slot) + "); no " + what() + " record can be reached by its key");
      } else {
        walk_key_order(file, slot);
        search_by_keys(file, slot);
      }
    }
    engine_.close(file);
  }

 private:
  int read(bool first, int file, unsigned char fill, int& deleted) {
    // The whole buffer is refilled before each read because a record may be shorter than the
    // capacity. Without this, bytes of the previous record would remain behind a shorter one and
    // spoil both its hash and its measured length.
    std::memset(buffer_.data(), fill, capacity_);
    deleted = 0;
    return first ? isam_read_first(file, buffer_.data(), &deleted, engine_.instance())
                 : isam_read_next(file, buffer_.data(), &deleted, engine_.instance());
  }

  static long long last_index_not(const std::vector<unsigned char>& bytes, unsigned char value) {
    for (size_t i = bytes.size(); i-- > 0;) {
      if (bytes[i] != value) return static_cast<long long>(i);
    }
    // With -1 for a buffer that holds nothing but the fill, adding 1 gives a length of 0.
    return -1;
  }

  void record_damage(long long position, const std::string& why) {
    ++counts_.damaged;
    findings_.damage(std::string(what()) + " record " + std::to_string(position) + " (file order): " + why);
  }

  // The lengths an object record's fields claim against its stored length.
  std::string object_fault(const unsigned char* r, long long length) const {
    // This test must stay first: the subtraction further down is unsigned and relies on the length
    // reaching past the start of the type text.
    if (length < static_cast<long long>(kObjectRecordFixed)) {
      return "stored length " + std::to_string(length) + " is shorter than the fixed part of 135 bytes";
    }
    const void* name_end = std::memchr(r + kObjectNameOffset, 0, kObjectNameSize);
    if (name_end == nullptr) return "the object name has no end within its 128 bytes";
    // A text ends within its record: the bytes after the record are no part of it.
    const size_t stored_type = static_cast<size_t>(length) - kTypeTextOffset;
    // The search covers only the stored bytes. In the 0xFF-filled buffer the bytes behind the
    // record are not zero, and in any case a terminator found there would not belong to the text.
    if (std::memchr(r + kTypeTextOffset, 0, stored_type) == nullptr)
      return "the type text has no end within the " + std::to_string(length) + " bytes stored";
    const size_t type = strnlen(reinterpret_cast<const char*>(r + kTypeTextOffset), stored_type);
    // The length must fit exactly: a type text of 5 characters needs 135 + 5 = 140 stored bytes,
    // and both 139 and 141 are reported.
    if (static_cast<long long>(kObjectRecordFixed + type) != length) {
      return "type text of " + std::to_string(type) + " characters makes " + std::to_string(kObjectRecordFixed + type) +
             " bytes, but " + std::to_string(length) + " are stored";
    }
    // Zero is not a number that can be given out; obj_new_object_number drops a freed-number entry
    // that holds it.
    if (object_number(r) == 0) return "object number 0";
    return {};
  }

  std::string slot_fault(const unsigned char* r, long long length) const {
    if (length < static_cast<long long>(kSlotRecordFixed)) {
      return "stored length " + std::to_string(length) + " is shorter than the fixed part of 23 bytes";
    }
    const SlotHeader header = read_slot_header(r);
    if (header.kind != 'f' && header.kind != 'c' && header.kind != 'x') {
      return "unknown kind byte " + std::to_string(static_cast<unsigned char>(header.kind));
    }
    const long long name_end = static_cast<long long>(kSlotNameOffset) + header.name_length;
    // The comparison is >= because the byte right after the name must be stored too. Passing this
    // test also lets walk_file_order copy name_length bytes without leaving the record.
    if (name_end >= length) {
      return "a name of " + std::to_string(header.name_length) + " characters runs past the " +
             std::to_string(length) + " bytes stored";
    }
    // Older versions keep the value right after the name; only the current
    // one is laid out field by field.
    if (version_ != kCurrentVersion) return {};
    if (r[name_end] != 0) return "the name of " + std::to_string(header.name_length) + " characters is not ended";
    const long long claimed = static_cast<long long>(slot_record_length(header));
    // A record rewritten from an older version ends with its value, without
    // the terminator byte that the store's own writes add.
    const bool has_value = (header.kind == 'c' || header.kind == 'x') && header.value_length > 0;
    // For a 'c' or 'x' record with a value whose fields claim 40 bytes, a stored length of 40 or
    // 39 passes and 38 or 41 fails. For an 'f' record, or one with an empty value, only 40 passes.
    if (claimed != length && !(has_value && claimed - 1 == length)) {
      return "name of " + std::to_string(header.name_length) + " and value of " +
             std::to_string(header.value_length) + " characters make " + std::to_string(claimed) + " bytes, but " +
             std::to_string(length) + " are stored";
    }
    return {};
  }

  // Reads the data file twice, as the stored length of a record is worked out from what it leaves
  // of two different fills. Both walks must see the same records in the same order, because the
  // results of the first are looked up by position in the second.
  void walk_file_order(int file) {
    // First walk: zero fill; each record's hash and its last non-zero byte.
    std::vector<long long> last_nonzero;
    int deleted = 0;
    int status = read(true, file, 0x00, deleted);
    while (status == 0) {
      last_nonzero.push_back(last_index_not(buffer_, 0x00));
      const uint64_t hash = hash_bytes(buffer_.data(), capacity_);
      hashes_.push_back(hash);
      // Live and deleted records are counted per hash in separate maps, so a key can later be
      // matched according to the state of the record it leads to. Identical records share one hash
      // and raise its count to 2 or more.
      deleted_.push_back(deleted != 0);
      (deleted ? deleted_hashes_ : live_hashes_)[hash] += 1;
      status = read(false, file, 0x00, deleted);
    }
    counts_.records = static_cast<long long>(last_nonzero.size());
    // Remembered for the key walk: after an early stop, a key leading to an unknown record is no
    // proof of damage in the index.
    walked_whole_ = is_clean_walk_end(status);
    if (!walked_whole_) {
      findings_.engine(status);
      findings_.damage(std::string(what()) + " data file " + data_ + ": the walk in file order stops after record " +
                       std::to_string(counts_.records) + " (engine status " + std::to_string(status) +
                       "); records after it cannot be read");
    }
    // Second walk: 0xFF fill; with the first, the exact stored length.
    status = read(true, file, 0xFF, deleted);
    for (size_t i = 0; i < last_nonzero.size() && status == 0; ++i) {
      // The last stored byte differs from at least one of the fills, so the larger index is exact.
      // If a 24-byte record ends in 0x00, the zero fill may suggest index 22, but the 0xFF fill
      // gives 23; if it ends in 0xFF, the zero fill gives 23. Either way the length is 24.
      const long long length = std::max(last_nonzero[i], last_index_not(buffer_, 0xFF)) + 1;
      const long long position = static_cast<long long>(i) + 1;
      const unsigned char* r = buffer_.data();
      const std::string fault = kind_ == Kind::kObject ? object_fault(r, length) : slot_fault(r, length);
      // A deleted record is only counted; a fault in its fields is no finding, since its content
      // is no longer in use.
      if (deleted_[i]) {
        ++counts_.deleted;
      } else {
        ++counts_.live;
        if (!fault.empty()) {
          record_damage(position, fault);
        } else {
          // Only sound records enter live_. A live record with a fault is in counts_.live and
          // counts_.damaged, but it is neither searched by its key nor used in check_numbers.
          LiveRecord record;
          record.position = position;
          record.hash = hashes_[i];
          // Keys are made of the record's bytes at the segments' offsets.
          if (kind_ == Kind::kObject) {
            record.number = object_number(r);
            record.name = object_name(r);
            record.key.assign(reinterpret_cast<const char*>(r + kObjectNameOffset), kObjectKeySize);
          } else {
            const SlotHeader header = read_slot_header(r);
            record.number = header.owner;
            record.name.assign(reinterpret_cast<const char*>(r + kSlotNameOffset), header.name_length);
            // A slot key has two segments, packed without a gap: four bytes from offset 8, then
            // the start of the name. same_key and the search rely on the name beginning at byte 4
            // of the key.
            record.key.assign(reinterpret_cast<const char*>(r + 8), 4);
            record.key.append(reinterpret_cast<const char*>(r + kSlotNameOffset), kSlotKeyNameLength);
          }
          live_.push_back(std::move(record));
        }
      }
      // No read is made past the last record the first walk reached, so a stop already reported
      // there is not run into again.
      if (i + 1 < last_nonzero.size()) status = read(false, file, 0xFF, deleted);
    }
  }

  // The text names the key by counts_.keys, so the caller must have counted the key before calling
  // this.
  void dangling(const std::string& why) {
    ++counts_.keys_dangling;
    findings_.damage(std::string(what()) + " index " + index_ + ": key " + std::to_string(counts_.keys) + " " + why);
  }

  // Steps through the index from its first key and ticks off one data record per key. What is left
  // over at either side is damage: keys without a record, or live records without a key.
  void walk_key_order(int file, int slot) {
    // Working copies, because each match uses up one count. With two identical records a hash
    // starts at 2; a third key leading to the same bytes finds 0 and is reported as a repeat.
    std::unordered_map<uint64_t, long long> live_left = live_hashes_;
    std::unordered_map<uint64_t, long long> deleted_left = deleted_hashes_;
    long long keys_past_walk = 0;
    int deleted = 0;
    std::memset(buffer_.data(), 0, capacity_);
    int status = isam_first_by_key(file, slot, 0, buffer_.data(), &deleted, engine_.instance());
    // An index without keys ends the walk with no finding here. Live records it should hold are
    // still reported one by one by search_by_keys, which runs next.
    if (status == isam::kNoRecordsForKey) return;
    bool first = true;
    for (;;) {
      if (status == 0) {
        ++counts_.keys;
        const uint64_t hash = hash_bytes(buffer_.data(), capacity_);
        auto& left = deleted ? deleted_left : live_left;
        auto found = left.find(hash);
        if (found != left.end() && found->second > 0) {
          --found->second;
          // A key leading to a deleted record is counted but is no damage.
          if (deleted) ++counts_.keys_deleted;
        } else if (found != left.end()) {
          dangling("leads to a record that another key leads to already");
        } else if (!walked_whole_) {
          // The record may lie after the point where the walk in file order
          // stopped: that damage is reported already.
          ++keys_past_walk;
        } else {
          dangling("leads to bytes that are no record of the data file");
        }
      } else if (is_record_read_failure(status)) {
        ++counts_.keys;
        findings_.engine(status);
        dangling("leads to no record (engine status " + std::to_string(status) + ")");
        // One bad key in the middle does not stop the walk, but if the very first read fails this
        // way the walk is given up, and the live records without a key are not counted.
        if (first) {
          findings_.damage(std::string(what()) + " index " + index_ +
                           ": the walk in key order cannot go on past its first key");
          return;
        }
      } else if (status == isam::kEndOfKeys) {
        break;
      } else if (status == isam::kKeyWalkGoesRound) {
        findings_.engine(status);
        findings_.damage(std::string(what()) + " index " + index_ + ": the walk in key order goes round after key " +
                         std::to_string(counts_.keys) + " (its tree leads back to nodes met before); the walk stops");
        return;
      } else {
        findings_.engine(status);
        findings_.damage(std::string(what()) + " index " + index_ + ": the walk in key order stops after key " +
                         std::to_string(counts_.keys) + " (engine status " + std::to_string(status) + ")");
        return;
      }
      // Keys that lead to records cannot outnumber the records; a walk
      // longer than that goes round in a damaged tree.
      // (When the walk in file order stopped early the record count is too
      // low to bound the keys closely.)
      const bool too_many = walked_whole_ ? counts_.keys - counts_.keys_dangling > counts_.records ||
                                                counts_.keys > 2 * counts_.records + 1024
                                          : counts_.keys > 16 * (counts_.records + 1) + 65536;
      // This bounds the loop even in a tree that never reports its end. With 10 records and a
      // complete file walk, 2 * 10 + 1024 = 1044 keys are allowed and the 1045th stops the walk;
      // after an incomplete one the limit is 16 * 11 + 65536 = 65712.
      if (too_many) {
        findings_.damage(std::string(what()) + " index " + index_ + ": more keys than the " +
                         std::to_string(counts_.records) + " records of the data file; the walk stops");
        return;
      }
      first = false;
      std::memset(buffer_.data(), 0, capacity_);
      status = isam_next_by_key(file, slot, 0, buffer_.data(), &deleted, engine_.instance());
    }
    // Kept as a note, since the early stop of the file walk has already set the verdict to
    // damaged.
    if (keys_past_walk > 0) {
      findings_.note(std::string(what()) + " index " + index_ + ": " + std::to_string(keys_past_walk) +
                     " key(s) lead to records the walk in file order did not reach");
    }
    // Reached only through the end of the keys. The early returns above skip it, because after a
    // broken walk records whose keys were not met yet would be taken for records without one.
    long long without_key = 0;
    for (const auto& [hash, count] : live_left) without_key += count;
    if (without_key > 0) {
      findings_.damage(std::string(what()) + " index " + index_ + ": " + std::to_string(without_key) +
                       " live record(s) of the data file have no key");
    }
  }

  // True when the record in the buffer has the key of `record`, as the index
  // compares keys (slot names over their first 32 characters, ignoring case).
  bool same_key(const LiveRecord& record) const {
    const char* r = reinterpret_cast<const char*>(buffer_.data());
    const char* key = record.key.data();
    // Object names are compared with case. Both name comparisons stop at a terminator, so bytes
    // behind a short name do not matter, while the four leading bytes of a slot key must match
    // exactly.
    if (kind_ == Kind::kObject) return strncmp(r + kObjectNameOffset, key, kObjectKeySize) == 0;
    return std::memcmp(r + 8, key, 4) == 0 && strncasecmp(r + kSlotNameOffset, key + 4, kSlotKeyNameLength) == 0;
  }

  // Searches the key and then steps through its equals until the record itself turns up, as
  // several records can share one key, for instance slots whose names differ only after the 32nd
  // character.
  bool found_by_key(int file, int slot, const LiveRecord& record) {
    const void* search = record.key.data();
    int deleted = 0;
    std::memset(buffer_.data(), 0, capacity_);
    int status = isam_find_by_key(file, slot, 0, search, buffer_.data(), &deleted, engine_.instance());
    for (int step = 0; status == 0 && step < kEqualKeySteps; ++step) {
      // The content decides, not the position in the file: a live record with identical bytes
      // counts as found. Deleted records with the same key are stepped over.
      if (!deleted && hash_bytes(buffer_.data(), capacity_) == record.hash) return true;
      if (!same_key(record)) return false;
      std::memset(buffer_.data(), 0, capacity_);
      status = isam_next_by_key(file, slot, 0, buffer_.data(), &deleted, engine_.instance());
    }
    // Not finding the key and running out of keys are ordinary answers to a search, so they are
    // not recorded as engine failures.
    if (status < 0 && status != isam::kKeyNotFound && status != isam::kEndOfKeys) findings_.engine(status);
    return false;
  }

  // Tests what the key walk cannot: a key may be present and lead to the right record, and yet a
  // search may fail to arrive at it.
  void search_by_keys(int file, int slot) {
    for (const auto& record : live_) {
      if (found_by_key(file, slot, record)) {
        ++counts_.reachable;
      } else {
        findings_.damage(std::string(what()) + " record " + std::to_string(record.position) + " ('" +
                         printable(record.name) + "') is not found by its key in " + index_);
      }
    }
  }

  Kind kind_;
  std::string data_;
  std::string index_;
  uint32_t version_;
  size_t capacity_;
  ReadOnlyEngineSession& engine_;
  RecordFileCheck& counts_;
  Findings& findings_;
  // Sized from capacity_, which must stay declared above it, because members are initialised in
  // the order of their declaration.
  std::vector<unsigned char> buffer_;
  std::vector<uint64_t> hashes_;
  std::vector<bool> deleted_;
  std::unordered_map<uint64_t, long long> live_hashes_;
  std::unordered_map<uint64_t, long long> deleted_hashes_;
  std::vector<LiveRecord> live_;
  bool walked_whole_ = true;  // the walk in file order reached the end
};

Control read_control(const std::string& path, Findings& findings) {
  Control control;
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  // No finding is added here; the caller already reports a control file that is missing or cannot
  // be opened.
  if (stream == nullptr) return control;
  unsigned char bytes[kControlHeaderSize];
  const size_t got = std::fread(bytes, 1, sizeof bytes, stream);
  std::fclose(stream);
  // A short header leaves read false, so the set is then checked as the current version and its
  // numbers are not compared with a last number.
  if (got != sizeof bytes) {
    findings.damage("control file " + path + " holds " + std::to_string(got) + " bytes, fewer than its 36-byte header");
    return control;
  }
  control.read = true;
  // The first 8 bytes are 0.0 after a clean close and not while a process
  // that opened the set for update has changes in it: a finding about the
  // last session, not damage of the records.
  double mark = 0;
  // Copied rather than cast, because the byte array need not be aligned for a double.
  std::memcpy(&mark, bytes, sizeof mark);
  if (mark != 0.0) findings.note("control file " + path + ": the set was not closed cleanly");
  control.version = get32(bytes + 24);
  control.last_object_number = get32(bytes + 28);
  return control;
}

// Compares the two data files with each other and with the control header. An object dropped from
// live() for a fault is unknown here, so its slots are reported as well.
void check_numbers(const std::vector<LiveRecord>& objects, const std::vector<LiveRecord>& slots,
                   const Control& control, FileSetCheck& check, Findings& findings) {
  std::set<uint32_t> numbers;
  for (const auto& object : objects) {
    // The insertion must happen for every object, since the slot check below needs the full set.
    // With a last number of 7, objects numbered 3, 3 and 9 give two findings: the second 3 as
    // repeated and the 9 as too high. An object with both faults is counted once, as repeated.
    const bool repeated = !numbers.insert(object.number).second;
    const bool not_given = control.read && object.number > control.last_object_number;
    if (!repeated && !not_given) continue;
    ++check.duplicate_numbers;
    findings.damage("object record " + std::to_string(object.position) + " ('" + printable(object.name) +
                    "'): number " + std::to_string(object.number) +
                    (repeated ? " is used by another object too"
                              : " is above the last number given out (" + std::to_string(control.last_object_number) +
                                    ")"));
  }
  for (const auto& slot : slots) {
    if (numbers.count(slot.number) != 0) continue;
    ++check.orphan_slots;
    findings.damage("slot record " + std::to_string(slot.position) + " ('" + printable(slot.name) +
                    "') belongs to object number " + std::to_string(slot.number) + ", which is no live object");
  }
}

bool readable(const std::string& path) {
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) return false;
  std::fclose(stream);
  return true;
}

bool exists(const std::string& path) {
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream != nullptr) {
    std::fclose(stream);
    return true;
  }
  // Only ENOENT means missing. Another failure, such as denied permission, counts as present, so
  // the set is reported as unreadable instead of damaged.
  return errno != ENOENT;
}

}  // namespace

// Works from the outside in: the name, the five member files, the control header, then each data
// file with its index, and last the numbers across both. Kinds of failure that prevent a judgement
// return early as kUnreadable; damage is collected and the check goes on with whatever can still
// be read.
FileSetCheck check_file_set(const char* base_argument) {
  FileSetCheck check;
  Findings findings(check);
  if (base_argument == nullptr || base_argument[0] == '\0' || std::strlen(base_argument) >= kPathSize) {
    findings.unreadable("the name names no file set");
    return check;
  }
  const std::string base = base_argument;
  // Held until the function returns, so requests that take the same mutex wait meanwhile. As it is
  // recursive, a thread that already holds it can call this function.
  std::lock_guard<std::recursive_mutex> hold(request_mutex());

  // Indexed by member number, 1 to 5; element 0 is not used.
  bool present[6] = {};
  int count = 0;
  for (int n = 1; n <= 5; ++n) {
    const std::string member = member_path(base.c_str(), n);
    present[n] = exists(member);
    if (present[n]) ++count;
  }
  if (count == 0) {
    findings.unreadable("no member file of " + base + " (.d01 .. .d05) exists");
    return check;
  }
  for (int n = 1; n <= 5; ++n) {
    const std::string member = member_path(base.c_str(), n);
    if (!present[n]) {
      findings.damage("member file " + member + " is missing");
    } else if (!readable(member)) {
      findings.unreadable("member file " + member + " cannot be opened for reading: " + std::strerror(errno));
      present[n] = false;
    }
  }
  // Placed after the loop so that all five members are reported before giving up.
  if (check.verdict == CheckVerdict::kUnreadable) return check;

  Control control;
  if (present[5]) control = read_control(member_path(base.c_str(), 5), findings);
  uint32_t version = kCurrentVersion;
  if (control.read) {
    check.version = static_cast<int>(control.version);
    version = control.version;
    if (version == kVersion7839 || version == kVersion13909) {
      findings.note("version " + std::to_string(version) +
                    ": an older version, which the store upgrades in place when it opens the set");
    } else if (version != kCurrentVersion) {
      // check.version keeps the number found in the file, while the records are checked by the
      // layout of the current version.
      findings.damage("control file: unknown version " + std::to_string(version) +
                      " (the store opens 7840 and upgrades 7839 and 13909)");
      version = kCurrentVersion;
    }
  }

  // Declared before the two RecordFile objects, which keep a reference to it and so must be
  // destroyed first.
  ReadOnlyEngineSession engine;
  if (!engine.usable()) {
    findings.engine(engine.instance());
    findings.unreadable("no engine instance is free for the check (engine status " +
                        std::to_string(engine.instance()) + ")");
    return check;
  }
  RecordFile objects(Kind::kObject, base, version, engine, check.objects, findings);
  RecordFile slots(Kind::kSlot, base, version, engine, check.slots, findings);
  if (present[1]) objects.check(present[3]);
  if (present[2]) slots.check(present[4]);
  // Needs both data files: without the object file every slot would look like an orphan.
  if (present[1] && present[2]) check_numbers(objects.live(), slots.live(), control, check, findings);
  return check;
}

}  // namespace legacy
