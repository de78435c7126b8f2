#pragma once
/*
 * The object catalogue: the in-memory form of an object file, shared by the
 * container library (which loads, stores and owns it) and the current store
 * (which reads and changes it).
 *
 *   FTDOFileMap   object-file name -> FTObjectMap   (one per container file)
 *   FTObjectMap   object name      -> FTObject      (hash map, exact names)
 *   FTObject      owner, slots (FTSlotMap), type text
 *   FTSlotMap     slot name        -> FTSlot        (ordered, case-insensitive)
 *   FTSlot        text, owner, kind, number, textWritten
 *
 * Names: object names compare exactly (`eqcsstr`) and hash without regard to
 * case (`hashfn`); slot names and object-file names compare without regard to
 * ASCII letter case (`ltstr`: letters are lowered, then bytes compared, so
 * '_' sorts before every letter).
 *
 * Ownership: a catalogue owns a copy of each key (strdup, released with free)
 * and the value it points to; an entry may hold a null value. Optional parts
 * are absent until first set: a null type or text pointer, an empty kind or
 * number. An absent kind reads as 0, an absent number as the no-number value
 * 1e38.
 */
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>

#include "tulvex32/export.h"

class FTZipFile;
class FTObject;
class FTSlot;
class FTDOFileMap;

// The number a slot without number reads as; stored numbers equal to it read
// as no number.
inline constexpr double kNoNumber = 1.0e38;

// Case-insensitive ordering of zero-terminated names.
struct TULVEX32_API ltstr {
  bool operator()(const char* a, const char* b) const;
};
// Exact equality of zero-terminated names.
struct TULVEX32_API eqcsstr {
  bool operator()(const char* a, const char* b) const;
};
// Case-insensitive equality, for object-file names.
struct TULVEX32_API eqcistr {
  bool operator()(const char* a, const char* b) const;
};
// h = h * 65599 + tolower(c) over the name, modulo 2^64.
struct TULVEX32_API hashfn {
  std::size_t operator()(const char* name) const;
};

// Ordered catalogue of owned values under owned key copies.
template <class T, class P>
class FTCatalogue : public std::map<const char*, T*, ltstr> {
 public:
  using Base = std::map<const char*, T*, ltstr>;
  explicit FTCatalogue(P* owner) : parent(owner) {}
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

class TULVEX32_API FTSlot {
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
  std::optional<char> kind;      // absent reads as 0
  std::optional<double> number;  // absent reads as 1e38
  std::int32_t textWritten = 0;  // set by every text write, never cleared
};

class TULVEX32_API FTSlotMap : public FTCatalogue<FTSlot, FTObject> {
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

  // The walk's place: an iterator to the entry at `cursor`, valid while
  // `walk_generation_` equals `generation_` (every Put and Remove changes the
  // generation) and `cursor` still holds the position it was remembered at.
  // Lets a walk go on in constant time per step.
  iterator WalkPosition(std::int32_t position);
  void RememberWalk(iterator it) {
    walk_it_ = it;
    walk_generation_ = generation_;
    walk_cursor_ = cursor;
    walk_valid_ = true;
  }

 private:
  std::uint64_t generation_ = 0;
  std::uint64_t walk_generation_ = 0;
  std::int32_t walk_cursor_ = -1;
  bool walk_valid_ = false;
  iterator walk_it_{};
};

class FTObjectMap;

class TULVEX32_API FTObject {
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
