// The object catalogue classes.
#include "tulvex32/catalogue.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string_view>
#include <unordered_map>

#include "platform/tulvex32/catalogue_arena.h"
#include "platform/tulvex32/registry.h"

namespace {

// Copies `length` bytes into a new zero-terminated text (malloc), or null.
char* copy_text(const char* text, std::size_t length) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

}  // namespace

// Destroys a catalogue piece: one in an arena is only destroyed, one on the
// heap is freed too (straight, without asking which arena holds it).
void destroy_piece(FTSlot* slot) {
  if (slot == nullptr) return;
  // Read before the destructor runs, since the members may not be read afterwards.
  const bool in_arena = slot->in_arena_;
  slot->~FTSlot();
  if (!in_arena) ::operator delete(slot);
}

void destroy_piece(FTSlotMap* slots) {
  if (slots == nullptr) return;
  const bool in_arena = slots->in_arena_;
  slots->~FTSlotMap();
  if (!in_arena) ::operator delete(slots);
}

void destroy_piece(FTObject* object) {
  if (object == nullptr) return;
  const bool in_arena = object->in_arena_;
  object->~FTObject();
  if (!in_arena) ::operator delete(object);
}

// An object map owns its arena instead of living in one, so a delete expression is enough; null is
// accepted.
void destroy_piece(FTObjectMap* objects) { delete objects; }

namespace {


// Puts `value` in place of the value held under `name`, or enters it under
// a new key copy (held in the entry itself); the map owns it either way.
template <class Map, class T>
bool put_hashed(Map& map, const char* name, T* value) {
  auto found = map.find(name);
  if (found == map.end()) {
    try {
      map.emplace_copy(name, value);
    } catch (const std::bad_alloc&) {
      destroy_piece(value);
      return false;
    }
    return true;
  }
  if (found->second != value) destroy_piece(found->second);
  found->second = value;
  return true;
}

}  // namespace

// The slot names shared by the slot catalogues of one object file.
struct FTSharedSlotNames {
  // Names up to this length, up to this many of them, are shared; the
  // others get a copy of their own. Shared names stay until the object file
  // is cleared or destroyed, so the bounds keep a process that keeps making
  // new names from growing without end.
  static constexpr std::size_t kLongest = 256;
  static constexpr std::size_t kMost = 4096;
  std::unordered_map<std::string_view, const char*> names;
};

namespace {

// Room behind an object: entries and slots for `room` slots.
constexpr std::size_t room_bytes(std::size_t room) {
  return room * (sizeof(FTSlotMap::value_type) + sizeof(FTSlot));
}

// The slots, and the bytes of their texts, that an object made with its
// entry gets room for in its block.
constexpr std::size_t kMadeObjectRoom = 8;
constexpr std::size_t kMadeObjectTextRoom = 128;
// Types up to this size (terminator included) lie beside the name.
constexpr std::size_t kShortType = 64;

constexpr std::size_t round_up(std::size_t n, std::size_t alignment) { return (n + alignment - 1) & ~(alignment - 1); }

}  // namespace

// ---- FTArenaPlaced -------------------------------------------------------

namespace {
// The piece whose destructor ran last on this thread, when it lies in a
// block and is not to be freed by the `delete` that follows.
thread_local const void* t_kept_piece = nullptr;
}  // namespace

void FTArenaPlaced::destroyed(const void* piece, bool in_block) noexcept { t_kept_piece = in_block ? piece : nullptr; }

void* FTArenaPlaced::operator new(std::size_t size) { return ::operator new(size); }
void* FTArenaPlaced::operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
void* FTArenaPlaced::operator new(std::size_t, void* place) noexcept { return place; }
void FTArenaPlaced::operator delete(void* p) noexcept {
  if (p != nullptr && p == t_kept_piece) {
    t_kept_piece = nullptr;
    return;
  }
  ::operator delete(p);
}
void FTArenaPlaced::operator delete(void* p, const std::nothrow_t&) noexcept {
  FTArenaPlaced::operator delete(p);
}
void FTArenaPlaced::operator delete(void*, void*) noexcept {}

// ---- FTSlot --------------------------------------------------------------

FTSlot::FTSlot(FTSlotMap* owner_map) : owner(owner_map), in_arena_(false), text_in_arena_(false) {}

FTSlot::~FTSlot() {
  if (!text_in_arena_) std::free(text);
  destroyed(this, in_arena_);
}


char* FTSlot::text_room(std::size_t size) const {
  if (!in_arena_ || owner == nullptr) return nullptr;
  FTObject* object = owner->parent;
  return object != nullptr ? object->take_text_room(this, size) : nullptr;
}

bool FTSlot::SetText(const char* value, bool append) {
  if (value == nullptr) return true;
  const std::size_t add = std::strlen(value);
  const std::size_t old = (append && text != nullptr) ? std::strlen(text) : 0;
  const std::size_t size = (append && text != nullptr) ? old + 1 + add + 1 : add + 1;
  char* result = text_room(size);
  const bool in_room = result != nullptr;
  if (!in_room) result = static_cast<char*>(std::malloc(size));
  if (result == nullptr) return false;
  if (append && text != nullptr) {
    std::memcpy(result, text, old);
    result[old] = '\n';
    std::memcpy(result + old + 1, value, add + 1);
  } else {
    std::memcpy(result, value, add + 1);
  }
  if (!text_in_arena_) std::free(text);
  text = result;
  text_in_arena_ = in_room;
  textWritten = 1;
  return true;
}

// Takes `length` bytes, so the source needs no terminator. Unlike SetText it leaves textWritten
// alone.
bool FTSlot::AssignText(const char* value, std::size_t length) {
  char* result = copy_text(value, length);
  if (result == nullptr) return false;
  if (!text_in_arena_) std::free(text);
  text = result;
  text_in_arena_ = false;
  return true;
}

// ---- FTSlotMap -----------------------------------------------------------

FTSlotMap::FTSlotMap(FTObject* owner_object) : FTCatalogue<FTSlot, FTObject>(owner_object) {}

FTSlotMap::~FTSlotMap() {
  FTCatalogueArena* names = names_arena();
  for (auto& [key, slot] : *this) {
    destroy_piece(slot);
    if (names == nullptr || !names->owns(key)) std::free(const_cast<char*>(key));
  }
  destroyed(this, in_arena_);
}

FTCatalogueArena* FTSlotMap::names_arena() const {
  FTObjectMap* objects = parent != nullptr ? parent->owner : nullptr;
  return objects != nullptr ? objects->arena_.get() : nullptr;
}

void FTSlotMap::free_key(const char* key) const {
  FTCatalogueArena* names = names_arena();
  if (names == nullptr || !names->owns(key)) std::free(const_cast<char*>(key));
}

const char* FTSlotMap::copy_key(const char* name) {
  FTObjectMap* objects = parent != nullptr ? parent->owner : nullptr;
  if (objects != nullptr) {
    if (const char* shared = objects->SharedSlotName(name)) return shared;
  }
  return strdup(name);
}

FTSlot* FTSlotMap::NewSlot() {
  FTObject* object = parent;
  if (object != nullptr && object->slots == this && static_cast<void*>(object->slot_map_) == this &&
      object->room_used_ < object->room_) {
    FTSlot* slot = new (object->slot_room() + object->room_used_) FTSlot(this);
    ++object->room_used_;
    slot->in_arena_ = true;
    return slot;
  }
  return new (std::nothrow) FTSlot(this);
}

bool FTSlotMap::insert_key_copy(iterator hint, const char* name, FTSlot* slot) {
  const char* key = copy_key(name);
  if (key == nullptr) {
    destroy_piece(slot);
    return false;
  }
  try {
    emplace_hint(hint, key, slot);
  } catch (const std::bad_alloc&) {
    free_key(key);
    destroy_piece(slot);
    return false;
  }
  return true;
}

char* FTSlotMap::ClassName() const { return strdup("FTSlotMap"); }

bool FTSlotMap::Put(const char* name, FTSlot* slot) {
  // put_value with the one search the entry array needs: the place found is
  // where a new entry goes.
  auto at = lower_bound(name);
  if (at == end() || key_comp()(name, at->first)) return insert_key_copy(at, name, slot);
  if (at->second != slot) destroy_piece(at->second);
  at->second = slot;
  return true;
}

bool FTSlotMap::Append(const char* name, FTSlot* slot) {
  if (!empty() && !key_comp()(std::prev(end())->first, name)) {
    destroy_piece(slot);
    return false;
  }
  return insert_key_copy(end(), name, slot);
}

void FTSlotMap::Remove(iterator it) {
  // Taken before erase, which invalidates `it`, and freed after the entry has gone.
  const char* key = it->first;
  destroy_piece(it->second);
  erase(it);
  free_key(key);
}

FTSlotMap::iterator FTSlotMap::WalkPosition(std::int32_t position) {
  // With 3 slots the positions 0 to 2 are valid; others give end(), so the result has to be
  // compared with end() before use.
  if (position < 0 || static_cast<std::size_t>(position) >= size()) return end();
  return begin() + position;
}

// ---- FTObject ------------------------------------------------------------

FTObject::FTObject(FTObjectMap* owner_map) : owner(owner_map) { make_slot_map_inside(0); }

FTObject::~FTObject() {
  destroy_piece(slots);
  if (!type_in_arena_) std::free(type);
  destroyed(this, in_arena_);
}

char* FTObject::take_text_room(const FTSlot* slot, std::size_t size) {
  // Only a slot of the room (which lives as long as the block) gets a text
  // there.
  if (size > text_room_left_ || static_cast<const void*>(slots) != slot_map_) return nullptr;
  FTSlot* first = slot_room();
  if (slot < first || slot >= first + room_) return nullptr;
  char* end = reinterpret_cast<char*>(first + room_) + kMadeObjectTextRoom;
  char* place = end - text_room_left_;
  text_room_left_ = static_cast<std::uint16_t>(text_room_left_ - size);
  return place;
}

FTSlotMap* FTObject::make_slot_map_inside(std::size_t room) {
  auto* inside = new (static_cast<void*>(slot_map_)) FTSlotMap(this);
  inside->in_arena_ = true;
  room_ = static_cast<std::uint16_t>(room);
  room_used_ = 0;
  if (room > 0) inside->use_room(entry_room(), room);
  slots = inside;
  return inside;
}

FTSlotMap* FTObject::GetSlotMap() {
  // Covers objects loaded without a slot map and constructors that ran out of memory; null comes
  // back if memory is still short.
  if (slots == nullptr) slots = new (std::nothrow) FTSlotMap(this);
  return slots;
}

bool FTObject::SetType(const char* value, bool append) {
  if (value == nullptr) return true;
  std::size_t add = std::strlen(value);
  // Appending joins without a separator, unlike SetText: "ab" and "cd" give "abcd". A length of 0
  // turns the steps below into a plain replacement.
  std::size_t old = (append && type != nullptr) ? std::strlen(type) : 0;
  char* result = static_cast<char*>(std::malloc(old + add + 1));
  if (result == nullptr) return false;
  if (old > 0) std::memcpy(result, type, old);
  std::memcpy(result + old, value, add + 1);
  if (!type_in_arena_) std::free(type);
  type = result;
  type_in_arena_ = false;
  return true;
}

// ---- FTObjectMap ---------------------------------------------------------

FTObjectMap::FTObjectMap(FTDOFileMap* file_map) : FTCSHashCatalogue<FTObject, FTDOFileMap>(file_map) {}

FTObjectMap::~FTObjectMap() { Clear(); }


char* FTObjectMap::ClassName() const { return strdup("FTObjectMap"); }

bool FTObjectMap::Put(const char* name, FTObject* object) { return put_hashed(*this, name, object); }

void FTObjectMap::Remove(iterator it) {
  destroy_piece(it->second);
  erase(it);
}

void FTObjectMap::Clear() {
  clear([](FTObject* object) { destroy_piece(object); });
  // Nothing is left in the arena.
  shared_names_.reset();
  arena_.reset();
}

const char* FTObjectMap::SharedSlotName(const char* name) {
  const std::size_t length = std::strlen(name);
  if (length > FTSharedSlotNames::kLongest) return nullptr;
  try {
    if (!shared_names_) shared_names_ = std::make_unique<FTSharedSlotNames>();
    auto& names = shared_names_->names;
    auto found = names.find(std::string_view(name, length));
    const char* shared;
    if (found != names.end()) {
      shared = found->second;
    } else {
      if (names.size() >= FTSharedSlotNames::kMost) return nullptr;
      shared = arena().copy_text(name, length);
      names.emplace(std::string_view(shared, length), shared);
    }
    return shared;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

FTCatalogueArena& FTObjectMap::arena() {
  if (!arena_) arena_ = std::make_unique<FTCatalogueArena>();
  return *arena_;
}

FTObject* FTObjectMap::MakeObject(const char* name, const char* type) {
  static_assert(alignof(FTObject) <= alignof(std::max_align_t) && sizeof(FTObject) % alignof(FTSlot) == 0 &&
                sizeof(FTSlotMap::value_type) % alignof(FTSlot) == 0);
  const std::size_t length = std::strlen(name);
  const std::size_t type_length = type != nullptr ? std::strlen(type) : 0;
  // The entry, its name and a short type (read together by inherited
  // reads), then the object and its room; a long type comes last.
  const std::size_t type_size = type != nullptr ? type_length + 1 : 0;
  const bool type_first = type_size <= kShortType;
  const std::size_t at_object = round_up(placed_size(length) + (type_first ? type_size : 0), alignof(FTObject));
  const std::size_t at_end = at_object + sizeof(FTObject) + room_bytes(kMadeObjectRoom) + kMadeObjectTextRoom;
  const std::size_t at_type = type_first ? placed_size(length) : at_end;
  const std::size_t size = at_end + (type_first ? 0 : type_size);
  void* block = ::operator new(size, std::nothrow);
  if (block == nullptr) return nullptr;
  iterator entry;
  try {
    entry = emplace_placed(block, name, length, nullptr, true);
  } catch (const std::bad_alloc&) {
    return nullptr;  // the block went with the entry that was not made
  }
  auto* object = new (static_cast<unsigned char*>(block) + at_object) FTObject(this, FTObject::WithoutSlotMap{});
  object->in_arena_ = true;
  object->make_slot_map_inside(kMadeObjectRoom);
  object->text_room_left_ = kMadeObjectTextRoom;
  if (type != nullptr) {
    char* copy = static_cast<char*>(block) + at_type;
    std::memcpy(copy, type, type_length + 1);
    object->type = copy;
    object->type_in_arena_ = true;
  }
  entry->second = object;
  return object;
}

FTObject* FTObjectMap::PutLoaded(const char* name, std::size_t length, bool with_object, std::size_t expected_slots) {
  FTCatalogueArena& memory = arena();
  // The entry, its name, the object, the room for its entries and slots and
  // then the slots' texts lie one after the other, so that a read finds
  // them close together.
  void* node = memory.take(placed_size(length), alignof(Node));
  FTObject* object = nullptr;
  if (with_object) {
    const std::size_t room = expected_slots <= UINT16_MAX ? expected_slots : 0;
    void* place = memory.take(sizeof(FTObject) + room_bytes(room), alignof(FTObject));
    object = new (place) FTObject(this, FTObject::WithoutSlotMap{});
    object->in_arena_ = true;
    object->room_ = static_cast<std::uint16_t>(room);
  }
  // Should the entry not be made, the pieces (which own nothing yet) stay
  // in the arena unused.
  emplace_placed(node, name, length, object);
  return object;
}

const char* FTObjectMap::LoadedText(const char* text, std::size_t length) { return arena().copy_text(text, length); }

// Stores `type` itself, not a copy, and marks it as not to be freed, so it must be a text from
// LoadedText of this map.
void FTObjectMap::SetLoadedType(FTObject* object, const char* type) {
  if (!object->type_in_arena_) std::free(object->type);
  object->type = const_cast<char*>(type);
  object->type_in_arena_ = true;
}

FTSlotMap* FTObjectMap::MakeLoadedSlotMap(FTObject* object, std::size_t expected_slots) {
  destroy_piece(object->slots);
  object->slots = nullptr;
  const std::size_t room = object->room_;
  FTSlotMap* slots = object->make_slot_map_inside(expected_slots <= room ? expected_slots : 0);
  if (expected_slots > room) {
    auto* entries = static_cast<FTSlotMap::value_type*>(
        arena().take(expected_slots * sizeof(FTSlotMap::value_type), alignof(FTSlotMap::value_type)));
    slots->use_room(entries, expected_slots);
  }
  return slots;
}

FTSlot* FTObjectMap::AppendLoaded(FTSlotMap* slots, const char* name, bool with_slot) {
  FTSlot* slot = nullptr;
  if (with_slot) {
    FTObject* object = slots->parent;
    void* place;
    if (object != nullptr && static_cast<void*>(object->slot_map_) == slots && object->room_used_ < object->room_) {
      place = object->slot_room() + object->room_used_++;
    } else {
      place = arena().take(sizeof(FTSlot), alignof(FTSlot));
    }
    slot = new (place) FTSlot(slots);
    slot->in_arena_ = true;
  }
  slots->emplace_hint(slots->end(), name, slot);
  return slot;
}

void FTObjectMap::SetLoadedText(FTSlot* slot, const char* text, std::size_t length) {
  char* copy = arena().copy_text(text, length);
  if (!slot->text_in_arena_) std::free(slot->text);
  slot->text = copy;
  slot->text_in_arena_ = true;
}

// ---- FTDOFileMap ---------------------------------------------------------

FTDOFileMap::FTDOFileMap(FTZipFile* zip) : FTCSHashCatalogue<FTObjectMap, FTZipFile, eqcistr>(zip) {
  tulvex32::note_object_files_changed();
}

FTDOFileMap::~FTDOFileMap() {
  tulvex32::note_object_files_changed();
  for (auto& entry : *this) delete entry.second;
}

char* FTDOFileMap::ClassName() const { return strdup("FTDOFileMap"); }

FTObjectMap* FTDOFileMap::Find(const char* name) const {
  auto found = find(name);
  return found != end() ? found->second : nullptr;
}

bool FTDOFileMap::Put(const char* name, FTObjectMap* objects) {
  tulvex32::note_object_files_changed();
  if (!put_hashed(*this, name, objects)) return false;
  if (objects != nullptr) objects->parent = this;
  return true;
}

FTObjectMap* FTDOFileMap::Make(const char* name) {
  // A name held with a null map looks absent here, and Put below then fills that entry.
  if (FTObjectMap* present = Find(name)) return present;
  auto* objects = new (std::nothrow) FTObjectMap(this);
  if (objects == nullptr || !Put(name, objects)) return nullptr;
  return objects;
}

bool FTDOFileMap::Drop(const char* name) {
  auto found = find(name);
  if (found == end()) return false;
  tulvex32::note_object_files_changed();
  delete found->second;
  erase(found);
  return true;
}
