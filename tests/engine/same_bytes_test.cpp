// The bytes of engine files after every operation of fixed-seed runs, and what
// every operation returned, folded into one digest per run and compared with
// digests taken from the engine before it had a node cache, positioned
// transfers and binary node searches. Any change of what reaches the files,
// of when it reaches them, or of what the calls return changes the digest.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/instance.h"
#include "engine_fixture.h"

using enginetest::EngineTest;
using enginetest::key_def;

namespace {

// FNV-1a, 64 bits, over 8-byte words (and the last bytes one by one).
struct Digest {
  uint64_t value = 0xcbf29ce484222325ull;
  void add(const unsigned char* p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      value ^= word;
      value *= 0x100000001b3ull;
    }
    for (; i < n; ++i) {
      value ^= p[i];
      value *= 0x100000001b3ull;
    }
  }
  void add_int(int64_t v) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(static_cast<uint64_t>(v) >> (8 * i));
    add(bytes, 8);
  }
  // Up to `limit` bytes (all of them when negative).
  void add_file(const char* path, int64_t limit = -1) {
    if (!std::filesystem::exists(path)) {
      add_int(-1);
      return;
    }
    // Read in one piece: these files are read after every write.
    std::ifstream in(path, std::ios::binary);
    auto size = static_cast<int64_t>(std::filesystem::file_size(path));
    if (limit >= 0 && limit < size) size = limit;
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    add_int(static_cast<int64_t>(in.gcount()));
    add(bytes.data(), static_cast<size_t>(in.gcount()));
  }
};

// A small generator of its own, so that every library gives the same runs.
struct Lcg {
  uint64_t state;
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The state wraps modulo 2^64. Only its upper 31 bits are handed out, as the low bits of such
    // a generator repeat after short periods.
    return static_cast<uint32_t>(state >> 33);
  }
  // n must be above 0. The result lies in 0 to n - 1.
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

constexpr int kRecordBytes = 64;
constexpr int kLargeRecordBytes = 33000;  // two scrambled pieces

// Record layout: 0 text(12) 12 i32 16 u8 17 i16 20 float 24 double 32 text(10) 42 u32 46 u16.
void make_record(Lcg& rng, unsigned char* record, int length) {
  // Bytes that no field fills must be the same in each run, as they reach the files. The length
  // must be at least 48, where the fixed fields end.
  std::memset(record, 0, static_cast<size_t>(length));
  // Text of 1 to 12 letters: at 12 the field is full and has no zero byte after it. With only four
  // letters to draw from, many records share a beginning.
  int text = 1 + rng.below(12);
  for (int i = 0; i < text; ++i) record[i] = static_cast<unsigned char>('a' + rng.below(4));
  int32_t number = static_cast<int32_t>(rng.below(2000)) - 1000;
  std::memcpy(record + 12, &number, 4);
  record[16] = static_cast<unsigned char>(rng.below(5));
  int16_t small = static_cast<int16_t>(rng.below(300) - 150);
  std::memcpy(record + 17, &small, 2);
  // Values 0.0004 apart: many of them equal within the comparison tolerance.
  float f = static_cast<float>(rng.below(400)) * 0.0004f;
  std::memcpy(record + 20, &f, 4);
  double d = static_cast<double>(rng.below(400)) * 0.0007 - 0.1;
  std::memcpy(record + 24, &d, 8);
  // At most nine letters, so the ten-byte field keeps at least one zero at its end.
  int folded = 1 + rng.below(9);
  for (int i = 0; i < folded; ++i) {
    // Case and letter are drawn in two statements because C++ leaves the order of two draws within
    // one sum open, and another order would give other records.
    bool upper = rng.below(2) != 0;
    int letter = rng.below(3);
    record[32 + i] = static_cast<unsigned char>((upper ? 'A' : 'a') + letter);
  }
  uint32_t word = rng.next() % 50;
  std::memcpy(record + 42, &word, 4);
  uint16_t half = static_cast<uint16_t>(rng.below(7));
  std::memcpy(record + 46, &half, 2);
  for (int i = 48; i < length; ++i) record[i] = static_cast<unsigned char>(rng.next());
}

struct Scenario {
  const char* name;
  uint32_t seed;
  bool scrambled;
  bool variable;        // records of any length, some of them large
  uint32_t orders[4];   // node orders of the four keys of the first index file
  uint64_t expected;
};

class SameBytes : public EngineTest {
 protected:
  Digest digest_;
  // Holds the largest record, 33000 bytes, and serves as the work buffer of compaction, recovery
  // and index building too.
  std::vector<unsigned char> buffer_ = std::vector<unsigned char>(65000);

  // An open data file grown ahead holds zeros after its end offset until it
  // is cut back: only the bytes up to its end count (-1: the whole file).
  int64_t open_data_end() const {
    const isam::Instance* inst = isam::instance_at(instance_);
    for (const isam::FileEntry& entry : inst->files)
      if ((entry.state == isam::kEntryClean || entry.state == isam::kEntryChanged) && entry.grown_ahead)
        return entry.header.end_offset;
    return -1;
  }

  void note(int status) {
    digest_.add_int(status);
    digest_.add_file("b.dat", open_data_end());
    digest_.add_file("b1.idx");
    digest_.add_file("b2.idx");
  }
  void note_read(int status, int deleted, int length) {
    digest_.add_int(deleted);
    if (status == 0 || status == isam::kEndOfKeys || status == isam::kBeginningOfKeys)
      digest_.add(buffer_.data(), static_cast<size_t>(length));
    // Reads write nothing: the files are taken after every write only.
    digest_.add_int(status);
  }

  int open_set(const Scenario& run) {
    int file = isam_open_data_file("b.dat", instance_);
    if (file < 0) return file;
    if (run.scrambled) isam_set_scramble(file, 1);
    // The index files are opened in a fixed order, as play() addresses them as slots 0 and 1. The
    // 'n' stands at the third key, the one play() creates with 'n'.
    int a = isam_open_index(file, "b1.idx", "yyny", instance_);
    int b = isam_open_index(file, "b2.idx", "yy", instance_);
    digest_.add_int(a);
    digest_.add_int(b);
    return file;
  }

  // Plays one scenario and returns its digest. The seed fixes the operations only together with
  // the engine's answers, since some draws are made only after a call succeeded. One draw more,
  // less or in another place changes the rest of the run.
  uint64_t play(const Scenario& run) {
    digest_ = Digest{};
    Lcg rng{run.seed};
    const int length = run.variable ? -1 : kRecordBytes;
    int file = isam_create_data_file("b.dat", length, 0, nullptr, instance_);
    if (run.scrambled) isam_set_scramble(file, 1);
    isam_key_def first[4] = {
        key_def({{'s', 12, 0}}, run.orders[0]),
        key_def({{'c', 0, 16}, {'i', 0, 12}}, run.orders[1]),
        key_def({{'f', 0, 20}}, run.orders[2], 'n'),
        key_def({{'d', 0, 24}, {'n', 10, 32}, {'h', 0, 17}}, run.orders[3]),
    };
    isam_key_def second[2] = {
        key_def({{'n', 10, 32}}, 3),
        key_def({{'L', 0, 42}, {'H', 0, 46}, {'s', 4, 0}}, 0),
    };
    note(isam_create_index(file, "b1.idx", 4, first, instance_));
    note(isam_create_index(file, "b2.idx", 2, second, instance_));
    std::vector<std::vector<unsigned char>> added;
    for (int step = 0; step < 500; ++step) {
      // Of 100 values, 55 add a record, 15 find one, 18 walk by key, 5 walk in file order, 4 close
      // and reopen, and 3 compact. Slot and key are drawn even for steps that don't use them.
      int what = rng.below(100);
      int slot = rng.below(2);
      int key = rng.below(slot == 0 ? 4 : 2);
      int deleted = -1;
      // Until a record has been accepted each step adds one, because the find below picks from
      // `added` and below(0) would divide by zero.
      if (what < 55 || added.empty()) {
        // Lengths run from 48 to 107, with about one record in 40 of the large size. None is
        // shorter than the 48 bytes that hold the key fields.
        int record_length = run.variable ? (rng.below(40) == 0 ? kLargeRecordBytes : 48 + rng.below(60)) : kRecordBytes;
        std::vector<unsigned char> record(static_cast<size_t>(record_length));
        make_record(rng, record.data(), record_length);
        // About one record in eight takes its first 48 bytes from an earlier one. All keys lie in
        // these bytes, so it repeats that record's value in each of them.
        if (!added.empty() && rng.below(8) == 0)
          std::memcpy(record.data(), added[rng.below(static_cast<int>(added.size()))].data(), 48);
        char check = rng.below(5) == 0 ? 'n' : 'y';
        int status = isam_add_record(file, record.data(), record_length, check, instance_);
        // Only accepted records are remembered. They stay here after a delete, so later finds also
        // ask for keys that may be gone.
        if (status == 0) added.push_back(record);
        note(status);
      } else if (what < 70) {
        const std::vector<unsigned char>& record = added[rng.below(static_cast<int>(added.size()))];
        unsigned char value[64];
        int packed = 0;
        const isam_key_def& def = slot == 0 ? first[key] : second[key];
        // Packs the key's segments side by side, in the order of the definition and not of the
        // record. For key 0 of slot 1 that is ten bytes from offset 32.
        for (int s = 0; s < def.segment_count; ++s) {
          std::memcpy(value + packed, record.data() + def.segment_offsets[s], def.segment_lengths[s]);
          packed += def.segment_lengths[s];
        }
        bool text = def.segment_types[0] == 's' || def.segment_types[0] == 'n';
        int status = rng.below(3) == 0
                         ? isam_find_by_key_part(file, slot, key, value, 1, text ? 2 : 0, buffer_.data(), &deleted,
                                                 instance_)
                         : isam_find_by_key(file, slot, key, value, buffer_.data(), &deleted, instance_);
        // With variable lengths only the first 48 bytes are sure to belong to the record found;
        // after them the buffer may hold remains of earlier reads.
        note_read(status, deleted, run.variable ? 48 : kRecordBytes);
        if (status == 0 && rng.below(2) == 0) note(isam_delete_current(file, slot, key, instance_));
      } else if (what < 88) {
        bool last = rng.below(2) == 0;
        int status = last ? isam_last_by_key(file, slot, key, buffer_.data(), &deleted, instance_)
                          : isam_first_by_key(file, slot, key, buffer_.data(), &deleted, instance_);
        note_read(status, deleted, 48);
        int steps = rng.below(40);
        // The walk goes on whatever the status is, so steps past either end, and back from there,
        // enter the digest too. Three steps in four go forward.
        for (int i = 0; i < steps; ++i) {
          bool forward = rng.below(4) != 0;
          status = forward ? isam_next_by_key(file, slot, key, buffer_.data(), &deleted, instance_)
                           : isam_previous_by_key(file, slot, key, buffer_.data(), &deleted, instance_);
          note_read(status, deleted, 48);
        }
        if (rng.below(6) == 0) note(isam_delete_current(file, slot, key, instance_));
      } else if (what < 93) {
        int status = isam_read_first(file, buffer_.data(), &deleted, instance_);
        note_read(status, deleted, 48);
        for (int i = rng.below(30); i > 0 && status == 0; --i) {
          status = isam_read_next(file, buffer_.data(), &deleted, instance_);
          note_read(status, deleted, 48);
          // Writes in the middle of a walk in file order.
          if (rng.below(8) == 0) {
            unsigned char record[kRecordBytes];
            make_record(rng, record, kRecordBytes);
            // The add has a status of its own: a refused add must not end the walk, whose loop
            // tests `status`.
            int added_status = isam_add_record(file, record, kRecordBytes, 'y', instance_);
            if (added_status == 0) added.emplace_back(record, record + kRecordBytes);
            note(added_status);
          } else if (rng.below(8) == 0) {
            int k = rng.below(4);
            int found = isam_first_by_key(file, 0, k, buffer_.data(), &deleted, instance_);
            note_read(found, deleted, 48);
            if (found == 0) note(isam_delete_current(file, 0, k, instance_));
          }
        }
      } else if (what < 97) {
        note(isam_close_file(file, instance_));
        file = open_set(run);
        note(file);
      } else {
        int removed = -1;
        // `removed` starts at -1, so a call that leaves the count unset shows in the digest.
        note(isam_compact_data_file(file, buffer_.data(), &removed, instance_));
        digest_.add_int(removed);
      }
    }
    // Recovery of the data file, and an index built anew over it.
    note(isam_close_file(file, instance_));
    // The second index file must go first, so that the build below starts without it. The first
    // one stays on disk, and note() goes on folding it in.
    std::filesystem::remove("b2.idx");
    file = isam_recover_data_file("b.dat", buffer_.data(), 0, instance_);
    note(file);
    isam_set_scramble(file, run.scrambled ? 1 : 0);
    note(isam_build_index(file, "b2.idx", 2, second, buffer_.data(), instance_));
    int deleted = -1;
    for (int key = 0; key < 2; ++key) {
      // Only the rebuilt index belongs to the recovered file now, so it is slot 0, although its
      // keys are those of `second`.
      int status = isam_first_by_key(file, 0, key, buffer_.data(), &deleted, instance_);
      while (status == 0) {
        note_read(status, deleted, 48);
        status = isam_next_by_key(file, 0, key, buffer_.data(), &deleted, instance_);
      }
      note(status);
    }
    note(isam_close_file(file, instance_));
    return digest_.value;
  }
};

const Scenario kRuns[] = {
    {"plain, default orders", 11, false, false, {0, 0, 0, 0}, 0xac031e0bddd57662ull},
    {"scrambled, default orders", 11, true, false, {0, 0, 0, 0}, 0x9635d9f3fe0cc482ull},
    {"plain, small orders", 23, false, false, {2, 3, 2, 5}, 0xf3faf4815648b130ull},
    {"scrambled, small orders", 23, true, false, {2, 3, 2, 5}, 0x784848db73be1f63ull},
    {"plain, any length", 37, false, true, {3, 2, 4, 0}, 0xf4cb24da985dbae8ull},
    {"scrambled, any length", 37, true, true, {3, 2, 4, 0}, 0x441fcb9e9605c8fbull},
};

}  // namespace

// The files are removed before each run, as play() creates them anew. A run that differs prints
// its digest in hex, and the remaining runs are still played.
TEST_F(SameBytes, FilesAndResultsMatchTheEngineWithoutCache) {
  for (const Scenario& run : kRuns) {
    std::filesystem::remove("b.dat");
    std::filesystem::remove("b1.idx");
    std::filesystem::remove("b2.idx");
    uint64_t value = play(run);
    EXPECT_EQ(value, run.expected) << run.name << ": 0x" << std::hex << value;
  }
}
