#pragma once
#if !defined(__cplusplus) || __cplusplus < 201703L
#error "tulvex32/catalogue.h needs C++17 or later (std::optional)"
#endif
/*
 * The object catalogue: the in-memory form of an object file, shared by the
 * container library (which loads, stores and owns it) and the current store
 * (which reads and changes it).
 *
 *   FTDOFileMap   object-file name -> FTObjectMap   (one per container file)
 *   FTObjectMap   object name      -> FTObject      (hash table, exact names)
 *   FTObject      owner, slots (FTSlotMap, held inside the object), type
 *   FTSlotMap     slot name        -> FTSlot        (ordered, case-insensitive,
 *                                                    one array of entries)
 *   FTSlot        text, owner, kind, number, textWritten (32 bytes)
 *
 * Names: object names compare exactly (`eqcsstr`) and hash without regard to
 * case (`hashfn`); slot names and object-file names compare without regard to
 * ASCII letter case (`ltstr`: letters are lowered, then bytes compared, so
 * '_' sorts before every letter).
 *
 * Ownership: a catalogue owns a copy of each key and the value it points to;
 * an entry may hold a null value. Hashed catalogues hold each key copy inside
 * its entry; slot catalogues hold the object file's one copy of each slot
 * name (up to a few thousand names of up to 256 bytes; others get a copy of
 * their own, made with strdup and released with free).
 *
 * Layout: an object and what a read of it needs lie together, one block per
 * object: its hash entry and name, the object with its slot catalogue, the
 * array of slot entries and the slots, then the slots' texts. A loaded object
 * file places these blocks one after the other in its object catalogue's
 * arena, memory freed only with the whole object file (room for exactly the
 * slots loaded). An object made through the exports (MakeObject) gets a heap
 * block of its own, freed with its entry, with a short type beside its name
 * and room for its first eight slots and 128 bytes of their texts; slots and
 * texts beyond that room come from the heap (room that a destroyed slot or a
 * replaced text leaves is not used again). A piece in a block goes with its
 * block; `delete`, Remove and the setters tell the two apart, so callers
 * treat both alike. Slot names and types of a
 * loaded file may share one copy: neither is ever written in place (the
 * setters put a new copy in place of the old). Slot texts, which callers may
 * write through FTSlot::text, are each a copy of their own.
 * Optional parts are absent until first set: a null type or text pointer, an
 * empty kind or number. An absent kind reads as 0, an absent number as the
 * no-number value 1e38.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <cstdlib>
#include <new>
#include <optional>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "tulvex32/export.h"

class FTZipFile;
class FTCatalogueArena;
struct FTSharedSlotNames;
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
//
// Case-insensitive ordering of zero-terminated names.
struct ltstr {
  bool operator()(const char* a, const char* b) const {
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y) {
      // Equal bytes (the usual case) need no lowering.
      if (*x == *y) {
        if (*x == 0) return false;
        continue;
      }
      unsigned char p = tulvex32::detail::ascii_lower(*x), q = tulvex32::detail::ascii_lower(*y);
      if (p != q) return p < q;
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
// or removal invalidates them (as it does not in a std::map). The array is
// on the heap, or in room that its owner gives (use_room) until it outgrows
// it.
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

  FTNameOrderedEntries() = default;
  ~FTNameOrderedEntries() {
    if (on_heap()) std::free(entries_);
  }
  FTNameOrderedEntries(const FTNameOrderedEntries&) = delete;
  FTNameOrderedEntries& operator=(const FTNameOrderedEntries&) = delete;

  iterator begin() { return entries_; }
  iterator end() { return entries_ + size_; }
  const_iterator begin() const { return entries_; }
  const_iterator end() const { return entries_ + size_; }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  size_type size() const { return size_; }
  bool empty() const { return size_ == 0; }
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
  // The entry whose name equals `name` in `ltstr`'s sense, or end(). A few
  // entries are looked through one by one, most of them told apart by their
  // first letter; more by halving.
  iterator find(const char* name) { return const_cast<iterator>(std::as_const(*this).find(name)); }
  const_iterator find(const char* name) const {
    if (size_ <= kLookedThrough) {
      const unsigned char first = tulvex32::detail::ascii_lower(static_cast<unsigned char>(*name));
      for (const_iterator at = begin(); at != end(); ++at) {
        if (tulvex32::detail::ascii_lower(static_cast<unsigned char>(*at->first)) == first &&
            same_name_in_any_case(at->first, name))
          return at;
      }
      return end();
    }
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
    const std::size_t offset = static_cast<std::size_t>(at - begin());
    // Room for a few entries at once: most catalogues hold several.
    if (size_ == capacity()) grow(size_ == 0 ? kFirstRoom : 2 * static_cast<std::size_t>(size_));
    value_type* place = entries_ + offset;
    if (offset < size_) std::memmove(static_cast<void*>(place + 1), place, (size_ - offset) * sizeof(value_type));
    ::new (static_cast<void*>(place)) value_type(key, value);
    ++size_;
    return place;
  }
  // Enters (key, value) unless an entry of that name is there; the entry of
  // the name and whether it was entered, as std::map::emplace.
  std::pair<iterator, bool> emplace(const char* key, T* value) {
    iterator at = lower_bound(key);
    if (at != end() && !ltstr()(key, at->first)) return {at, false};
    return {emplace_hint(at, key, value), true};
  }
  iterator erase(const_iterator at) {
    const std::size_t offset = static_cast<std::size_t>(at - begin());
    value_type* place = entries_ + offset;
    if (offset + 1 < size_) std::memmove(static_cast<void*>(place), place + 1, (size_ - offset - 1) * sizeof(value_type));
    --size_;
    return place;
  }
  void clear() { size_ = 0; }
  // Room for `n` entries, so that loaders that know the count make the array
  // once. May throw std::bad_alloc.
  void reserve(size_type n) {
    if (n > capacity()) grow(n);
  }
  // For an empty catalogue: the entries go to `room` (`n` entries, which the
  // caller keeps while the catalogue lives) until they outgrow it.
  void use_room(value_type* room, size_type n) {
    if (on_heap()) std::free(entries_);
    entries_ = room;
    size_ = 0;
    capacity_ = static_cast<std::uint32_t>(n) | kRoom;
  }

 private:
  static_assert(std::is_trivially_destructible_v<value_type>, "entries are moved as bytes");
  static constexpr size_type kFirstRoom = 4;
  static constexpr std::uint32_t kLookedThrough = 8;
  static constexpr std::uint32_t kRoom = 0x80000000u;  // in capacity_: entries_ is the owner's room
  // Equal in `ltstr`'s sense: the same bytes once letters are lowered.
  static bool same_name_in_any_case(const char* a, const char* b) {
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y) {
      if (*x != *y && tulvex32::detail::ascii_lower(*x) != tulvex32::detail::ascii_lower(*y)) return false;
      if (*x == 0) return true;
    }
  }
  size_type capacity() const { return capacity_ & ~kRoom; }
  bool on_heap() const { return (capacity_ & kRoom) == 0; }
  void grow(size_type n) {
    if (n >= kRoom) throw std::bad_alloc();
    auto* fresh = static_cast<value_type*>(std::malloc(n * sizeof(value_type)));
    if (fresh == nullptr) throw std::bad_alloc();
    if (size_ > 0) std::memcpy(static_cast<void*>(fresh), entries_, size_ * sizeof(value_type));
    if (on_heap()) std::free(entries_);
    entries_ = fresh;
    capacity_ = static_cast<std::uint32_t>(n);
  }

  value_type* entries_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
};

// Ordered catalogue of owned values under owned key copies.
template <class T, class P>
class FTCatalogue : public FTNameOrderedEntries<T> {
 public:
  using Base = FTNameOrderedEntries<T>;
  explicit FTCatalogue(P* owner) : parent(owner) {}
  virtual ~FTCatalogue() = default;
  FTCatalogue(const FTCatalogue&) = delete;
  FTCatalogue& operator=(const FTCatalogue&) = delete;
  // A new copy of "FTCatalogue" (released with free), or null when out of memory.
  virtual char* ClassName() const;

  P* parent;
};

namespace tulvex32::detail {
// The hash of `name` (as `hashfn`) and its length, in one pass.
inline std::size_t hash_and_length(const char* name, std::size_t& length) {
  std::uint64_t h = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(name);
  for (; *p != 0; ++p) h = h * 65599u + ascii_lower(*p);
  length = static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(name));
  return static_cast<std::size_t>(h);
}

// The bucket counts a hashed catalogue passes through as it grows, one entry
// at a time from its first bucket: each is the next count after twice the
// one before. A catalogue grows when an entry would make the entries
// outnumber the buckets, and never shrinks (not even when cleared). Past the
// last count (bucket numbers stay 32-bit) the buckets fill beyond one entry
// each.
inline constexpr std::size_t kHashBucketCounts[] = {
    13,         29,          59,          127,          257,          541,          1109,
    2357,       5087,        10273,       20753,        42043,        85229,        172933,
    351061,     712697,      1447153,     2938679,      5967347,      12117689,     24607243,
    49969847,   101473717,   206062531,   418451333,    849749479,    1725587117,   3504151727};

// The bucket count after `count` when one more entry comes to `size`
// entries, or `count` itself when the buckets suffice.
inline std::size_t hash_buckets_for(std::size_t count, std::size_t size) {
  if (size + 1 <= count && count > 1) return count;
  for (std::size_t next : kHashBucketCounts)
    if (next > count) return next;
  return count;  // the last count: the buckets fill beyond one entry each
}
}  // namespace tulvex32::detail

// Entries (name, value) in a hash table: the storage of hashed catalogues.
// It offers the part of std::unordered_map's interface the catalogues use.
//
// Walking order: one list of all entries, in which the entries of a bucket
// stand together. A new entry goes in front of its bucket's entries, or in
// front of the whole list when its bucket is empty; growing the buckets takes
// the entries off the list in its order and enters each again by the same
// rule. An erasure leaves the order of the others as it was. (This is the
// order in which earlier builds listed and stored the objects of an object
// file; container files and object lists stay as they were.)
//
// Lookups: the bucket points at the first entry of its run; each entry holds
// its bucket and its name's length beside the name, which an entry made by
// emplace_copy or emplace_placed holds right behind it.
//
// Iterators stay valid until their entry is erased.
template <class T, class Eq>
class FTNameHashEntries {
 public:
  using key_type = const char*;
  using mapped_type = T*;
  using value_type = std::pair<const char* const, T*>;
  using size_type = std::size_t;

  struct Node {
    value_type entry;
    Node* next;  // in walking order
    Node* prev;
    std::uint32_t bucket;
    std::uint32_t length;  // of the name, with kPlaced: in memory the caller gave
  };
  static constexpr std::uint32_t kPlaced = 0x80000000u;

  template <class V, class N>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::remove_const_t<V>;
    using difference_type = std::ptrdiff_t;
    using pointer = V*;
    using reference = V&;
    Iterator() = default;
    explicit Iterator(N* node) : node_(node) {}
    template <class V2, class N2>
    Iterator(const Iterator<V2, N2>& other) : node_(other.node()) {}  // NOLINT: iterator to const_iterator
    reference operator*() const { return node_->entry; }
    pointer operator->() const { return &node_->entry; }
    Iterator& operator++() {
      node_ = node_->next;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      node_ = node_->next;
      return before;
    }
    template <class V2, class N2>
    bool operator==(const Iterator<V2, N2>& other) const {
      return node_ == other.node();
    }
    template <class V2, class N2>
    bool operator!=(const Iterator<V2, N2>& other) const {
      return node_ != other.node();
    }
    N* node() const { return node_; }

   private:
    N* node_ = nullptr;
  };
  using iterator = Iterator<value_type, Node>;
  using const_iterator = Iterator<const value_type, const Node>;

  FTNameHashEntries() = default;
  ~FTNameHashEntries() {
    release_nodes([](T*) {});
    delete[] buckets_;
  }
  FTNameHashEntries(const FTNameHashEntries&) = delete;
  FTNameHashEntries& operator=(const FTNameHashEntries&) = delete;

  iterator begin() { return iterator(head_); }
  iterator end() { return iterator(); }
  const_iterator begin() const { return const_iterator(head_); }
  const_iterator end() const { return const_iterator(); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  size_type size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_type bucket_count() const { return bucket_count_; }
  // The length of the name of the entry at `at` (not end()).
  static size_type name_length(const_iterator at) { return at.node()->length & ~kPlaced; }

  iterator find(const char* name) { return iterator(find_node(name)); }
  const_iterator find(const char* name) const { return const_iterator(find_node(name)); }
  size_type count(const char* name) const { return find_node(name) != nullptr ? 1 : 0; }
  // The value held under `name`; throws std::out_of_range when there is none.
  T*& at(const char* name) {
    Node* node = find_node(name);
    if (node == nullptr) throw std::out_of_range("no catalogue entry of that name");
    return node->entry.second;
  }
  T* at(const char* name) const { return const_cast<FTNameHashEntries*>(this)->at(name); }

  // Enters (key, value) unless an entry of that name is there; the entry of
  // the name and whether it was entered. The key is held as given: the
  // caller keeps it alive. May throw std::bad_alloc, leaving the entries as
  // they were.
  std::pair<iterator, bool> emplace(const char* key, T* value) {
    std::size_t length = 0;
    const std::size_t hash = tulvex32::detail::hash_and_length(key, length);
    if (Node* present = find_node(key, hash, length)) return {iterator(present), false};
    Node* node = static_cast<Node*>(::operator new(sizeof(Node)));
    return {iterator(link_new(node, key, length, hash, value, false)), true};
  }
  // Enters (a copy of `key`, value), `key` not present yet, in one block
  // that holds the entry and the copy. May throw std::bad_alloc.
  iterator emplace_copy(const char* key, T* value) {
    std::size_t length = 0;
    const std::size_t hash = tulvex32::detail::hash_and_length(key, length);
    void* block = ::operator new(sizeof(Node) + length + 1);
    char* copy = static_cast<char*>(block) + sizeof(Node);
    std::memcpy(copy, key, length + 1);
    return iterator(link_new(static_cast<Node*>(block), copy, length, hash, value, false));
  }
  // As emplace_copy, in `memory` (at least placed_size(length) bytes aligned
  // for Node); `key` holds `length` bytes. The caller keeps `memory` until
  // the entries are destroyed, or with `freed_with_entry` it is a block of
  // ::operator new that goes with the entry (the caller may use the bytes
  // after placed_size(length) for what lives as long as the entry). May
  // throw std::bad_alloc (the memory is then not used, or freed).
  iterator emplace_placed(void* memory, const char* key, std::size_t length, T* value, bool freed_with_entry = false) {
    char* copy = static_cast<char*>(memory) + sizeof(Node);
    if (length > 0) std::memcpy(copy, key, length);
    copy[length] = '\0';
    std::size_t ignored = 0;
    const std::size_t hash = tulvex32::detail::hash_and_length(copy, ignored);
    return iterator(link_new(static_cast<Node*>(memory), copy, length, hash, value, !freed_with_entry));
  }
  static constexpr std::size_t placed_size(std::size_t length) { return sizeof(Node) + length + 1; }

  iterator erase(const_iterator at) {
    Node* node = const_cast<Node*>(at.node());
    Node* next = node->next;
    unlink(node);
    --size_;
    release(node);
    return iterator(next);
  }
  // Erases every entry, each value first given to `destroy`; the bucket
  // count stays.
  template <class Destroy>
  void clear(Destroy&& destroy) {
    release_nodes(destroy);
    head_ = nullptr;
    size_ = 0;
    if (buckets_ != nullptr) std::fill(buckets_, buckets_ + bucket_count_, nullptr);
  }
  // Erases every entry; the bucket count stays.
  void clear() {
    clear([](T*) {});
  }

 private:
  Node* find_node(const char* name) const {
    std::size_t length = 0;
    const std::size_t hash = tulvex32::detail::hash_and_length(name, length);
    return find_node(name, hash, length);
  }
  Node* find_node(const char* name, std::size_t hash, std::size_t length) const {
    if (size_ == 0) return nullptr;
    const auto bucket = static_cast<std::uint32_t>(hash % bucket_count_);
    Node* first = buckets_[bucket];
    if constexpr (std::is_same_v<T, FTObject>) {
      // An object, its slot catalogue, its slot entries and its first slots
      // lie in the block of its entry (MakeObject, PutLoaded): asked for at
      // once, they arrive together with the entry instead of one by one.
      // (More lines at once hold up the reads that follow more than they
      // save.)
      if (first != nullptr) {
        for (std::size_t line = 0; line < kObjectBlockLines; ++line)
          __builtin_prefetch(reinterpret_cast<const char*>(first) + 64 * line);
      }
    }
    for (Node* n = first; n != nullptr && n->bucket == bucket; n = n->next) {
      if ((n->length & ~kPlaced) == length && same_name(n->entry.first, name, length)) return n;
    }
    return nullptr;
  }
  // Eq of two names of `length` bytes each.
  static bool same_name(const char* a, const char* b, std::size_t length) {
    if constexpr (std::is_same_v<Eq, eqcsstr>) {
      return std::memcmp(a, b, length) == 0;
    } else {
      return Eq()(a, b);
    }
  }
  Node* link_new(Node* memory, const char* key, std::size_t length, std::size_t hash, T* value, bool placed) {
    if (length >= kPlaced) {
      if (!placed) ::operator delete(memory);
      throw std::bad_alloc();
    }
    const std::size_t buckets = tulvex32::detail::hash_buckets_for(bucket_count_, size_);
    if (buckets != bucket_count_) {
      try {
        rehash(buckets);
      } catch (...) {
        if (!placed) ::operator delete(memory);
        throw;
      }
    }
    Node* node = new (memory)
        Node{{key, value}, nullptr, nullptr, 0, static_cast<std::uint32_t>(length) | (placed ? kPlaced : 0u)};
    link(node, hash, buckets_, bucket_count_);
    ++size_;
    return node;
  }
  // Puts `node` in front of its bucket's run, or in front of every entry
  // when the bucket is empty.
  void link(Node* node, std::size_t hash, Node** buckets, std::size_t count) {
    const auto bucket = static_cast<std::uint32_t>(hash % count);
    node->bucket = bucket;
    Node* first = buckets[bucket];
    Node* before = first != nullptr ? first->prev : nullptr;
    Node* after = first != nullptr ? first : head_;
    node->prev = before;
    node->next = after;
    if (after != nullptr) after->prev = node;
    if (before != nullptr) {
      before->next = node;
    } else {
      head_ = node;
    }
    buckets[bucket] = node;
  }
  void unlink(Node* node) {
    if (buckets_[node->bucket] == node)
      buckets_[node->bucket] = node->next != nullptr && node->next->bucket == node->bucket ? node->next : nullptr;
    if (node->prev != nullptr) {
      node->prev->next = node->next;
    } else {
      head_ = node->next;
    }
    if (node->next != nullptr) node->next->prev = node->prev;
  }
  void rehash(std::size_t count) {
    Node** buckets = new Node*[count]();
    Node* node = head_;
    head_ = nullptr;
    while (node != nullptr) {
      Node* next = node->next;
      std::size_t ignored = 0;
      link(node, tulvex32::detail::hash_and_length(node->entry.first, ignored), buckets, count);
      node = next;
    }
    delete[] buckets_;
    buckets_ = buckets;
    bucket_count_ = count;
  }
  static void release(Node* node) {
    const bool placed = (node->length & kPlaced) != 0;
    node->~Node();
    if (!placed) ::operator delete(node);
  }
  // Releases every entry, each value first given to `destroy`: one walk
  // that asks for the entries a few ahead while it handles one.
  template <class Destroy>
  void release_nodes(Destroy&& destroy) {
    constexpr int kAhead = 4;
    constexpr std::size_t kLines = 8;
    Node* ahead = head_;
    for (int i = 0; i < kAhead && ahead != nullptr; ++i) ahead = ahead->next;
    for (Node* node = head_; node != nullptr;) {
      if (ahead != nullptr) {
        for (std::size_t line = 0; line < kLines; ++line)
          __builtin_prefetch(reinterpret_cast<const char*>(ahead) + 64 * line, 1);
        ahead = ahead->next;
      }
      Node* next = node->next;
      destroy(node->entry.second);
      release(node);
      node = next;
    }
  }

  static constexpr std::size_t kObjectBlockLines = 5;
  Node* head_ = nullptr;
  Node** buckets_ = nullptr;
  std::size_t bucket_count_ = 1;
  std::size_t size_ = 0;
};

// Hashed catalogue of owned values under owned key copies.
template <class T, class P, class Eq = eqcsstr>
class FTCSHashCatalogue : public FTNameHashEntries<T, Eq> {
 public:
  using Base = FTNameHashEntries<T, Eq>;
  explicit FTCSHashCatalogue(P* owner) : parent(owner) {}
  virtual ~FTCSHashCatalogue() = default;
  FTCSHashCatalogue(const FTCSHashCatalogue&) = delete;
  FTCSHashCatalogue& operator=(const FTCSHashCatalogue&) = delete;
  virtual char* ClassName() const;

  P* parent;
};

// An optional value held without padding (a double and its flag in 9
// bytes), so that a slot takes 32 bytes; the part of std::optional's
// interface the slots use.
template <class T>
class FTPackedOptional {
 public:
  FTPackedOptional() : value_(), engaged_(false) {}
  FTPackedOptional& operator=(T value) {
    value_ = value;
    engaged_ = true;
    return *this;
  }
  bool has_value() const { return engaged_; }
  explicit operator bool() const { return engaged_; }
  T operator*() const { return value_; }
  T value_or(T otherwise) const { return engaged_ ? value_ : otherwise; }
  void reset() { engaged_ = false; }

 private:
  T value_;
  bool engaged_;
} __attribute__((packed));

class FTSlotMap;

// Where slots, slot catalogues and objects live: `new` takes the heap (or
// the place a loader gives). Some are placed inside a larger block: an
// object file's arena, the block of an object made with its entry
// (FTObjectMap::MakeObject), which also holds the object's slot catalogue
// and room for its first slots and their first texts. `delete` of one of these only destroys it,
// its memory going with the block.
class TULVEX32_API FTArenaPlaced {
 public:
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept;
  static void* operator new(std::size_t size, void* place) noexcept;
  static void operator delete(void* p) noexcept;
  static void operator delete(void* p, const std::nothrow_t& tag) noexcept;
  static void operator delete(void* p, void* place) noexcept;

 protected:
  // Called last by the destructors: tells the `delete` that follows whether
  // the piece at `piece` is freed (`in_block` false) or goes with its block.
  static void destroyed(const void* piece, bool in_block) noexcept;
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

  char* text = nullptr;  // absent until first written
  FTSlotMap* owner;
  FTPackedOptional<double> number;  // absent reads as 1e38
  std::optional<char> kind;         // absent reads as 0

 private:
  friend class FTObjectMap;
  friend class FTSlotMap;
  friend void destroy_piece(FTSlot* slot);
  // Room for a text of `size` bytes in the block of this slot's object, or
  // null (then the heap is used).
  char* text_room(std::size_t size) const;
  bool in_arena_ : 1;       // the slot lies in a block (arena, object's room)
  bool text_in_arena_ : 1;  // `text` lies in a block (and is not freed)

 public:
  std::int32_t textWritten = 0;  // set by every text write, never cleared
};
// Slots lie side by side in a loaded object file: a slot is 32 bytes.
static_assert(sizeof(FTSlot) == 32, "FTSlot is laid out in 32 bytes");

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
  // A new slot of this catalogue, not entered yet (enter it with Put): in
  // the room its object was made with while there is room left (a slot
  // destroyed there leaves its room unused), else on the heap. `delete`
  // destroys either. Null when out of memory.
  FTSlot* NewSlot();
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
  friend class FTObject;
  friend void destroy_piece(FTSlotMap* slots);
  void free_key(const char* key) const;
  // A copy of `name` for a new entry: the object file's shared one when
  // there is one, else a copy of its own (null when out of memory).
  const char* copy_key(const char* name);
  bool insert_key_copy(iterator hint, const char* name, FTSlot* slot);
  // The arena of the object catalogue of this catalogue's object (where
  // shared slot names lie), or null.
  FTCatalogueArena* names_arena() const;

  bool in_arena_ = false;  // lies in a block: its object's, or an arena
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
  friend class FTSlotMap;
  friend class FTSlot;
  friend void destroy_piece(FTObject* object);
  struct WithoutSlotMap {};
  FTObject(FTObjectMap* owner_map, WithoutSlotMap) : owner(owner_map) {}
  // Makes the slot catalogue in the object itself, its entries and its
  // first `room` slots in the `room` entries and slots that follow the
  // object in its block (none when `room` is 0).
  FTSlotMap* make_slot_map_inside(std::size_t room);
  // The room for entries and slots behind the object.
  FTSlotMap::value_type* entry_room() { return reinterpret_cast<FTSlotMap::value_type*>(this + 1); }
  FTSlot* slot_room() { return reinterpret_cast<FTSlot*>(entry_room() + room_); }
  // `size` bytes of the room for texts behind the slot room, for a slot of
  // that room; null when they do not fit.
  char* take_text_room(const FTSlot* slot, std::size_t size);

  bool in_arena_ = false;       // the object lies in a block (arena, its entry's)
  bool type_in_arena_ = false;  // `type` lies there (and is not freed)
  std::uint16_t room_ = 0;      // entries and slots of room behind the object
  std::uint16_t room_used_ = 0;  // slots taken from that room
  std::uint16_t text_room_left_ = 0;  // bytes left for texts after the slot room
  // The slot catalogue, when made inside the object (`slots` then points here).
  alignas(FTSlotMap) unsigned char slot_map_[sizeof(FTSlotMap)];
};

class TULVEX32_API FTObjectMap : public FTCSHashCatalogue<FTObject, FTDOFileMap> {
 public:
  explicit FTObjectMap(FTDOFileMap* file_map);
  ~FTObjectMap() override;
  char* ClassName() const override;

  // Enters `object` under a copy of `name`, destroying an object held under
  // that name. Takes ownership of `object`; false when out of memory.
  bool Put(const char* name, FTObject* object);
  // Enters a new object under a copy of `name` (not present yet), with
  // `type` (null: none) as its type text and an empty slot catalogue: the
  // entry, the name, the object, its type, its slot catalogue and room for
  // its first slots lie in one block, so that a read finds them together.
  // The object goes with its entry (Remove, Clear, the catalogue's end).
  // Null when out of memory.
  FTObject* MakeObject(const char* name, const char* type);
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
  // With `expected_slots`, room for that many slots follows the object
  // (for MakeLoadedSlotMap; 0 when the object gets no slot catalogue).
  FTObject* PutLoaded(const char* name, std::size_t length, bool with_object, std::size_t expected_slots = 0);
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
  friend class FTSlotMap;
  FTCatalogueArena& arena();
  // The object file's one copy of slot name `name`, in its arena; null when
  // the name is not shared (too long, too many names, out of memory).
  const char* SharedSlotName(const char* name);

  std::unique_ptr<FTCatalogueArena> arena_;
  std::unique_ptr<FTSharedSlotNames> shared_names_;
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
