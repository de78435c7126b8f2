// Copying an object's slots into an object of another file.
#include "legacy/object_copy.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "legacy/bound_files.h"
#include "legacy/cross_file_requests.h"
#include "legacy/dispatcher.h"
#include "legacy/export_support.h"
#include "legacy/value_getters.h"
#include "tulvex32/services.h"

namespace legacy {

namespace {

struct FreeDeleter {
  void operator()(char* buffer) const { std::free(buffer); }
};
using Buffer = std::unique_ptr<char, FreeDeleter>;

// The report is formatted first and handed over as data.
void report_copy_failure(const char* tag, uint32_t status) {
  char message[512];
  std::snprintf(message, sizeof message, "An error occurred in processing an object file %s-%u", tag,
                static_cast<unsigned>(status));
  m_printf("%s", message);
}

void create_target(obj_request& r, const char* file, const char* object) {
  ExportTimer timer("l_obj_create_object");
  r.command = 1;
  std::memcpy(r.object_name, object, std::strlen(object) + 1);
  r.slot_name[0] = '\0';
  obj_submit(file);
}

// When neither the source nor its bound files hold a value that is not
// empty, the slot keeps the source's own value, empty as it is: command 8 on
// the source alone.
bool read_own_value(obj_request& r, const char* file, const char* object, const char* slot) {
  r.command = 8;
  std::memcpy(r.object_name, object, std::strlen(object) + 1);
  if (!copy_field(r.slot_name, sizeof r.slot_name, slot)) return refuse(r, kSlotNotFound);
  r.number = 0;
  r.value_text[0] = '\0';
  return obj_submit(file) == 1;
}

}  // namespace

bool copy_object(const char* from_file, const char* from_object, const char* to_file, const char* to_object) {
  obj_request* r = request_block();
  if (r == nullptr) return false;
  r->inherit_mode = 2;
  // Null names stand for the block's object name as the caller left it. A
  // target name too long for its field names no object: the first add fails.
  char source_object[kObjectNameSize];
  char target_object[kObjectNameSize];
  if (!copy_field(source_object, sizeof source_object, from_object ? from_object : r->object_name))
    return refuse(*r, kObjectNotFound);
  const bool target_fits = copy_field(target_object, sizeof target_object, to_object ? to_object : r->object_name);
  const char* target = target_fits ? target_object : to_object;

  {
    ExportTimer timer("l_obj_exists");
    if (!object_exists_across_files(from_file, source_object)) return false;
  }
  char source_file[kPathSize];
  std::memcpy(source_file, cross_file_texts().found_in_file, sizeof source_file);

  if (target_fits) create_target(*r, to_file, target_object);  // an existing target is copied into

  Buffer slots(static_cast<char*>(std::calloc(kCopyBufferSize, 1)));
  Buffer slot(static_cast<char*>(std::calloc(kCopyBufferSize, 1)));
  if (!slots || !slot) return false;
  bool listed;
  {
    ExportTimer timer("l_obj_get_slots");
    listed = list_slots_across_files(source_file, source_object, slots.get(), kCopyBufferSize);
  }
  if (!listed) {
    // No slot list in any file tried (3, or 1 from a bound file without the
    // object): nothing to copy, the target is made.
    if (r->status == kSlotNotFound || r->status == kObjectNotFound) return true;
    report_copy_failure("LOBJ44", r->status);
    return false;
  }
  while (slots.get()[0] != '\0') {
    list_pop_first(slots.get(), slot.get(), kCopyBufferSize);
    bool got;
    {
      ExportTimer timer("l_obj_get_slot_value_quick");
      got = quick_get_slot_value(source_file, source_object, slot.get());
    }
    if (!got && !read_own_value(*r, source_file, source_object, slot.get())) {
      if (r->status == kSlotNotFound) continue;
      report_copy_failure("LOBJ466", r->status);
      return false;
    }
    bool added;
    {
      ExportTimer timer("l_obj_add_slot_value_quick");
      added = quick_add_slot_value(to_file, target, slot.get());
    }
    if (!added) {
      report_copy_failure("LOBJ46", r->status);
      return false;
    }
  }
  return true;
}

}  // namespace legacy
