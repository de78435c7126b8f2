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

class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path) : handle_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ReadOnlyFile() {
    if (handle_ >= 0) ::close(handle_);
  }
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
    const size_t want = static_cast<size_t>(std::min<int64_t>(size - done, 1 << 20));
    const ssize_t got = sys_pread(handle, bytes.data() + done, want, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;  // the file shrank while it was read
      return false;
    }
    done += got;
  }
  return true;
}

bool zero_from(const std::vector<unsigned char>& bytes, size_t from) {
  return std::all_of(bytes.begin() + static_cast<long>(from), bytes.end(), [](unsigned char b) { return b == 0; });
}

std::string at(int64_t offset) { return "at offset " + std::to_string(offset); }

// The record data in the pieces the engine scrambles it in.
void unscramble_data(unsigned char* data, size_t length) {
  if (length <= static_cast<size_t>(kRecordPiece)) {
    isam_unscramble(data, length);
    return;
  }
  isam_unscramble(data, static_cast<size_t>(kRecordPiece));
  isam_unscramble(data + kRecordPiece, length - static_cast<size_t>(kRecordPiece));
}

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

}  // namespace

DataFileScan scan_data_file(const std::string& path, bool scrambled) {
  DataFileScan scan;
  ReadOnlyFile file(path);
  struct stat info {};
  if (file.handle() < 0 || fstat(file.handle(), &info) != 0) {
    scan.stop = std::string("the file cannot be opened for reading: ") + std::strerror(errno);
    return scan;
  }
  scan.file_size = static_cast<int64_t>(info.st_size);
  std::vector<unsigned char> bytes;
  if (!read_all(file.handle(), scan.file_size, bytes)) {
    scan.stop = std::string("the file cannot be read: ") + std::strerror(errno);
    return scan;
  }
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

  int64_t offset = first_record_offset(scan.header);
  scan.how = ScanEnd::kEndOfFile;
  while (offset < scan.file_size) {
    const size_t here = static_cast<size_t>(offset);
    if (zero_from(bytes, here)) {
      scan.how = ScanEnd::kUnusedTail;
      break;
    }
    if (scan.file_size - offset < kRecordHeaderBytes) {
      scan.how = ScanEnd::kDamage;
      scan.stop = "a record header " + at(offset) + " is cut off by the end of the file";
      break;
    }
    unsigned char header[kRecordHeaderBytes];
    std::memcpy(header, bytes.data() + here, sizeof header);
    if (scrambled) isam_unscramble(header, sizeof header);
    const unsigned char status = header[0];
    const int length = get16(header + 1);
    if (status != kLiveMark && status != kDeletedMark) {
      scan.how = ScanEnd::kDamage;
      scan.stop = "the bytes " + at(offset) + " are no record (status byte " + std::to_string(status) +
                  " is neither live nor deleted)";
      break;
    }
    if (length < 1 || length > kMaxWriteLength || (fixed != -1 && length != fixed)) {
      scan.how = ScanEnd::kDamage;
      scan.stop = "the record " + at(offset) + " claims a length of " + std::to_string(length) + " bytes";
      break;
    }
    if (offset + kRecordHeaderBytes + length > scan.file_size) {
      scan.how = ScanEnd::kDamage;
      scan.stop = "the record " + at(offset) + " claims " + std::to_string(length) + " bytes, but the file ends " +
                  std::to_string(scan.file_size - offset - kRecordHeaderBytes) + " bytes after its header";
      break;
    }
    ScannedRecord record;
    record.offset = offset;
    record.deleted = status == kDeletedMark;
    record.bytes.assign(bytes.begin() + static_cast<long>(here) + kRecordHeaderBytes,
                        bytes.begin() + static_cast<long>(here) + kRecordHeaderBytes + length);
    if (scrambled) unscramble_data(record.bytes.data(), record.bytes.size());
    scan.records.push_back(std::move(record));
    offset += kRecordHeaderBytes + length;
  }
  scan.end = offset;
  compare_header(scan);
  return scan;
}

}  // namespace isam
