// Fuzz target: engine data files and index files.
//
// Input layout (little-endian; missing bytes read as zero):
//
//   offset  size  meaning
//   0       1     flags: 1 scramble the file's records and nodes, 2 shared
//                 mode, 4 add records without the duplicate test
//   1       1     key flags: bit k set gives key k a cursor
//   2       2     record capacity declared with isam_set_record_capacity
//                 and given to isam_recover_data_file;
//                 every record buffer is a heap buffer of exactly that size
//                 (0: none declared, buffers of the format's 65000 bytes)
//   4       4     D, length of the data file image
//   8       D     the data file
//   8 + D   ...   the index file
//
// The files are opened and walked in file order and by every key both ways;
// keys cut from the records walked are looked up whole and by part; then
// records are added, some deleted at the cursor, the file compacted, closed
// and recovered, and the recovered file walked again with its index.
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/isam.h"
#include "fuzz_harness.h"

namespace {

constexpr std::size_t kMostInput = 256 * 1024;
constexpr int kFormatRecordLimit = 65000;
constexpr int kMaxKeys = 8;
constexpr int kMaxSegments = 20;
constexpr std::size_t kDescriptorArea = 6;
constexpr std::size_t kDescriptorBytes = 132;
constexpr std::size_t kKeysLookedUp = 4;

constexpr unsigned kScramble = 1;
constexpr unsigned kShared = 2;
constexpr unsigned kNoDuplicateTest = 4;

constexpr const char* kDataPath = "d";
constexpr const char* kIndexPath = "i";

struct Segment {
  std::size_t length;
  std::size_t offset;
};

// The segments of key `key` as the index file image describes them; empty
// when the descriptor is not there or cannot be a key.
std::vector<Segment> key_segments(std::string_view image, int key) {
  const std::size_t at = kDescriptorArea + static_cast<std::size_t>(key) * kDescriptorBytes;
  if (image.size() < at + kDescriptorBytes) return {};
  const auto* d = reinterpret_cast<const unsigned char*>(image.data()) + at;
  const int count = static_cast<int16_t>(d[8] | d[9] << 8);
  if (count < 1 || count > kMaxSegments) return {};
  std::vector<Segment> segments;
  for (int s = 0; s < count; ++s) {
    const unsigned char* p = d + 12 + 6 * s;
    segments.push_back({static_cast<std::size_t>(p[2] | p[3] << 8), static_cast<std::size_t>(p[4] | p[5] << 8)});
  }
  return segments;
}

// The packed key value of a record, on the heap at exactly its size.
std::vector<unsigned char> key_value(const std::vector<Segment>& segments, const std::vector<unsigned char>& record) {
  std::vector<unsigned char> value;
  for (const Segment& segment : segments)
    for (std::size_t i = 0; i < segment.length; ++i) {
      const std::size_t at = segment.offset + i;
      value.push_back(at < record.size() ? record[at] : 0);
    }
  value.shrink_to_fit();
  return value;
}

std::int64_t file_size(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

// One engine instance for one input; every file still open is closed at the
// end so that the next input starts from nothing.
class Engine {
 public:
  Engine(unsigned flags, unsigned key_flags, int capacity) : flags_(flags), capacity_(capacity) {
    instance_ = isam_open_instance();
    isam_open_for_update = 1;
    if (instance_ >= 0 && (flags & kShared) != 0) isam_set_sharing('y', instance_);
    for (int k = 0; k < kMaxKeys; ++k) key_flags_[k] = (key_flags >> k & 1) != 0 ? 'y' : 'n';
    key_flags_[kMaxKeys] = '\0';
    const std::size_t buffer = capacity > 0 ? static_cast<std::size_t>(capacity) : kFormatRecordLimit;
    record_.reset(new unsigned char[buffer]());
    record_size_ = buffer;
  }
  ~Engine() {
    if (instance_ < 0) return;
    for (int file = 0; file < 200; ++file) isam_close_file(file, instance_);
    isam_release_work_area(instance_);
    isam_close_instance(instance_);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  bool ready() const { return instance_ >= 0; }

  // The data file and its index; false when the data file does not open.
  bool open() {
    isam_set_scramble(0, (flags_ & kScramble) != 0 ? 1 : 0);
    file_ = isam_open_data_file(kDataPath, instance_);
    if (file_ < 0) return false;
    isam_set_record_capacity(file_, capacity_, instance_);
    slot_ = isam_open_index(file_, kIndexPath, key_flags_, instance_);
    return true;
  }

  // Recovery of the closed data file, then its index again.
  bool recover() {
    // The declared capacity is the size of the record buffer (0: none
    // declared, and the buffer holds the format's largest record); recovery
    // makes it the file's record capacity.
    file_ = isam_recover_data_file(kDataPath, record_.get(), capacity_, instance_);
    if (file_ < 0) return false;
    slot_ = isam_open_index(file_, kIndexPath, key_flags_, instance_);
    return true;
  }

  void close() {
    if (file_ >= 0) isam_close_file(file_, instance_);
    file_ = -1;
    slot_ = -1;
  }

  void walk_file_order() {
    const std::int64_t bound = file_size(kDataPath) / 4 + 8;
    int deleted = 0;
    int status = isam_read_first(file_, record_.get(), &deleted, instance_);
    for (std::int64_t n = 0; status == 0 && n < bound; ++n)
      status = isam_read_next(file_, record_.get(), &deleted, instance_);
  }

  // Walks key `key` forward and backward, keeping copies of the first records
  // met. False when the index has no such key.
  bool walk_key(int key, std::vector<std::vector<unsigned char>>* records) {
    // Each key of a well-formed tree takes at least 9 bytes of the index file;
    // the bound also ends walks over damaged trees that lead back.
    const std::int64_t bound = file_size(kIndexPath) / 8 + 8;
    int deleted = 0;
    int status = isam_first_by_key(file_, slot_, key, record_.get(), &deleted, instance_);
    if (status == isam::kBadKeyNumber) return false;
    for (std::int64_t n = 0; status == 0 && n < bound; ++n) {
      if (records != nullptr && records->size() < kKeysLookedUp) records->emplace_back(record_.get(), record_.get() + record_size_);
      status = isam_next_by_key(file_, slot_, key, record_.get(), &deleted, instance_);
    }
    status = isam_last_by_key(file_, slot_, key, record_.get(), &deleted, instance_);
    for (std::int64_t n = 0; status == 0 && n < bound; ++n)
      status = isam_previous_by_key(file_, slot_, key, record_.get(), &deleted, instance_);
    return true;
  }

  void walk_and_find(std::string_view index_image, unsigned part_seed) {
    walk_file_order();
    if (slot_ < 0) return;
    for (int key = 0; key < kMaxKeys; ++key) {
      std::vector<std::vector<unsigned char>> records;
      if (!walk_key(key, &records)) break;
      const std::vector<Segment> segments = key_segments(index_image, key);
      if (segments.empty()) continue;
      int deleted = 0;
      for (std::size_t i = 0; i < records.size(); ++i) {
        std::vector<unsigned char> value = key_value(segments, records[i]);
        if (value.empty()) continue;
        isam_find_by_key(file_, slot_, key, value.data(), record_.get(), &deleted, instance_);
        const int parts = 1 + static_cast<int>((part_seed + i) % segments.size());
        const int part_length = 1 + static_cast<int>((part_seed >> 4) % (segments[parts - 1].length + 1));
        isam_find_by_key_part(file_, slot_, key, value.data(), parts, part_length, record_.get(), &deleted,
                              instance_);
      }
    }
  }

  // Adds records cut from `source`, deletes some at key cursors, compacts.
  void change(std::string_view source) {
    const char check = (flags_ & kNoDuplicateTest) != 0 ? 'y' : 'n';
    for (std::size_t i = 0; i < 3; ++i) {
      const std::size_t length = 1 + (source.size() + 7 * i) % record_size_;
      for (std::size_t b = 0; b < length; ++b)
        record_[b] = source.empty() ? static_cast<unsigned char>(i) : static_cast<unsigned char>(source[(b + i) % source.size()] + i);
      isam_add_record(file_, record_.get(), static_cast<int>(length), check, instance_);
    }
    if (slot_ >= 0) {
      for (int key = 0; key < kMaxKeys; ++key) {
        int deleted = 0;
        const int status = isam_first_by_key(file_, slot_, key, record_.get(), &deleted, instance_);
        if (status == isam::kBadKeyNumber) break;
        if (status != 0) continue;
        isam_delete_current(file_, slot_, key, instance_);
        if (isam_next_by_key(file_, slot_, key, record_.get(), &deleted, instance_) == 0)
          isam_delete_current(file_, slot_, key, instance_);
      }
    }
    int removed = 0;
    isam_compact_data_file(file_, record_.get(), &removed, instance_);
  }

 private:
  unsigned flags_;
  int capacity_;
  int instance_ = -1;
  int file_ = -1;
  int slot_ = -1;
  char key_flags_[kMaxKeys + 1];
  std::unique_ptr<unsigned char[]> record_;
  std::size_t record_size_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMostInput) return 0;
  fuzzing::InputScope scope;
  fuzzing::Reader input(data, size);
  const unsigned flags = input.u8();
  const unsigned key_flags = input.u8();
  int capacity = input.u16();
  if (capacity > kFormatRecordLimit) capacity = kFormatRecordLimit;
  const std::string_view data_image = input.bytes(input.u32());
  const std::string_view index_image = input.rest();
  if (!fuzzing::write_file(kDataPath, data_image.data(), data_image.size()) ||
      !fuzzing::write_file(kIndexPath, index_image.data(), index_image.size()))
    return 0;

  Engine engine(flags, key_flags, capacity);
  if (!engine.ready()) return 0;
  if (engine.open()) {
    engine.walk_and_find(index_image, key_flags ^ flags);
    engine.change(data_image);
    engine.walk_and_find(index_image, key_flags);
    engine.close();
  }
  if (engine.recover()) {
    engine.walk_and_find(index_image, flags);
    engine.close();
  }
  return 0;
}
