#include "store/queries.h"

#include <cstring>
#include <iterator>
#include <string>
#include <unordered_set>
#include <vector>

#include "store/catalogue_access.h"
#include "store/error_codes.h"
#include "tulvex32/services.h"
#include "zqlista/zqlista.h"

namespace objstore::current {

namespace {

// Longest parent name taken from a type list by the reads and by the
// ancestor walk; longer elements are cut.
constexpr std::size_t kParentNameCapacity = 128;
constexpr std::size_t kAncestorNameCapacity = 256;

// Writes names separated by line feeds into `list`, stopping before the
// first name that does not fit whole.
template <class Names>
void write_name_list(const Names& names, char* list, std::size_t capacity) {
  if (list == nullptr || capacity == 0) return;
  std::size_t used = 0;
  for (const auto& entry : names) {
    const char* name = entry.first;
    std::size_t length = std::strlen(name);
    std::size_t need = length + (used > 0 ? 1 : 0);
    if (used + need + 1 > capacity) break;
    if (used > 0) list[used++] = '\n';
    std::memcpy(list + used, name, length);
    used += length;
  }
  list[used] = '\0';
}

// The elements of a type list (the whole text, not cut at 6143 bytes), each
// cut to `capacity` - 1 bytes, in list order.
std::vector<std::string> type_elements(const char* type, std::size_t capacity) {
  std::vector<std::string> elements;
  const char* p = type;
  while (p != nullptr && *p != '\0') {
    const char* rest = nullptr;
    std::size_t length = list_get_first_element_length(p, &rest, '\n');
    elements.emplace_back(p, length < capacity ? length : capacity - 1);
    p = rest;
  }
  return elements;
}

}  // namespace

bool list_object_names(const char* file, char* list, std::size_t capacity) {
  set_error(kNoError);
  FTObjectMap* objects = ftGetObjectMap(file);
  if (objects == nullptr || objects->empty()) {
    set_error(kObjectNotFound);
    return false;
  }
  write_name_list(*objects, list, capacity);
  return true;
}

bool list_slot_names(const char* file, const char* object, char* list, std::size_t capacity) {
  set_error(kNoError);
  FTSlotMap* slots = ftGetSlotMap(file, object);
  if (slots == nullptr) {
    set_error(kObjectNotFound);
    return false;
  }
  if (slots->empty()) {
    set_error(kSlotNotFound);
    return false;
  }
  write_name_list(*slots, list, capacity);
  return true;
}

bool collect_ancestor_types(const char* file, const char* object, char* list) {
  set_error(kNoError);
  FTObjectMap* objects = ftGetObjectMap(file);
  if (objects == nullptr) {
    set_error(kNoContainer);
    return false;
  }
  if (object == nullptr) {
    set_error(kObjectNotFound);
    return true;
  }
  // Depth first, in list order; an object is expanded once, which gives the
  // same list as expanding it again and ends cycles.
  std::vector<std::string> pending{object};
  std::unordered_set<std::string> expanded;
  while (!pending.empty()) {
    std::string name = std::move(pending.back());
    pending.pop_back();
    if (!expanded.insert(name).second) continue;
    bool entry = false;
    FTObject* o = find_object(objects, name.c_str(), &entry);
    if (!entry) {
      set_error(kObjectNotFound);
      continue;
    }
    if (o == nullptr || o->type == nullptr) continue;
    if (list != nullptr) list_append_without_duplicates(list, o->type, kValueCapacity);
    std::vector<std::string> parents = type_elements(o->type, kAncestorNameCapacity);
    for (auto it = parents.rbegin(); it != parents.rend(); ++it) pending.push_back(std::move(*it));
  }
  return true;
}

bool object_exists(const char* file, const char* object) {
  set_error(kNoError);
  bool entry = false;
  find_object(ftGetObjectMap(file), object, &entry);
  if (!entry) set_error(kObjectNotFound);
  return entry;
}

bool slot_exists(const char* file, const char* object, const char* slot) {
  set_error(kNoError);
  FTSlotMap* slots = ftGetSlotMap(file, object);
  if (slots == nullptr) {
    set_error(kObjectNotFound);
    return false;
  }
  if (slot == nullptr || slots->find(slot) == slots->end()) {
    set_error(kSlotNotFound);
    return false;
  }
  return true;
}

bool slot_has_value(const char* file, const char* object, const char* slot) {
  set_error(kNoError);
  FTSlotMap* slots = ftGetSlotMap(file, object);
  if (slots == nullptr) {
    set_error(kObjectNotFound);
    return false;
  }
  FTSlot* s = ftGetSlot(slots, slot);
  if (s == nullptr) {
    set_error(kSlotNotFound);
    return false;
  }
  if (!is_text_kind(s->GetKind())) return true;
  return s->text != nullptr && s->text[0] != '\0';
}

int count_slots(const char* file, const char* object) {
  set_error(kNoError);
  FTSlotMap* slots = ftGetSlotMap(file, object);
  if (slots == nullptr) {
    set_error(kObjectNotFound);
    return 0;
  }
  return static_cast<int>(slots->size());
}

namespace {

// The slot catalogue a walk runs over, made when absent; sets the codes of a
// missing object file or object.
FTSlotMap* walked_slots(const char* file, const char* object) {
  FTObjectMap* objects = ftGetObjectMap(file);
  if (objects == nullptr) {
    set_error(kNoContainer);
    return nullptr;
  }
  FTObject* o = find_object(objects, object);
  if (o == nullptr) {
    set_error(kObjectNotFound);
    return nullptr;
  }
  return o->GetSlotMap();
}

}  // namespace

bool first_slot_name(const char* file, const char* object, char* name) {
  set_error(kNoError);
  FTSlotMap* slots = walked_slots(file, object);
  if (slots == nullptr) return false;
  slots->cursor = 0;
  if (name == nullptr) {
    set_error(kSlotNotFound);
    return false;
  }
  if (slots->empty()) {
    slots->cursor = -1;
    set_error(kSlotNotFound);
    return false;
  }
  auto first = slots->begin();
  copy_out(name, kNameCapacity, first->first);
  slots->RememberWalk(first);
  return true;
}

bool next_slot_name(const char* file, const char* object, char* name) {
  set_error(kNoError);
  FTSlotMap* slots = walked_slots(file, object);
  if (slots == nullptr) return false;
  std::int32_t cursor = slots->cursor;
  if (name != nullptr && cursor != -1 && static_cast<std::size_t>(cursor) < slots->size()) {
    auto next = slots->WalkPosition(cursor + 1);
    if (next != slots->end()) {
      copy_out(name, kNameCapacity, next->first);
      slots->cursor = cursor + 1;
      slots->RememberWalk(next);
      return true;
    }
  }
  slots->cursor = -1;
  set_error(kSlotNotFound);
  return false;
}

namespace {

// The type text of `o` (null when the object is missing or its entry holds
// no object) into `text`; false with the error set when there is none.
bool copy_type_of(const FTObject* o, char* text) {
  if (o == nullptr) {
    set_error(kObjectNotFound);
    return false;
  }
  if (o->type == nullptr) {
    set_error(kSlotNotFound);
    return false;
  }
  copy_out(text, kValueCapacity, o->type);
  return true;
}

bool read_type_of(FTObjectMap* objects, const char* object, char* text) {
  return copy_type_of(find_object(objects, object), text);
}

// read_own_slot of an object already looked up: `o` is what find_object
// gave for it (null when it is missing or its entry holds no object).
bool read_slot_of(FTObject* o, const char* slot, const ValueOutputs& out, int form) {
  set_error(kNoError);
  if (slot == nullptr) {
    set_error(kSlotNotFound);
    return false;
  }
  if (is_type_slot(slot)) {
    if (!copy_type_of(o, out.text)) return false;
    copy_out(out.kind, 2, list_is(out.text) ? "x" : "c");
    return true;
  }
  FTSlotMap* slots = o != nullptr ? o->slots : nullptr;
  if (slots == nullptr) {
    set_error(kObjectNotFound);
    return false;
  }
  FTSlot* s = ftGetSlot(slots, slot);
  if (s == nullptr) {
    set_error(kSlotNotFound);
    return false;
  }
  const char kind = s->GetKind();
  const double number = s->GetNumber();
  switch (static_cast<ReadForm>(form)) {
    case ReadForm::kNumber:
      if (number != kNoNumber) *out.number = number;
      return number != kNoNumber && !is_text_kind(kind);
    case ReadForm::kText: {
      if (s->text == nullptr) {
        copy_out(out.text, kValueCapacity, "");
        return false;
      }
      copy_out(out.text, kValueCapacity, s->text);
      if (is_text_kind(kind)) return out.text[0] != '\0';
      // A number read as text: the slot keeps the text form from now on.
      char formatted[512];
      if (ft_format_number(formatted, sizeof formatted, "%4.0f", number) < 0) return false;
      if (!s->SetText(formatted, false)) return false;
      s->SetKind('c');
      copy_out(out.text, kValueCapacity, s->text);
      return true;
    }
    case ReadForm::kNumberAndText:
      *out.number = number != kNoNumber ? number : 0.0;
      if (is_text_kind(kind)) {
        if (s->text != nullptr) copy_out(out.text, kValueCapacity, s->text);
        return s->text != nullptr && s->text[0] != '\0';
      }
      if (s->text == nullptr) copy_out(out.text, kValueCapacity, "");
      return true;
    case ReadForm::kAll: {
      char kind_text[2] = {kind, '\0'};
      copy_out(out.kind, 2, kind_text);
      *out.number = number;
      copy_out(out.text, kValueCapacity, s->text);
      return true;
    }
  }
  return false;
}

// read_slot_directly, given the catalogue of the object file (null when it
// is missing).
bool read_own_slot(FTObjectMap* objects, const char* object, const char* slot, const ValueOutputs& out, int form) {
  if (slot == nullptr) return read_slot_of(nullptr, slot, out, form);
  return read_slot_of(find_object(objects, object), slot, out, form);
}

// The inherited read with a set and a stack on the heap; for the walks too
// wide or too deep for inherit_without_allocating.
bool inherit_through_any_parents(FTObjectMap* objects, const char* object, const char* slot,
                                 const ValueOutputs& out, int form) {
  std::unordered_set<std::string> searched{object};
  std::vector<std::string> pending;
  auto push_parents = [&](const char* name) {
    FTObject* o = find_object(objects, name);
    if (o == nullptr || o->type == nullptr) return;
    // The type list is read as a 6144-byte working list would hold it.
    std::string type(o->type, strnlen(o->type, kValueCapacity - 1));
    std::vector<std::string> parents = type_elements(type.c_str(), kParentNameCapacity);
    for (auto it = parents.rbegin(); it != parents.rend(); ++it) pending.push_back(std::move(*it));
  };
  push_parents(object);
  while (!pending.empty()) {
    std::string name = std::move(pending.back());
    pending.pop_back();
    if (!searched.insert(name).second) continue;
    if (read_own_slot(objects, name.c_str(), slot, out, form)) return true;
    push_parents(name.c_str());
  }
  return false;
}

// The parent names of a type list, in the part of it a 6144-byte working list
// holds, each cut to kParentNameCapacity - 1 bytes.
struct ParentName {
  const char* start;
  std::size_t length;
};

// Pushes the parents of `o` on `pending` (first parent on top); false when
// they do not fit.
template <std::size_t N>
bool push_parents(const FTObject* o, ParentName (&pending)[N], std::size_t& count) {
  if (o == nullptr || o->type == nullptr) return true;
  const char* begin = o->type;
  const char* end = begin + strnlen(begin, kValueCapacity - 1);
  std::size_t elements = 0;
  for (const char* p = begin; p < end; ++elements) {
    const void* separator = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    p = separator != nullptr ? static_cast<const char*>(separator) + 1 : end;
  }
  if (elements > N - count) return false;
  std::size_t at = count + elements;
  for (const char* p = begin; p < end;) {
    const void* separator = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    const char* stop = separator != nullptr ? static_cast<const char*>(separator) : end;
    std::size_t length = static_cast<std::size_t>(stop - p);
    pending[--at] = {p, length < kParentNameCapacity ? length : kParentNameCapacity - 1};
    p = separator != nullptr ? stop + 1 : end;
  }
  count += elements;
  return true;
}

enum class Inherited { kFound, kNotFound, kTooLarge };

// The inherited read on the stack: the same walk as
// inherit_through_any_parents, with the searched objects kept as entries
// (one name, one entry), up to fixed numbers of pending parents and searched
// objects. kTooLarge when a walk does not fit; it has then only made reads
// that failed, which the walk on the heap makes again in the same order.
Inherited inherit_without_allocating(FTObjectMap* objects, const FTObject* start, const char* slot,
                                     const ValueOutputs& out, int form) {
  ParentName pending[64];
  std::size_t pending_count = 0;
  const FTObject* searched[32];
  std::size_t searched_count = 0;
  bool entry = false;
  if (start == nullptr) return Inherited::kNotFound;  // no parents to follow
  searched[searched_count++] = start;
  if (!push_parents(start, pending, pending_count)) return Inherited::kTooLarge;
  char name[kParentNameCapacity];
  while (pending_count > 0) {
    const ParentName parent = pending[--pending_count];
    std::memcpy(name, parent.start, parent.length);
    name[parent.length] = '\0';
    FTObject* o = find_object(objects, name, &entry);
    // A name without an entry, or an entry without an object, has no slot
    // and no parents: reading it again changes nothing.
    if (entry && o != nullptr) {
      bool seen = false;
      for (std::size_t i = 0; i < searched_count && !seen; ++i) seen = searched[i] == o;
      if (seen) continue;
      if (searched_count == std::size(searched)) return Inherited::kTooLarge;
      searched[searched_count++] = o;
    }
    if (read_slot_of(o, slot, out, form)) return Inherited::kFound;
    if (entry && o != nullptr && !push_parents(o, pending, pending_count)) return Inherited::kTooLarge;
  }
  return Inherited::kNotFound;
}

}  // namespace

bool read_object_type(const char* file, const char* object, char* text) {
  set_error(kNoError);
  return read_type_of(ftGetObjectMap(file), object, text);
}

namespace {

// The catalogue a read of `slot` of `object` looks in: looked up (and its
// container loaded) only when the read gets that far, as a read of a missing
// slot name or, but for the type, of a missing object name does not.
FTObjectMap* catalogue_read(const char* file, const char* object, const char* slot) {
  if (slot == nullptr || (object == nullptr && !is_type_slot(slot))) return nullptr;
  return ftGetObjectMap(file);
}

}  // namespace

bool read_slot_directly(const char* file, const char* object, const char* slot, const ValueOutputs& out,
                        int form) {
  return read_own_slot(catalogue_read(file, object, slot), object, slot, out, form);
}

bool read_slot(const char* file, const char* object, const char* slot, const ValueOutputs& out,
               const char* mode, int form) {
  set_error(kNoError);
  FTObjectMap* objects = catalogue_read(file, object, slot);
  // The object is looked up once, for the direct read and the walk.
  FTObject* start = slot != nullptr ? find_object(objects, object) : nullptr;
  if (read_slot_of(start, slot, out, form)) {
    set_error(kNoError);
    return true;
  }
  if (!is_inherit_mode(mode) || object == nullptr) {
    set_error(kSlotNotFound);
    return false;
  }
  if (objects == nullptr) {
    objects = ftGetObjectMap(file);
    start = find_object(objects, object);
  }
  // Depth first through the parents, each object searched once.
  Inherited result = inherit_without_allocating(objects, start, slot, out, form);
  if (result == Inherited::kTooLarge)
    result = inherit_through_any_parents(objects, object, slot, out, form) ? Inherited::kFound : Inherited::kNotFound;
  set_error(result == Inherited::kFound ? kNoError : kSlotNotFound);
  return result == Inherited::kFound;
}

}  // namespace objstore::current
