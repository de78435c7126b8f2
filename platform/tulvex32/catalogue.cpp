// The object catalogue classes.
#include "tulvex32/catalogue.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

namespace {

inline unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// Copies `length` bytes into a new zero-terminated text (malloc), or null.
char* copy_text(const char* text, std::size_t length) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// Enters `value` under a new copy of `name` (near `hint`); the map then owns
// both. When out of memory `value` is destroyed and false returned.
template <class Map, class T>
bool insert_key_copy(Map& map, typename Map::iterator hint, const char* name, T* value) {
  char* key = strdup(name);
  if (key == nullptr) {
    delete value;
    return false;
  }
  try {
    map.emplace_hint(hint, key, value);
  } catch (const std::bad_alloc&) {
    std::free(key);
    delete value;
    return false;
  }
  return true;
}

// Puts `value` in place of the value held under `name`, or enters it under
// a new key copy; the map owns it either way.
template <class Map, class T>
bool put_value(Map& map, const char* name, T* value) {
  auto found = map.find(name);
  if (found == map.end()) return insert_key_copy(map, map.end(), name, value);
  if (found->second != value) delete found->second;
  found->second = value;
  return true;
}

}  // namespace

bool ltstr::operator()(const char* a, const char* b) const {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    unsigned char p = lower(*x), q = lower(*y);
    if (p != q) return p < q;
    if (p == 0) return false;
  }
}

bool eqcsstr::operator()(const char* a, const char* b) const { return std::strcmp(a, b) == 0; }

bool eqcistr::operator()(const char* a, const char* b) const {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    if (lower(*x) != lower(*y)) return false;
    if (*x == 0) return true;
  }
}

std::size_t hashfn::operator()(const char* name) const {
  std::uint64_t h = 0;
  for (const auto* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) h = h * 65599u + lower(*p);
  return static_cast<std::size_t>(h);
}

// ---- FTSlot --------------------------------------------------------------

FTSlot::FTSlot(FTSlotMap* owner_map) : owner(owner_map) {}

FTSlot::~FTSlot() { std::free(text); }

bool FTSlot::SetText(const char* value, bool append) {
  if (value == nullptr) return true;
  std::size_t add = std::strlen(value);
  char* result;
  if (append && text != nullptr) {
    std::size_t old = std::strlen(text);
    result = static_cast<char*>(std::malloc(old + 1 + add + 1));
    if (result == nullptr) return false;
    std::memcpy(result, text, old);
    result[old] = '\n';
    std::memcpy(result + old + 1, value, add + 1);
  } else {
    result = copy_text(value, add);
    if (result == nullptr) return false;
  }
  std::free(text);
  text = result;
  textWritten = 1;
  return true;
}

bool FTSlot::AssignText(const char* value, std::size_t length) {
  char* result = copy_text(value, length);
  if (result == nullptr) return false;
  std::free(text);
  text = result;
  return true;
}

// ---- FTSlotMap -----------------------------------------------------------

FTSlotMap::FTSlotMap(FTObject* owner_object) : FTCatalogue<FTSlot, FTObject>(owner_object) {}

FTSlotMap::~FTSlotMap() {
  for (auto& [key, slot] : *this) {
    delete slot;
    std::free(const_cast<char*>(key));
  }
}

char* FTSlotMap::ClassName() const { return strdup("FTSlotMap"); }

bool FTSlotMap::Put(const char* name, FTSlot* slot) {
  if (!put_value(*this, name, slot)) return false;
  ++generation_;
  return true;
}

bool FTSlotMap::Append(const char* name, FTSlot* slot) {
  if (!empty() && !key_comp()(std::prev(end())->first, name)) {
    delete slot;
    return false;
  }
  if (!insert_key_copy(*this, end(), name, slot)) return false;
  ++generation_;
  return true;
}

void FTSlotMap::Remove(iterator it) {
  char* key = const_cast<char*>(it->first);
  delete it->second;
  erase(it);
  std::free(key);
  ++generation_;
}

FTSlotMap::iterator FTSlotMap::WalkPosition(std::int32_t position) {
  if (position < 0 || static_cast<std::size_t>(position) >= size()) return end();
  if (walk_valid_ && walk_generation_ == generation_ && cursor >= 0 && cursor == walk_cursor_ &&
      walk_it_ != end()) {
    // The common case: one step on from the entry delivered last.
    if (position == cursor + 1) return std::next(walk_it_);
    if (position == cursor) return walk_it_;
  }
  return std::next(begin(), position);
}

// ---- FTObject ------------------------------------------------------------

FTObject::FTObject(FTObjectMap* owner_map) : owner(owner_map), slots(new (std::nothrow) FTSlotMap(this)) {}

FTObject::~FTObject() {
  delete slots;
  std::free(type);
}

FTSlotMap* FTObject::GetSlotMap() {
  if (slots == nullptr) slots = new (std::nothrow) FTSlotMap(this);
  return slots;
}

bool FTObject::SetType(const char* value, bool append) {
  if (value == nullptr) return true;
  std::size_t add = std::strlen(value);
  std::size_t old = (append && type != nullptr) ? std::strlen(type) : 0;
  char* result = static_cast<char*>(std::malloc(old + add + 1));
  if (result == nullptr) return false;
  if (old > 0) std::memcpy(result, type, old);
  std::memcpy(result + old, value, add + 1);
  std::free(type);
  type = result;
  return true;
}

// ---- FTObjectMap ---------------------------------------------------------

FTObjectMap::FTObjectMap(FTDOFileMap* file_map) : FTCSHashCatalogue<FTObject, FTDOFileMap>(file_map) {}

FTObjectMap::~FTObjectMap() { Clear(); }

char* FTObjectMap::ClassName() const { return strdup("FTObjectMap"); }

bool FTObjectMap::Put(const char* name, FTObject* object) { return put_value(*this, name, object); }

void FTObjectMap::Remove(iterator it) {
  char* key = const_cast<char*>(it->first);
  delete it->second;
  erase(it);
  std::free(key);
}

void FTObjectMap::Clear() {
  for (auto& [key, object] : *this) {
    delete object;
    std::free(const_cast<char*>(key));
  }
  clear();
}

// ---- FTDOFileMap ---------------------------------------------------------

FTDOFileMap::FTDOFileMap(FTZipFile* zip) : FTCSHashCatalogue<FTObjectMap, FTZipFile, eqcistr>(zip) {}

FTDOFileMap::~FTDOFileMap() {
  for (auto& [key, objects] : *this) {
    delete objects;
    std::free(const_cast<char*>(key));
  }
}

char* FTDOFileMap::ClassName() const { return strdup("FTDOFileMap"); }

FTObjectMap* FTDOFileMap::Find(const char* name) const {
  auto found = find(name);
  return found != end() ? found->second : nullptr;
}

bool FTDOFileMap::Put(const char* name, FTObjectMap* objects) {
  if (!put_value(*this, name, objects)) return false;
  if (objects != nullptr) objects->parent = this;
  return true;
}

FTObjectMap* FTDOFileMap::Make(const char* name) {
  if (FTObjectMap* present = Find(name)) return present;
  auto* objects = new (std::nothrow) FTObjectMap(this);
  if (objects == nullptr || !Put(name, objects)) return nullptr;
  return objects;
}

bool FTDOFileMap::Drop(const char* name) {
  auto found = find(name);
  if (found == end()) return false;
  char* key = const_cast<char*>(found->first);
  delete found->second;
  erase(found);
  std::free(key);
  return true;
}
