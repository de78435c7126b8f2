#pragma once
/*
 * The object catalogue: the in-memory form of an object file, shared by the
 * container library (which loads, stores and owns it) and the current store
 * (which reads and changes it).
 *
 *   FTDOFileMap   object-file name -> FTObjectMap   (one per container file)
 *   FTObjectMap   object name      -> FTObject      (hash map, exact names)
 *   FTObject      owner, slots (FTSlotMap), type text
 *   FTSlotMap     slot name        -> FTSlot        (ordered, case-insensitive,
 *                                                    one array of entries)
 *   FTSlot        text, owner, kind, number, textWritten
 *
 * Names: object names compare exactly (`eqcsstr`) and hash without regard to
 * case (`hashfn`); slot names and object-file names compare without regard to
 * ASCII letter case (`ltstr`: letters are lowered, then bytes compared, so
 * '_' sorts before every letter).
 *
 * Ownership: a catalogue owns a copy of each key (strdup, released with free)
 * and the value it points to; an entry may hold a null value. The pieces of
 * a loaded object file (objects, slot catalogues, slots, keys, types, texts)
 * lie instead in its catalogue's arena (platform/tulvex32/catalogue_arena.h),
 * and go with it; `delete`, Remove and the setters tell the two apart, so
 * callers treat both alike. Slot names and types of a loaded file may share
 * one copy: they are never written in place. Optional parts
 * are absent until first set: a null type or text pointer, an empty kind or
 * number. An absent kind reads as 0, an absent number as the no-number value
 * 1e38.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tulvex32/export.h"

class FTZipFile;
class FTCatalogueArena;
class FTObject;
class FTSlot;
class FTDOFileMap;

// The number a slot without number reads as; stored numbers equal to it read
// as no number.
inline constexpr double kNoNumber = 1.0e38;

namespace tulvex32::detail {
inline unsigned char ascii_lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}
}  // namespace tulvex32::detail

// The name functions are inline: the catalogues call them on every lookup.
// (Their signatures stay as they are: hashfn not being noexcept is what
// makes the hash maps keep each key's hash, and so their order.)
//
// Case-insensitive ordering of zero-terminated names.
struct ltstr {
  bool operator()(const char* a, const char* b) const {
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y) {
      unsigned char p = tulvex32::detail::ascii_lower(*x), q = tulvex32::detail::ascii_lower(*y);
      if (p != q) return p < q;
      if (p == 0) return false;
    }
  }
};
// Exact equality of zero-terminated names.
struct eqcsstr {
  bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) == 0; }
};
// Case-insensitive equality, for object-file names.
struct eqcistr {
  bool operator()(const char* a, const char* b) const {
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y) {
      if (tulvex32::detail::ascii_lower(*x) != tulvex32::detail::ascii_lower(*y)) return false;
      if (*x == 0) return true;
    }
  }
};
// h = h * 65599 + tolower(c) over the name, modulo 2^64.
struct hashfn {
  std::size_t operator()(const char* name) const {
    std::uint64_t h = 0;
    for (const auto* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p)
      h = h * 65599u + tulvex32::detail::ascii_lower(*p);
    return static_cast<std::size_t>(h);
  }
};

// Entries (name, value) kept in one array in name order (`ltstr`): the
// storage of ordered catalogues. It offers the part of std::map's interface
// the catalogues use; iterators are pointers into the array, so an insertion
// or removal invalidates them (as it does not in a std::map).
template <class T>
class FTNameOrderedEntries {
 public:
  using key_type = const char*;
  using mapped_type = T*;
  using value_type = std::pair<const char*, T*>;
  using iterator = value_type*;
  using const_iterator = const value_type*;
  using size_type = std::size_t;
  using key_compare = ltstr;

  // The array is made from `memory` (the heap unless a loader gives an arena).
  explicit FTNameOrderedEntries(std::pmr::memory_resource* memory = std::pmr::new_delete_resource())
      : entries_(memory) {}

  iterator begin() { return entries_.data(); }
  iterator end() { return entries_.data() + entries_.size(); }
  const_iterator begin() const { return entries_.data(); }
  const_iterator end() const { return entries_.data() + entries_.size(); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  size_type size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  key_compare key_comp() const { return key_compare(); }

  // The first entry whose name does not sort before `name`.
  iterator lower_bound(const char* name) {
    return std::lower_bound(begin(), end(), name,
                            [](const value_type& entry, const char* n) { return ltstr()(entry.first, n); });
  }
  const_iterator lower_bound(const char* name) const {
    return std::lower_bound(begin(), end(), name,
                            [](const value_type& entry, const char* n) { return ltstr()(entry.first, n); });
  }
  // The entry whose name equals `name` in `ltstr`'s sense, or end().
  iterator find(const char* name) {
    iterator at = lower_bound(name);
    return at != end() && !ltstr()(name, at->first) ? at : end();
  }
  const_iterator find(const char* name) const {
    const_iterator at = lower_bound(name);
    return at != end() && !ltstr()(name, at->first) ? at : end();
  }
  size_type count(const char* name) const { return find(name) != end() ? 1 : 0; }
  // Enters (key, value) at its place in name order; `key` must not be there
  // yet. `hint` is where it is expected (end() for a name after every other).
  // May throw std::bad_alloc, leaving the entries as they were.
  iterator emplace_hint(const_iterator hint, const char* key, T* value) {
    const_iterator at = hint;
    const bool hint_fits = (at == begin() || ltstr()((at - 1)->first, key)) && (at == end() || ltstr()(key, at->first));
    if (!hint_fits) at = lower_bound(key);
    const auto offset = at - begin();
    // Room for a few entries at once: most catalogues hold several.
    if (entries_.capacity() == 0) entries_.reserve(kFirstRoom);
    auto placed = entries_.emplace(entries_.begin() + offset, key, value);
    return entries_.data() + (placed - entries_.begin());
  }
  // Enters (key, value) unless an entry of that name is there; the entry of
  // the name and whether it was entered, as std::map::emplace.
  std::pair<iterator, bool> emplace(const char* key, T* value) {
    iterator at = lower_bound(key);
    if (at != end() && !ltstr()(key, at->first)) return {at, false};
    return {emplace_hint(at, key, value), true};
  }
  iterator erase(const_iterator at) {
    auto next = entries_.erase(entries_.begin() + (at - begin()));
    return entries_.data() + (next - entries_.begin());
  }
  void clear() { entries_.clear(); }
  // Room for `n` entries, so that loaders that know the count make the array
  // once. May throw std::bad_alloc.
  void reserve(size_type n) { entries_.reserve(n); }

 private:
  static constexpr size_type kFirstRoom = 4;
  std::pmr::vector<value_type> entries_;
};

// Ordered catalogue of owned values under owned key copies.
template <class T, class P>
class FTCatalogue : public FTNameOrderedEntries<T> {
 public:
  using Base = FTNameOrderedEntries<T>;
  explicit FTCatalogue(P* owner, std::pmr::memory_resource* memory = std::pmr::new_delete_resource())
      : FTNameOrderedEntries<T>(memory), parent(owner) {}
  virtual ~FTCatalogue() = default;
  FTCatalogue(const FTCatalogue&) = delete;
  FTCatalogue& operator=(const FTCatalogue&) = delete;
  // A new copy of "FTCatalogue" (released with free), or null when out of memory.
  virtual char* ClassName() const;

  P* parent;
};

// Hashed catalogue of owned values under owned key copies.
template <class T, class P, class Eq = eqcsstr>
class FTCSHashCatalogue : public std::unordered_map<const char*, T*, hashfn, Eq> {
 public:
  using Base = std::unordered_map<const char*, T*, hashfn, Eq>;
  explicit FTCSHashCatalogue(P* owner) : parent(owner) {}
  virtual ~FTCSHashCatalogue() = default;
  FTCSHashCatalogue(const FTCSHashCatalogue&) = delete;
  FTCSHashCatalogue& operator=(const FTCSHashCatalogue&) = delete;
  virtual char* ClassName() const;

  P* parent;
};

class FTSlotMap;

// Where slots, slot catalogues and objects live: `new` takes the heap (or
// the place a loader gives); `delete` of one that a loader placed in an
// object file's arena only destroys it, its memory going with the arena.
class TULVEX32_API FTArenaPlaced {
 public:
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept;
  static void* operator new(std::size_t size, void* place) noexcept;
  static void operator delete(void* p) noexcept;
  static void operator delete(void* p, const std::nothrow_t& tag) noexcept;
  static void operator delete(void* p, void* place) noexcept;
};

class TULVEX32_API FTSlot : public FTArenaPlaced {
 public:
  explicit FTSlot(FTSlotMap* owner_map);
  ~FTSlot();
  FTSlot(const FTSlot&) = delete;
  FTSlot& operator=(const FTSlot&) = delete;

  char GetKind() const { return kind ? *kind : 0; }
  bool HasKind() const { return kind.has_value(); }
  void SetKind(char k) { kind = k; }
  void ClearKind() { kind.reset(); }
  const char* GetText() const { return text; }
  // Replaces the text, or with `append` adds it (after a line feed when the
  // slot had a text already, even an empty one). A null text changes nothing.
  // Returns false when out of memory (the slot is then unchanged).
  bool SetText(const char* value, bool append);
  // Sets the text to exactly `length` bytes of `value` (no NUL inside), for
  // loaders; textWritten is not changed.
  bool AssignText(const char* value, std::size_t length);
  double GetNumber() const { return number ? *number : kNoNumber; }
  bool HasNumber() const { return number.has_value(); }
  void SetNumber(double n) { number = n; }
  void ClearNumber() { number.reset(); }

  char* text = nullptr;          // absent until first written
  FTSlotMap* owner;
  std::optional<double> number;  // absent reads as 1e38
  std::optional<char> kind;      // absent reads as 0

 private:
  friend class FTObjectMap;
  friend void destroy_piece(FTSlot* slot);
  bool in_arena_ = false;       // the slot lies in its object file's arena
  bool text_in_arena_ = false;  // `text` lies there (and is not freed)

 public:
  std::int32_t textWritten = 0;  // set by every text write, never cleared
};

class TULVEX32_API FTSlotMap : public FTCatalogue<FTSlot, FTObject>, public FTArenaPlaced {
 public:
  explicit FTSlotMap(FTObject* owner_object);
  ~FTSlotMap() override;
  char* ClassName() const override;

  // Enters `slot` under a copy of `name`, destroying a slot already held under
  // that name (the first key copy is kept). Takes ownership of `slot` even
  // when it fails (out of memory), then returns false.
  bool Put(const char* name, FTSlot* slot);
  // Enters `slot` under a copy of `name` after every slot held, for loaders
  // that read slots in slot-name order. Takes ownership of `slot`; false
  // (slot destroyed) when `name` does not sort after the last name held or
  // when out of memory.
  bool Append(const char* name, FTSlot* slot);
  // Removes the entry at `it`, destroying its slot and key.
  void Remove(iterator it);
  // Position of the slot name last delivered by the slot walk; -1 when no walk
  // is in progress.
  std::int32_t cursor = -1;

  // The entry at `position` of the walk (end() when there is none): the
  // entries are one array, so every step of a walk takes constant time.
  iterator WalkPosition(std::int32_t position);
  // Kept for the walk's callers; the position alone finds the entry.
  void RememberWalk(iterator) {}

 private:
  friend class FTObjectMap;
  friend void destroy_piece(FTSlotMap* slots);
  // A catalogue of a loaded object file, in its arena, with its entry array
  // and the names of the slots loaded with it there too.
  FTSlotMap(FTObject* owner_object, FTCatalogueArena* arena);
  void free_key(const char* key) const;

  bool in_arena_ = false;  // beside `cursor`, where it takes no room
  FTCatalogueArena* arena_ = nullptr;
};

class FTObjectMap;

class TULVEX32_API FTObject : public FTArenaPlaced {
 public:
  explicit FTObject(FTObjectMap* owner_map);
  ~FTObject();
  FTObject(const FTObject&) = delete;
  FTObject& operator=(const FTObject&) = delete;

  // The slot catalogue, made empty when absent; null only when out of memory.
  FTSlotMap* GetSlotMap();
  const char* GetType() const { return type; }
  // Replaces the type text, or with `append` adds to its end with no separator.
  // An absent type is made empty first; a null text changes nothing. Returns
  // false when out of memory.
  bool SetType(const char* value, bool append);

  FTObjectMap* owner;
  FTSlotMap* slots = nullptr;
  char* type = nullptr;  // absent until first set

 private:
  friend class FTObjectMap;
  friend void destroy_piece(FTObject* object);
  struct WithoutSlotMap {};
  FTObject(FTObjectMap* owner_map, WithoutSlotMap) : owner(owner_map) {}
  bool in_arena_ = false;       // the object lies in its object file's arena
  bool type_in_arena_ = false;  // `type` lies there (and is not freed)
};

class TULVEX32_API FTObjectMap : public FTCSHashCatalogue<FTObject, FTDOFileMap> {
 public:
  explicit FTObjectMap(FTDOFileMap* file_map);
  ~FTObjectMap() override;
  char* ClassName() const override;

  // Enters `object` under a copy of `name`, destroying an object held under
  // that name. Takes ownership of `object`; false when out of memory.
  bool Put(const char* name, FTObject* object);
  void Remove(iterator it);
  // Destroys every object and key.
  void Clear();

  // For the container loader, which fills an empty catalogue: the pieces go
  // to the catalogue's arena (see platform/tulvex32/catalogue_arena.h). Each
  // throws std::bad_alloc when out of memory.
  //
  // A zero-terminated copy of `length` bytes of `text` in the arena. The
  // loader may give one copy to several slot names or types (they are never
  // written in place, and never freed alone).
  const char* LoadedText(const char* text, std::size_t length);
  // Enters `length` bytes of `name` (not present yet) with a new object
  // without slot catalogue, or with no object when `with_object` is false.
  FTObject* PutLoaded(const char* name, std::size_t length, bool with_object);
  // Sets the type to `type`, a LoadedText.
  void SetLoadedType(FTObject* object, const char* type);
  // Gives `object` an empty slot catalogue with room for `expected_slots`.
  FTSlotMap* MakeLoadedSlotMap(FTObject* object, std::size_t expected_slots);
  // Enters `name` (a LoadedText) after every slot of `slots`, a catalogue of
  // MakeLoadedSlotMap (the caller checked that it sorts after them), with a
  // new slot, or with no slot when `with_slot` is false.
  FTSlot* AppendLoaded(FTSlotMap* slots, const char* name, bool with_slot);
  void SetLoadedText(FTSlot* slot, const char* text, std::size_t length);

 private:
  FTCatalogueArena& arena();
  void free_key(const char* key) const;

  std::unique_ptr<FTCatalogueArena> arena_;
};

// The object files of one container: object-file name (any case) to catalogue.
class TULVEX32_API FTDOFileMap : public FTCSHashCatalogue<FTObjectMap, FTZipFile, eqcistr> {
 public:
  explicit FTDOFileMap(FTZipFile* zip);
  ~FTDOFileMap() override;
  char* ClassName() const override;

  // The catalogue of `name`, or null.
  FTObjectMap* Find(const char* name) const;
  // The catalogue of `name`, made empty when absent; null when out of memory.
  FTObjectMap* Make(const char* name);
  // Takes `name` out, destroying its catalogue; false when it was not there.
  bool Drop(const char* name);
  // Enters `objects` under `name`, replacing a catalogue of that name.
  bool Put(const char* name, FTObjectMap* objects);
};

#include <cstdlib>
#include <cstring>

template <class T, class P>
char* FTCatalogue<T, P>::ClassName() const {
  return strdup("FTCatalogue");
}

template <class T, class P, class Eq>
char* FTCSHashCatalogue<T, P, Eq>::ClassName() const {
  return strdup("FTCSHashCatalogue");
}
