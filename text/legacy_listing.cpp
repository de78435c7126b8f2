// The legacy store's object listing (command 17).
#include "text/legacy_listing.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/isam.h"
#include "legacy/file_set.h"
#include "legacy/legacy_status.h"
#include "legacy/object_operations.h"
#include "legacy/record_format.h"
#include "legacy/slot_operations.h"
#include "text/legacy_command_scope.h"
#include "tulvex32/services.h"

namespace legacy {

namespace {

constexpr std::string_view kObjectStart = "\n\nObject: ";
constexpr std::string_view kTypeStart = "\n        Type : ";
constexpr std::string_view kSlotStart = "\n        ";
constexpr std::string_view kSlotSeparator = " : ";
constexpr std::string_view kElementSeparator = ",\n                       ";  // 23 blanks

static_assert(kElementSeparator.size() == 2 + 23);

// Writes the listing into its stream; write errors show in ferror at the end.
class ListingWriter {
 public:
  ListingWriter(std::FILE* out, char* work) : out_(out), work_(work) {}

  void put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), out_); }

  // The elements of a list text, separated by SEP; with `quote_numbers` an
  // element that reads as a number is put between double quotes.
  void put_elements(std::string_view list, bool quote_numbers) {
    for (std::size_t start = 0;;) {
      const std::size_t end = list.find('\n', start);
      const std::string_view element = list.substr(start, end == std::string_view::npos ? list.npos : end - start);
      if (start != 0) put(kElementSeparator);
      if (quote_numbers && reads_as_number(element)) {
        put("\"");
        put(element);
        put("\"");
      } else {
        put(element);
      }
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }

  void put_number(double number) {
    const int length = ft_format_number(work_, kTextSize, "%f", number);
    if (length > 0) put(std::string_view(work_, static_cast<std::size_t>(length)));
  }

 private:
  bool reads_as_number(std::string_view element) {
    if (element.empty() || element.size() >= kTextSize) return false;
    std::memcpy(work_, element.data(), element.size());
    work_[element.size()] = '\0';
    double number = 0.0;
    return convert_todouble(work_, &number) == 0;
  }

  std::FILE* out_;
  char* work_;  // the 6144-byte work text
};

unsigned char* object_buffer(obj_request& r) { return static_cast<unsigned char*>(r.object_record); }
unsigned char* slot_buffer(obj_request& r) { return static_cast<unsigned char*>(r.slot_record); }

void write_slot(obj_request& r, ListingWriter& out) {
  const SlotHeader header = read_slot_header(slot_buffer(r));
  out.put(kSlotStart);
  out.put(slot_record_name(slot_buffer(r)));
  out.put(kSlotSeparator);
  if (header.kind == 'c' || header.kind == 'x')
    out.put_elements(slot_record_value(slot_buffer(r)), true);
  else
    out.put_number(header.number);
}

// Walks the live slot records of `owner` in key order, calling `visit` for
// each until it returns true. 0, or kWalkFailed when the engine fails.
template <typename Visit>
uint32_t walk_slots(obj_request& r, uint32_t owner, Visit visit) {
  obj_file_set& set = *r.file_set;
  int deleted = 0;
  int status = find_first_slot_record(r, owner, deleted);
  r.engine_status = status;
  if (status == isam::kKeyPartNotFound || status == isam::kNoRecordsForKey) return kOk;  // no slots
  while (status == 0) {
    const bool whole = slot_record_is_whole(slot_buffer(r), isam_record_length(set.slot_data, r.engine_instance));
    if (read_slot_header(slot_buffer(r)).owner != owner) return kOk;
    if (!deleted && !whole) return kWalkFailed;  // a damaged record is never listed as a slot
    if (!deleted && visit()) return kOk;
    status = isam_next_by_key(set.slot_data, set.slot_index, 0, r.slot_record, &deleted, r.engine_instance);
    r.engine_status = status;
  }
  return status == isam::kEndOfKeys ? kOk : kWalkFailed;
}

// The object in the object buffer, with its slots.
uint32_t write_object(obj_request& r, ListingWriter& out) {
  if (!seal_object_record(object_buffer(r), isam_record_length(r.file_set->object_data, r.engine_instance)))
    return kWalkFailed;
  const uint32_t owner = object_number(object_buffer(r));
  const uint16_t counter = object_slot_counter(object_buffer(r));
  out.put(kObjectStart);
  out.put(object_name(object_buffer(r)));
  if (const char* type = object_type_text(object_buffer(r)); *type != '\0') {
    out.put(kTypeStart);
    out.put_elements(type, false);
  }
  if (r.file_set->ordered_slots != 1) {
    return walk_slots(r, owner, [&] {
      write_slot(r, out);
      return false;
    });
  }
  for (int n = 1; n <= counter; ++n) {
    const uint32_t walked = walk_slots(r, owner, [&] {
      if (read_slot_header(slot_buffer(r)).slot_number != n) return false;
      write_slot(r, out);
      return true;
    });
    if (walked != kOk) return walked;
  }
  return kOk;
}

uint32_t write_all_objects(obj_request& r, ListingWriter& out) {
  obj_file_set& set = *r.file_set;
  int deleted = 0;
  int status = isam_first_by_key(set.object_data, set.object_index, 0, r.object_record, &deleted, r.engine_instance);
  r.engine_status = status;
  if (status == isam::kNoRecordsForKey) return kOk;  // a set without objects
  while (status == 0) {
    if (!deleted) {
      if (const uint32_t written = write_object(r, out); written != kOk) return written;
    }
    status = isam_next_by_key(set.object_data, set.object_index, 0, r.object_record, &deleted, r.engine_instance);
    r.engine_status = status;
  }
  return status == isam::kEndOfKeys ? kOk : kWalkFailed;
}

uint32_t write_selected_objects(obj_request& r, std::string_view selection, ListingWriter& out) {
  for (std::size_t start = 0;;) {
    const std::size_t end = selection.find('\n', start);
    const std::string_view name =
        selection.substr(start, end == std::string_view::npos ? selection.npos : end - start);
    if (obj_find_object(r, name) != kOk) return kObjectNotFound;
    if (const uint32_t written = write_object(r, out); written != kOk) return written;
    if (end == std::string_view::npos) return kOk;
    start = end + 1;
  }
}

// True when `path` is one of the set's member files: creating the listing
// there would destroy it.
bool is_member_file(const char* path, const char* base) {
  struct stat listing {};
  if (::stat(path, &listing) != 0) return false;
  for (int n = 1; n <= 5; ++n) {
    struct stat member {};
    if (::stat(member_path(base, n).c_str(), &member) == 0 && member.st_dev == listing.st_dev &&
        member.st_ino == listing.st_ino)
      return true;
  }
  return false;
}

}  // namespace

uint32_t write_listing(obj_request& r, const char* base) {
  begin_text_command(r);
  obj_file_set& set = *r.file_set;
  OpenFileSetScope file_set(r, base);
  if (const uint32_t opened = file_set.open(); opened != kOk) return opened;
  const char* listing_path = set.text_path;
  if (listing_path[0] == '\0' || is_member_file(listing_path, base)) return kListingNotCreated;
  std::FILE* listing = ftFcreate(listing_path);
  if (listing == nullptr) return kListingNotCreated;

  uint32_t result = kListingOutOfMemory;
  {
    WorkTextsScope work(r, false);
    if (work.taken()) {
      ListingWriter out(listing, r.scratch_value);
      // The selection is read in place: the block's slot_name stays as given.
      const std::string_view selection(r.slot_name, strnlen(r.slot_name, sizeof r.slot_name));
      result = selection.empty() ? write_all_objects(r, out) : write_selected_objects(r, selection, out);
    }
  }
  set.touched = 1;
  if (result != kOk) {
    ftFclose(listing);
    file_set.close();
    ftRemove(listing_path);
    return result;
  }
  const uint32_t closed_set = file_set.close();
  const bool written = std::ferror(listing) == 0;
  const bool closed = ftFclose(listing) == 0;
  if (!written || !closed) {
    ftRemove(listing_path);
    return kTextCloseFailed;
  }
  return closed_set;
}

}  // namespace legacy
