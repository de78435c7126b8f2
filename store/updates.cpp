#include "store/updates.h"

#include <new>

#include "store/catalogue_access.h"
#include "store/error_codes.h"
#include "zqlista/zqlista.h"

namespace objstore::current {

namespace {

// A text that begins with a line feed is plain text whatever list_is would say of it, so that test
// comes first. Null has to be caught before the first character is read.
char kind_of_text(const char* text) {
  if (text == nullptr || text[0] == '\n') return 'c';
  return list_is(text) ? 'x' : 'c';
}

bool is_empty(const char* text) { return text == nullptr || *text == '\0'; }

// The slot a value change works on: the store access makes it when missing.
// Sets the error number and returns null when there is none.
FTSlot* slot_for_change(SlotAccess access, const char* file, const char* object, const char* slot) {
  if (access == SlotAccess::kStore) {
    FTSlotMap* slots = ftCreateSlotMap(file, object);
    if (slots == nullptr) {
      set_error(kObjectNotFound);
      return nullptr;
    }
    // Checked after the object, so a missing object is the error reported when the slot name is
    // missing too.
    if (slot == nullptr) {
      set_error(kSlotNameMissing);
      return nullptr;
    }
    FTSlot* s = ftGetSlot(slots, slot);
    if (s == nullptr) {
      // The slot ftAddSlot enters (or finds) is the one the name now finds.
      s = ftAddSlot(slots, slot);
      if (s == nullptr) set_error(kSlotNotFound);
    }
    return s;
  }
  FTSlotMap* slots = ftGetSlotMap(file, object);
  if (slots == nullptr) {
    set_error(kObjectNotFound);
    return nullptr;
  }
  FTSlot* s = ftGetSlot(slots, slot);
  if (s == nullptr) set_error(kSlotNotFound);
  return s;
}

// Carries the access over to the type text. The error number is cleared in change_object_type, so
// the setters can return this result without clearing it first.
int change_type(SlotAccess access, const char* file, const char* object, const char* text) {
  return access == SlotAccess::kStore ? append_object_type(file, object, text)
                                      : replace_object_type(file, object, text);
}

int change_object_type(const char* file, const char* object, const char* text, bool append) {
  set_error(kNoError);
  FTObjectMap* objects = ftGetObjectMap(file);
  if (objects == nullptr) {
    set_error(kNoContainer);
    return 0;
  }
  bool entry = false;
  // Two answers come back: whether the name has an entry, and the object behind it. An entry may
  // hold a null object, and that case gets its own error number.
  FTObject* o = find_object(objects, object, &entry);
  if (!entry) {
    set_error(kObjectNotFound);
    return 0;
  }
  if (o == nullptr) {
    set_error(kEntryWithoutObject);
    return 0;
  }
  if (!o->SetType(text, append)) return 0;  // a null text changes nothing
  mark_changed(objects);
  return 1;
}

}  // namespace

int create_object(const char* file, const char* object, const char* type) {
  set_error(kNoError);
  FTObjectMap* objects = ftGetObjectMap(file);
  if (objects == nullptr) {
    set_error(kFileNotFound);
    return 0;
  }
  if (object == nullptr) {
    set_error(kObjectNotFound);
    return 0;
  }
  if (objects->find(object) != objects->end()) {
    set_error(kObjectPresent);
    return 1;
  }
  if (objects->MakeObject(object, is_empty(type) ? nullptr : type) == nullptr) return 0;
  mark_changed(objects);
  return 1;
}

int delete_object(const char* file, const char* object) {
  set_error(kNoError);
  FTObjectMap* objects = ftGetObjectMap(file);
  if (objects == nullptr) {
    set_error(kNoContainer);
    return 0;
  }
  // A null name counts as not found, and not found counts as done: the result is 1 with
  // kObjectNotFound set.
  auto found = object != nullptr ? objects->find(object) : objects->end();
  if (found == objects->end()) {
    set_error(kObjectNotFound);
    return 1;
  }
  // An entry with a null object stays in the map; the call returns 1 without marking a change.
  if (found->second != nullptr) {
    objects->Remove(found);
    mark_changed(objects);
  }
  return 1;
}

int append_object_type(const char* file, const char* object, const char* text) {
  return change_object_type(file, object, text, true);
}

int replace_object_type(const char* file, const char* object, const char* text) {
  return change_object_type(file, object, text, false);
}

int add_slot(const char* file, const char* object, const char* slot) {
  set_error(kNoError);
  if (slot == nullptr) {
    set_error(kSlotNameMissing);
    return 0;
  }
  // The text is empty rather than null, because a null text would make the type change return 0.
  if (is_type_slot(slot)) return append_object_type(file, object, "");
  FTSlotMap* slots = ftCreateSlotMap(file, object);
  if (slots == nullptr) {
    set_error(kObjectNotFound);
    return 0;
  }
  if (ftAddSlot(slots, slot) == nullptr) return 0;
  mark_changed(slots);
  return 1;
}

int add_empty_text_slot(const char* file, const char* object, const char* slot) {
  set_error(kNoError);
  FTSlotMap* slots = ftCreateSlotMap(file, object);
  if (slots == nullptr) {
    set_error(kObjectNotFound);
    return 0;
  }
  if (slot == nullptr) {
    set_error(kSlotNameMissing);
    return 0;
  }
  // Unlike add_slot, this refuses a name that is already in the map, so an existing value is not
  // replaced by the empty text.
  if (slots->find(slot) != slots->end()) {
    set_error(kSlotPresent);
    return 0;
  }
  ftAddSlot(slots, slot);
  FTSlot* s = ftGetSlot(slots, slot);
  if (s == nullptr) {
    set_error(kSlotNotFound);
    return 0;
  }
  s->SetKind('c');
  if (!s->SetText("", false)) return 0;
  mark_changed(slots);
  return 1;
}

int delete_slot(const char* file, const char* object, const char* slot) {
  set_error(kNoError);
  FTSlotMap* slots = ftGetSlotMap(file, object);
  if (slots == nullptr) {
    set_error(kObjectNotFound);
    return 0;
  }
  auto found = slot != nullptr ? slots->find(slot) : slots->end();
  // As with objects, a slot that is already gone gives 1 with an error number and leaves the map
  // unmarked.
  if (found == slots->end()) {
    set_error(kSlotNotFound);
    return 1;
  }
  if (found->second != nullptr) {
    slots->Remove(found);
    mark_changed(slots);
  }
  return 1;
}

int clear_slot_value(const char* file, const char* object, const char* slot) {
  set_error(kNoError);
  FTSlotMap* slots = ftGetSlotMap(file, object);
  if (slots == nullptr) {
    set_error(kObjectNotFound);
    return 0;
  }
  FTSlot* s = ftGetSlot(slots, slot);
  if (s == nullptr) {
    set_error(kSlotNotFound);
    return 1;
  }
  // The text goes first: if it cannot be set, the slot keeps its kind.
  if (!s->SetText("", false)) return 0;
  s->SetKind('c');
  mark_changed(slots);
  return 1;
}

// The type slot gets no special treatment here, unlike in set_text: its name is looked up among
// the ordinary slots.
int set_number(SlotAccess access, const char* file, const char* object, const char* slot, double number) {
  set_error(kNoError);
  FTSlot* s = slot_for_change(access, file, object, slot);
  if (s == nullptr) return 0;
  s->SetKind('f');
  s->SetNumber(number);
  mark_changed(s->owner);
  return 1;
}

int set_text(SlotAccess access, const char* file, const char* object, const char* slot, const char* text) {
  if (is_type_slot(slot)) return change_type(access, file, object, text);
  set_error(kNoError);
  FTSlot* s = slot_for_change(access, file, object, slot);
  if (s == nullptr) return 0;
  if (!s->SetText(text, false)) return 0;
  // Set after the text, so that a failed SetText leaves the old kind in place.
  s->SetKind(kind_of_text(text));
  mark_changed(s->owner);
  return 1;
}

int set_list_text(SlotAccess access, const char* file, const char* object, const char* slot, const char* text) {
  if (is_type_slot(slot)) return change_type(access, file, object, text);
  set_error(kNoError);
  FTSlot* s = slot_for_change(access, file, object, slot);
  if (s == nullptr) return 0;
  if (!s->SetText(text, access == SlotAccess::kStore)) return 0;
  s->SetKind('x');
  mark_changed(s->owner);
  return 1;
}

int set_value_of_kind(SlotAccess access, const char* file, const char* object, const char* slot,
                      const char* text, const double* number, const char* kind) {
  // A null kind becomes the zero character, which matches none of the value branches below.
  const char k = kind != nullptr ? kind[0] : '\0';
  if (is_type_slot(slot) && is_text_kind(k)) return change_type(access, file, object, text);
  set_error(kNoError);
  FTSlot* s = slot_for_change(access, file, object, slot);
  if (s == nullptr) return 0;
  s->SetKind(k);
  if (k == 'f') {
    // A null number changes the kind alone, and the call still returns 1.
    if (number != nullptr) s->SetNumber(*number);
  } else if (k == 'x') {
    if (!s->SetText(text, access == SlotAccess::kStore)) return 0;
  } else if (k == 'c') {
    if (!s->SetText(text, false)) return 0;
  }
  mark_changed(s->owner);
  const bool known_kind = k == 'f' || is_text_kind(k);
  // An unknown kind has already been set and marked by now; only the result differs. With a null
  // or empty text the store access returns 1 for it, while the replace access returns 0.
  if (access == SlotAccess::kStore && k != 'f' && is_empty(text)) return 1;
  return known_kind ? 1 : 0;
}

}  // namespace objstore::current
