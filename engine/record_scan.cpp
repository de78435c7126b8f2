// The read of a data file's records in file order without index or engine
// instance.
#include "engine/record_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/block_io.h"
#include "engine/data_file.h"
#include "engine/scramble.h"
#include "engine/system_calls.h"

namespace isam {
namespace {

// Owns the descriptor for one scan, so that each return from scan_data_file closes it. A failed
// open is not reported here: handle() is then negative, and the caller tests it before use.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path) : handle_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ReadOnlyFile() {
    if (handle_ >= 0) ::close(handle_);
  }
  // A copy would hold the same descriptor number, and the second destructor would close it again.
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  int handle() const { return handle_; }

 private:
  int handle_;
};

// Reads the whole file; false with errno set when a read fails.
bool read_all(int handle, int64_t size, std::vector<unsigned char>& bytes) {
  bytes.resize(static_cast<size_t>(size));
  int64_t done = 0;
  while (done < size) {
    // Requests are capped at 1 MiB, so a file of 2.5 MiB takes at least three. A shorter count
    // than asked for only moves `done` less far.
    const size_t want = static_cast<size_t>(std::min<int64_t>(size - done, 1 << 20));
    const ssize_t got = sys_pread(handle, bytes.data() + done, want, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // A read of 0 bytes sets no errno, yet the caller turns errno into its message.
      if (got == 0) errno = EIO;  // the file shrank while it was read
      return false;
    }
    done += got;
  }
  return true;
}

// The file's bytes and where its last non-zero byte is, so that "only zero
// bytes from here on" is one comparison.
struct FileBytes {
  std::vector<unsigned char> bytes;
  // Stays -1 for empty or all-zero contents, which makes zero_from true from offset 0 on.
  int64_t last_nonzero = -1;
  void find_last_nonzero() {
    // The test comes before the decrement, so the unsigned index stops after 0 and an empty vector
    // skips the loop.
    for (size_t i = bytes.size(); i-- > 0;) {
      if (bytes[i] != 0) {
        last_nonzero = static_cast<int64_t>(i);
        return;
      }
    }
  }
  // With the last non-zero byte at 99, offset 99 gives false and offset 100 true.
  bool zero_from(int64_t offset) const { return offset > last_nonzero; }
};

std::string at(int64_t offset) { return "at offset " + std::to_string(offset); }

// The record data in the pieces the engine scrambles it in.
void unscramble_data(unsigned char* data, size_t length) {
  if (length <= static_cast<size_t>(kRecordPiece)) {
    isam_unscramble(data, length);
    return;
  }
  // Each piece is unscrambled from its own first byte. 32500 is 4062 blocks of 8 and 4 bytes over,
  // and those 4 take the tail XOR; a single call over longer data would treat them as part of a
  // block.
  isam_unscramble(data, static_cast<size_t>(kRecordPiece));
  isam_unscramble(data + kRecordPiece, length - static_cast<size_t>(kRecordPiece));
}

// Needs the final `records` and `end`. The record count is held against live and deleted records
// together. Disagreements are only listed; they leave `how` as the walk set it.
void compare_header(DataFileScan& scan) {
  long long deleted = 0;
  for (const auto& record : scan.records) deleted += record.deleted ? 1 : 0;
  const long long count = static_cast<long long>(scan.records.size());
  if (scan.header.record_count != count) {
    scan.header_disagreements.push_back("the header counts " + std::to_string(scan.header.record_count) +
                                        " records, the file holds " + std::to_string(count));
  }
  if (scan.header.deleted_count != deleted) {
    scan.header_disagreements.push_back("the header counts " + std::to_string(scan.header.deleted_count) +
                                        " deleted records, the file holds " + std::to_string(deleted));
  }
  if (scan.header.end_offset != scan.end) {
    scan.header_disagreements.push_back("the header puts the end of the records at offset " +
                                        std::to_string(scan.header.end_offset) + ", they end at offset " +
                                        std::to_string(scan.end));
  }
}

// One record at `offset`, or why there is none.
enum class Step { kRecord, kEnd, kZeroTail, kDamage };

// `why` is filled only for kDamage and `record` only for kRecord.
struct Decoded {
  Step step = Step::kEnd;
  std::string why;
  ScannedRecord record;
};

Decoded record_at(const FileBytes& file, int64_t offset, bool scrambled, int32_t fixed, bool with_bytes) {
  Decoded out;
  const std::vector<unsigned char>& bytes = file.bytes;
  const int64_t size = static_cast<int64_t>(bytes.size());
  const size_t here = static_cast<size_t>(offset);
  if (offset >= size) return out;
  // Tested on the stored bytes before any decoding, because zeros are no valid header:
  // unscrambled, three zero bytes become 17, 34, 51, and status 17 would count as damage.
  if (file.zero_from(offset)) {
    out.step = Step::kZeroTail;
    return out;
  }
  {
    // A record a killed writer left unfinished in a file grown ahead, and zeros.
    unsigned char head[kRecordHeaderBytes] = {0, 0, 0};
    // Near the end of the file only one or two bytes may be left; the rest of `head` then stays
    // zero.
    std::memcpy(head, bytes.data() + here, static_cast<size_t>(std::min<int64_t>(size - offset, kRecordHeaderBytes)));
    // The head goes in as stored, with the scramble flag beside it. A negative result, or a
    // non-zero byte behind the returned end, sends the record on to the ordinary checks.
    const int64_t zeros_from = unfinished_record_end(head, size - offset, scrambled ? 1 : 0);
    if (zeros_from >= 0 && file.zero_from(offset + zeros_from)) {
      out.step = Step::kZeroTail;
      return out;
    }
  }
  // Set ahead of the checks, so that each one below only has to say why before it returns.
  out.step = Step::kDamage;
  if (size - offset < kRecordHeaderBytes) {
    out.why = "a record header " + at(offset) + " is cut off by the end of the file";
    return out;
  }
  unsigned char header[kRecordHeaderBytes];
  std::memcpy(header, bytes.data() + here, sizeof header);
  // Works on a copy, since the resync search and the walk may decode the same file bytes more than
  // once.
  if (scrambled) isam_unscramble(header, sizeof header);
  const unsigned char status = header[0];
  const int length = get16(header + 1);
  if (status != kLiveMark && status != kDeletedMark) {
    out.why = "the bytes " + at(offset) + " are no record (status byte " + std::to_string(status) +
              " is neither live nor deleted)";
    return out;
  }
  // A `fixed` of -1 allows differing lengths within the range; a `fixed` of 80 refuses 79 as well
  // as 81.
  if (length < 1 || length > kMaxWriteLength || (fixed != -1 && length != fixed)) {
    out.why = "the record " + at(offset) + " claims a length of " + std::to_string(length) + " bytes";
    return out;
  }
  // In a file of 1000 bytes, a record at 900 with length 98 would end at 1001 and is refused: only
  // 97 bytes follow its header.
  if (offset + kRecordHeaderBytes + length > size) {
    out.why = "the record " + at(offset) + " claims " + std::to_string(length) + " bytes, but the file ends " +
              std::to_string(size - offset - kRecordHeaderBytes) + " bytes after its header";
    return out;
  }
  out.step = Step::kRecord;
  out.record.offset = offset;
  out.record.deleted = status == kDeletedMark;
  // Sized even when the data is not wanted, because callers step to the next record by
  // bytes.size().
  out.record.bytes.resize(static_cast<size_t>(length));
  if (with_bytes) {
    out.record.bytes.assign(bytes.begin() + static_cast<long>(here) + kRecordHeaderBytes,
                            bytes.begin() + static_cast<long>(here) + kRecordHeaderBytes + length);
    if (scrambled) unscramble_data(out.record.bytes.data(), out.record.bytes.size());
  }
  return out;
}

// Whether records can be read again from `offset`: whole records from there
// on, four of them or as many as run exactly to the end of the file or to
// unused space. (Four checks of a status byte and a length that fits seldom
// pass on bytes that are no records; each candidate costs at most four
// steps, so the search stays linear.)
bool records_resume_at(const FileBytes& file, int64_t offset, bool scrambled, int32_t fixed) {
  constexpr int kRecordsToTrust = 4;
  for (int found = 0; found < kRecordsToTrust; ++found) {
    const Decoded next = record_at(file, offset, scrambled, fixed, false);
    // Reaching the end counts only after at least one whole record; otherwise the zero tail itself
    // would pass as a place where records resume.
    if (next.step == Step::kEnd || next.step == Step::kZeroTail) return found > 0;
    if (next.step == Step::kDamage) return false;
    offset += kRecordHeaderBytes + static_cast<int64_t>(next.record.bytes.size());
  }
  return true;
}

}  // namespace

DataFileScan scan_data_file(const std::string& path, bool scrambled, bool resync) {
  DataFileScan scan;
  ReadOnlyFile file(path);
  struct stat info {};
  // After a failed open fstat is not tried, so errno still tells of the open. Early returns leave
  // `how` at kUnreadable.
  if (file.handle() < 0 || fstat(file.handle(), &info) != 0) {
    scan.stop = std::string("the file cannot be opened for reading: ") + std::strerror(errno);
    return scan;
  }
  scan.file_size = static_cast<int64_t>(info.st_size);
  FileBytes contents;
  std::vector<unsigned char>& bytes = contents.bytes;
  if (!read_all(file.handle(), scan.file_size, bytes)) {
    scan.stop = std::string("the file cannot be read: ") + std::strerror(errno);
    return scan;
  }
  // Must come before the signature and header are decoded from the buffer.
  if (scan.file_size < kFieldAreaOffset) {
    scan.stop = "the file holds " + std::to_string(scan.file_size) + " bytes, fewer than the 24 of its header";
    return scan;
  }
  if (signature_status(bytes.data()) != 0) {
    scan.stop = "the file does not start with the data file signature";
    return scan;
  }
  scan.header = decode_header(bytes.data() + kDataHeaderOffset);
  const int32_t fields = scan.header.field_area_length;
  if (fields < 0 || fields > kMaxFieldArea || fields % kFieldDefBytes != 0 ||
      kFieldAreaOffset + static_cast<int64_t>(fields) > scan.file_size) {
    scan.stop = "the header's field area length " + std::to_string(fields) + " is not one the file can hold";
    return scan;
  }
  const int32_t fixed = scan.header.record_length;
  if (fixed != -1 && (fixed < 1 || fixed > kMaxRecordLength)) {
    scan.stop = "the header's record length " + std::to_string(fixed) + " is not a record length";
    return scan;
  }

  // Must run before the first record_at: with last_nonzero still -1, any offset inside the file
  // would look like unused space and the scan would find no records.
  contents.find_last_nonzero();
  int64_t offset = first_record_offset(scan.header);
  scan.how = ScanEnd::kEndOfFile;
  bool after_gap = false;
  for (;;) {
    Decoded next = record_at(contents, offset, scrambled, fixed, true);
    if (next.step == Step::kEnd) break;
    if (next.step == Step::kZeroTail) {
      if (scan.how == ScanEnd::kEndOfFile) scan.how = ScanEnd::kUnusedTail;
      break;
    }
    if (next.step == Step::kDamage) {
      // Only the first damage sets `stop` and `end`; later gaps just add to gap_bytes.
      if (scan.how != ScanEnd::kDamage) {
        scan.how = ScanEnd::kDamage;
        scan.stop = next.why;
        scan.end = offset;
      }
      if (!resync) break;
      // Starting one byte on guarantees progress. Damage at 500 with records again from 520 adds
      // 20 to gap_bytes. If none resume, `from` reaches the file size, the whole rest counts as
      // gap, and the next step is kEnd.
      int64_t from = offset + 1;
      while (from < scan.file_size && !records_resume_at(contents, from, scrambled, fixed)) ++from;
      scan.gap_bytes += from - offset;
      offset = from;
      // Never reset, so all later records carry the mark, not just the first behind the gap.
      after_gap = true;
      continue;
    }
    next.record.after_gap = after_gap;
    // The length has to be read before the record is moved into the list below.
    offset += kRecordHeaderBytes + static_cast<int64_t>(next.record.bytes.size());
    scan.records.push_back(std::move(next.record));
  }
  // After damage `end` keeps the first bad offset, even if resync found records behind it.
  if (scan.how != ScanEnd::kDamage) scan.end = offset;
  compare_header(scan);
  return scan;
}

}  // namespace isam
