// The legacy store's object listing (command 17).
#include "text/legacy_listing.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/isam.h"
#include "legacy/file_set.h"
#include "legacy/legacy_status.h"
#include "legacy/object_operations.h"
#include "legacy/record_format.h"
#include "legacy/slot_operations.h"
#include "text/legacy_command_scope.h"
#include "text/legacy_listing_read_back.h"
#include "tulvex32/services.h"

namespace legacy {

namespace {

constexpr std::string_view kObjectStart = "\n\nObject: ";
constexpr std::string_view kTypeStart = "\n        Type : ";
constexpr std::string_view kSlotStart = "\n        ";
constexpr std::string_view kSlotSeparator = " : ";
constexpr std::string_view kElementSeparator = ",\n                       ";  // 23 blanks

// The line feed and comma plus the 23 blanks; a miscounted literal stops the build.
static_assert(kElementSeparator.size() == 2 + 23);

// The compact layout, for a line that the usual indentation would make too
// long to read back: no blanks around the colon, none before an element.
constexpr std::string_view kCompactTypeStart = "\nType:";
constexpr std::string_view kCompactSlotStart = "\n";
constexpr std::string_view kCompactSlotSeparator = ":";
constexpr std::string_view kCompactElementSeparator = ",\n";

// Slot numbers are signed 16-bit: an import numbers at most this many slots.
constexpr std::size_t kMaxImportedSlots = INT16_MAX;
// The length of the name part of the slot key.
constexpr std::size_t kSlotKeyName = 32;

unsigned char* object_buffer(obj_request& r) { return static_cast<unsigned char*>(r.object_record); }
unsigned char* slot_buffer(obj_request& r) { return static_cast<unsigned char*>(r.slot_record); }

struct ListedSlot {
  std::string name;
  char kind = 0;
  std::string text;  // kinds 'c' and 'x'
  double number = 0.0;
  int16_t slot_number = 0;
};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

// The slot key's name part, as the index compares it (without regard to
// letter case, the first 32 characters).
std::string key_name(const std::string& name) { return lowered(std::string_view(name).substr(0, kSlotKeyName)); }

bool reads_as_number(std::string_view element) {
  if (element.empty() || element.size() > kMaxText) return false;
  const std::string text(element);
  double number = 0.0;
  return convert_todouble(text.c_str(), &number) == 0;
}

std::vector<std::string_view> elements_of(std::string_view list) {
  std::vector<std::string_view> elements;
  for (std::size_t start = 0;;) {
    const std::size_t end = list.find('\n', start);
    elements.push_back(list.substr(start, end == std::string_view::npos ? list.npos : end - start));
    if (end == std::string_view::npos) return elements;
    start = end + 1;
  }
}

std::string number_text(double number) {
  std::string text(kTextSize, '\0');
  const int length = ft_format_number(text.data(), text.size(), "%f", number);
  text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return text;
}

// How one type or slot is written. The first layout is the listing's own;
// the others only serve a value that the first cannot bring back.
struct Layout {
  bool compact = false;
  // Slots: every element between double quotes (the store takes one pair
  // off each again), and a list text of one element led by an empty one
  // (which the store's join drops), so that it comes back as a list text.
  // Types: each element on a "Type" line of its own.
  bool escaped = false;
};
constexpr Layout kLayouts[] = {{false, false}, {false, true}, {true, false}, {true, true}};

std::string type_piece(std::string_view type, Layout layout) {
  const std::string_view start = layout.compact ? kCompactTypeStart : kTypeStart;
  const std::string_view separator = layout.compact ? kCompactElementSeparator : kElementSeparator;
  std::string piece;
  bool first = true;
  for (std::string_view element : elements_of(type)) {
    piece += layout.escaped || first ? start : separator;
    piece += element;
    first = false;
  }
  return piece;
}

std::string slot_piece(const ListedSlot& slot, Layout layout) {
  std::string piece(layout.compact ? kCompactSlotStart : kSlotStart);
  piece += slot.name;
  piece += layout.compact ? kCompactSlotSeparator : kSlotSeparator;
  if (slot.kind != 'c' && slot.kind != 'x') return piece + number_text(slot.number);
  const std::string_view separator = layout.compact ? kCompactElementSeparator : kElementSeparator;
  const std::vector<std::string_view> elements = elements_of(slot.text);
  if (layout.escaped && slot.kind == 'x' && elements.size() == 1) (piece += "\"\"") += separator;
  bool first = true;
  for (std::string_view element : elements) {
    if (!first) piece += separator;
    first = false;
    if (layout.escaped || reads_as_number(element))
      ((piece += '"') += element) += '"';
    else
      piece += element;
  }
  return piece;
}

// A name as a message shows it: control characters (a NUL among them) as
// \xNN, so that the message stays one line and whole.
std::string shown(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      ((out += "\\x") += kHex[byte >> 4]) += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

std::string shown_kind(char kind) {
  if (kind == 0) return "none";
  std::string shown(3, '\'');
  shown[1] = kind;
  return shown;
}

// Why the import would not give `slot` back from `lines`; empty when it would.
std::string slot_mismatch(const ListedSlot& slot, const std::vector<ImportedLine>& lines) {
  if (lines.size() != 1 || lines[0].kind != ImportedLine::Kind::slot)
    return "the import would not read it back as a slot";
  const ImportedLine& line = lines[0];
  if (line.name != slot.name) return "the import would read the name \"" + shown(line.name) + "\"";
  // A text of kind 'c' that holds line feeds comes back as a list text.
  const char kind = slot.kind == 'c' && slot.text.find('\n') != std::string::npos ? 'x' : slot.kind;
  if (line.value_kind != kind) return "the import would read it back as kind " + shown_kind(line.value_kind);
  if (kind != 'f' && line.text != slot.text) return "the import would read back another text";
  return {};
}

const std::string* const kNoSlot = nullptr;

// Writes one object at a time, each whole or not at all.
class ListingWriter {
 public:
  ListingWriter(std::FILE* out, const char* base) : out_(out), base_(base) {}

  uint32_t write_object(const std::string& name, const std::string& type, const std::vector<ListedSlot>& slots) {
    std::string text(kObjectStart);
    text += name;
    std::string reason;
    if (!read_back_listing_piece(text, lines_, reason)) return refuse(name, kNoSlot, reason);
    if (lines_.size() != 1 || lines_[0].kind != ImportedLine::Kind::object || lines_[0].name != name)
      return refuse(name, kNoSlot, "the import would not read its name back");
    if (!objects_.insert(name).second)
      return refuse(name, kNoSlot, "an object of that name is listed already, and the import would stop (error 10)");
    if (!type.empty()) {
      const std::string type_slot = "type";
      if (!append_type(type, text, reason)) return refuse(name, &type_slot, reason);
    }
    if (slots.size() > kMaxImportedSlots)
      return refuse(name, kNoSlot, "it has more slots than an import numbers (" + std::to_string(kMaxImportedSlots) + ")");
    std::set<std::string> names;
    for (const ListedSlot& slot : slots) {
      if (slot.kind != 'f' && slot.kind != 'c' && slot.kind != 'x')
        return refuse(name, &slot.name, "its kind " + shown_kind(slot.kind) + " is none that the import writes");
      if (!names.insert(lowered(slot.name)).second)
        return refuse(name, &slot.name,
                      "an earlier slot of the object has that name (letter case aside), and the import would stop "
                      "(error 8)");
      if (!append_slot(slot, text, reason)) return refuse(name, &slot.name, reason);
    }
    std::fwrite(text.data(), 1, text.size(), out_);
    return kOk;
  }

  uint32_t refuse(const std::string& object, const std::string* slot, const std::string& reason) {
    std::string message = "cannot list legacy file set " + std::string(base_) + " so that it reads back: object \"" +
                          shown(object) + "\"";
    if (slot != nullptr) message += ", slot \"" + shown(*slot) + "\"";
    message += ": " + reason;
    m_printf("%s", message.c_str());
    return kListingWouldNotReadBack;
  }

 private:
  bool append_type(const std::string& type, std::string& text, std::string& reason) {
    for (const Layout layout : kLayouts) {
      const std::string piece = type_piece(type, layout);
      if (!read_back_listing_piece(piece, lines_, reason)) continue;
      std::string read;
      bool types_only = true;
      for (const ImportedLine& line : lines_) {
        types_only = types_only && line.kind == ImportedLine::Kind::type;
        read = appended_type(read, line.text);
      }
      if (types_only && read == type) {
        text += piece;
        return true;
      }
      reason = "the import would read back another type text";
    }
    return false;
  }

  bool append_slot(const ListedSlot& slot, std::string& text, std::string& reason) {
    for (const Layout layout : kLayouts) {
      const std::string piece = slot_piece(slot, layout);
      if (!read_back_listing_piece(piece, lines_, reason)) continue;
      reason = slot_mismatch(slot, lines_);
      if (reason.empty()) {
        text += piece;
        return true;
      }
    }
    return false;
  }

  std::FILE* out_;
  const char* base_;
  std::vector<ImportedLine> lines_;
  std::set<std::string> objects_;  // names listed so far (the object key compares them exactly)
};

// Walks the live slot records of `owner` in key order, calling `visit` for
// each. 0, or kWalkFailed when the engine fails.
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
    if (!deleted) visit();
    status = isam_next_by_key(set.slot_data, set.slot_index, 0, r.slot_record, &deleted, r.engine_instance);
    r.engine_status = status;
  }
  return status == isam::kEndOfKeys ? kOk : kWalkFailed;
}

// Slots whose names share the key's name part stand in the index newest
// first; they are listed by name, so that the order does not flip at every
// round trip.
void order_by_name_within_keys(std::vector<ListedSlot>& slots) {
  for (std::size_t start = 0; start < slots.size();) {
    std::size_t end = start + 1;
    const std::string key = key_name(slots[start].name);
    while (end < slots.size() && key_name(slots[end].name) == key) ++end;
    std::stable_sort(slots.begin() + static_cast<std::ptrdiff_t>(start), slots.begin() + static_cast<std::ptrdiff_t>(end),
                     [](const ListedSlot& a, const ListedSlot& b) {
                       const std::string la = lowered(a.name), lb = lowered(b.name);
                       return la != lb ? la < lb : a.name < b.name;
                     });
    start = end;
  }
}

// The object in the object buffer, with its slots.
uint32_t write_object(obj_request& r, ListingWriter& out) {
  if (!seal_object_record(object_buffer(r), isam_record_length(r.file_set->object_data, r.engine_instance)))
    return kWalkFailed;
  const uint32_t owner = object_number(object_buffer(r));
  const uint16_t counter = object_slot_counter(object_buffer(r));
  const std::string name = object_name(object_buffer(r));
  const std::string type = object_type_text(object_buffer(r));
  std::vector<ListedSlot> slots;
  const uint32_t walked = walk_slots(r, owner, [&] {
    const SlotHeader header = read_slot_header(slot_buffer(r));
    ListedSlot& slot = slots.emplace_back();
    slot.name = slot_record_name(slot_buffer(r));
    slot.kind = header.kind;
    if (header.kind == 'c' || header.kind == 'x') slot.text = slot_record_value(slot_buffer(r));
    slot.number = header.number;
    slot.slot_number = header.slot_number;
  });
  if (walked != kOk) return walked;
  if (r.file_set->ordered_slots != 1) {
    order_by_name_within_keys(slots);
    return out.write_object(name, type, slots);
  }
  // By slot number, each number by the first record bearing it; a slot that
  // this order leaves out would be lost.
  std::vector<ListedSlot> numbered;
  std::vector<bool> taken(slots.size(), false);
  for (int n = 1; n <= counter; ++n) {
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (taken[i] || slots[i].slot_number != n) continue;
      taken[i] = true;
      numbered.push_back(slots[i]);
      break;
    }
  }
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!taken[i]) {
      return out.refuse(name, &slots[i].name,
                        "its slot number " + std::to_string(slots[i].slot_number) +
                            " is not one from 1 to the object's slot counter " + std::to_string(counter) +
                            " that no earlier slot bears, so the listing by slot number would leave it out");
    }
  }
  return out.write_object(name, type, numbered);
}

uint32_t write_all_objects(obj_request& r, ListingWriter& out) {
  obj_file_set& set = *r.file_set;
  int deleted = 0;
  int status = isam_first_by_key(set.object_data, set.object_index, 0, r.object_record, &deleted, r.engine_instance);
  r.engine_status = status;
  if (status == isam::kNoRecordsForKey) return kOk;  // a set without objects
  while (status == 0) {
    if (!deleted) {
      // The object is written out whole before the next read replaces the object buffer. The slot
      // walks use the slot index, so the position in the object index is kept.
      if (const uint32_t written = write_object(r, out); written != kOk) return written;
    }
    status = isam_next_by_key(set.object_data, set.object_index, 0, r.object_record, &deleted, r.engine_instance);
    r.engine_status = status;
  }
  return status == isam::kEndOfKeys ? kOk : kWalkFailed;
}

// Expects a non-empty selection, since an empty one would be looked up as an empty name. A name
// given twice is written twice.
uint32_t write_selected_objects(obj_request& r, std::string_view selection, ListingWriter& out) {
  for (std::size_t start = 0;;) {
    const std::size_t end = selection.find('\n', start);
    const std::string_view name =
        selection.substr(start, end == std::string_view::npos ? selection.npos : end - start);
    // Whatever status the search gives, the caller sees kObjectNotFound; objects already written
    // go when the caller removes the listing.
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
  // A listing path that does not exist yet ends here and passes as no member.
  if (::stat(path, &listing) != 0) return false;
  for (int n = 1; n <= 5; ++n) {
    struct stat member {};
    // Device and inode are compared rather than names, so a link or another spelling of the path
    // is recognised as well.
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
  try {
    ListingWriter out(listing, base);
    // The selection is read in place: the block's slot_name stays as given.
    const std::string_view selection(r.slot_name, strnlen(r.slot_name, sizeof r.slot_name));
    result = selection.empty() ? write_all_objects(r, out) : write_selected_objects(r, selection, out);
  } catch (const std::bad_alloc&) {
    result = kListingOutOfMemory;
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
