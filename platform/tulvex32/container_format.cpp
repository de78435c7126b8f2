#include "platform/tulvex32/container_format.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <string_view>
#include <unordered_map>

namespace tulvex32 {

namespace {

constexpr std::uint32_t kEntryVersion = 1;

// These bits and those of the slot flags below are stored in the entry, so changing a value makes
// existing containers unreadable or misread.
enum : std::uint8_t { kHasObject = 1, kHasType = 2, kHasSlotMap = 4 };
enum : std::uint8_t { kHasSlot = 1, kHasText = 2, kHasKind = 4, kHasNumber = 8, kTextWritten = 16 };

inline void store_u32(unsigned char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

void put_u8(ByteBuffer& out, std::uint8_t v) { *out.room(1) = v; }

void put_u32(ByteBuffer& out, std::uint32_t v) { store_u32(out.room(4), v); }

void put_text(ByteBuffer& out, const char* text, std::size_t n) {
  unsigned char* at = out.room(4 + n);
  store_u32(at, static_cast<std::uint32_t>(n));
  std::memcpy(at + 4, text, n);
}

void put_text(ByteBuffer& out, const char* text) { put_text(out, text, std::strlen(text)); }

void put_f64(ByteBuffer& out, double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  unsigned char* at = out.room(8);
  for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(bits >> (8 * i));
}

class Reader {
 public:
  // The bytes are not copied: they must outlive the reader and the pointers that text() returns.
  Reader(const unsigned char* data, std::size_t size) : p_(data), left_(size) {}
  bool u8(std::uint8_t& v) {
    if (left_ < 1) return false;
    v = *p_++;
    --left_;
    return true;
  }
  bool u32(std::uint32_t& v) {
    if (left_ < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p_[i]) << (8 * i);
    p_ += 4;
    left_ -= 4;
    return true;
  }
  bool f64(double& d) {
    if (left_ < 8) return false;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(p_[i]) << (8 * i);
    std::memcpy(&d, &bits, sizeof d);
    p_ += 8;
    left_ -= 8;
    return true;
  }
  // A text without NUL bytes; `text` points into the entry.
  bool text(const char*& text, std::size_t& length) {
    std::uint32_t n;
    // The count is already consumed when this fails, so the reader cannot be used to try again;
    // decoding gives up at the first failure.
    if (!u32(n) || n > left_) return false;
    text = reinterpret_cast<const char*>(p_);
    length = n;
    if (std::memchr(p_, 0, n) != nullptr) return false;
    p_ += n;
    left_ -= n;
    return true;
  }
  std::size_t left() const { return left_; }

 private:
  const unsigned char* p_;
  std::size_t left_;
};

// Bytes an entry name of format 2 holds as they are.
bool stands_for_itself(unsigned char c) { return c >= 0x20 && c <= 0x7E && c != '%' && c != '/' && c != '\\'; }

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower-case digits are not the spelling written
}

}  // namespace

std::string object_entry_name(const char* name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string entry = kObjectEntryPrefix;
  // Read as unsigned, so that bytes from 0x80 up give an index of 0 to 15 into kHex. The name
  // "a/b" becomes "objects/a%2Fb".
  for (const auto* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
    if (stands_for_itself(*p)) {
      entry.push_back(static_cast<char>(*p));
    } else {
      entry.push_back('%');
      entry.push_back(kHex[*p >> 4]);
      entry.push_back(kHex[*p & 0xF]);
    }
  }
  return entry;
}

// On failure with escaped names, `name` may hold the part decoded so far.
bool object_file_of_entry(const std::string& entry_name, bool escaped_names, std::string& name) {
  const std::size_t prefix = std::strlen(kObjectEntryPrefix);
  // The bare prefix is refused as well, so an object-file name is never empty.
  if (entry_name.size() <= prefix || entry_name.compare(0, prefix, kObjectEntryPrefix) != 0) return false;
  if (!escaped_names) {
    name = entry_name.substr(prefix);
    return true;
  }
  name.clear();
  for (std::size_t i = prefix; i < entry_name.size(); ++i) {
    const auto c = static_cast<unsigned char>(entry_name[i]);
    if (c != '%') {
      if (!stands_for_itself(c)) return false;
      name.push_back(static_cast<char>(c));
      continue;
    }
    // Both digits must be there: in "objects/%4" the '%' is at 8 and the size is 10, so 8 + 2 is
    // already past the end.
    if (i + 2 >= entry_name.size()) return false;
    const int high = hex_digit_value(entry_name[i + 1]);
    const int low = hex_digit_value(entry_name[i + 2]);
    if (high < 0 || low < 0) return false;
    const auto byte = static_cast<unsigned char>(high * 16 + low);
    // "%2F" passes because '/' must be escaped; "%41" fails because 'A' stands for itself.
    // Accepting both spellings would let two entries mean the same object file.
    if (byte == 0 || stands_for_itself(byte)) return false;
    name.push_back(static_cast<char>(byte));
    i += 2;
  }
  return true;
}

namespace {

// Appends the encoding of one entry of an object catalogue, its name of
// `name_length` bytes.
void encode_object(const char* name, std::size_t name_length, const FTObject* object,
                   ByteBuffer& out) {
  put_text(out, name, name_length);
  std::uint8_t flags = 0;
  if (object != nullptr) {
    flags |= kHasObject;
    if (object->type != nullptr) flags |= kHasType;
    if (object->slots != nullptr) flags |= kHasSlotMap;
  }
  put_u8(out, flags);
  if ((flags & kHasType) != 0) put_text(out, object->type);
  if ((flags & kHasSlotMap) == 0) return;
  put_u32(out, static_cast<std::uint32_t>(object->slots->size()));
  for (const auto& [slot_name, slot] : *object->slots) {
    put_text(out, slot_name);
    std::uint8_t slot_flags = 0;
    if (slot != nullptr) {
      slot_flags |= kHasSlot;
      if (slot->text != nullptr) slot_flags |= kHasText;
      if (slot->kind) slot_flags |= kHasKind;
      if (slot->number) slot_flags |= kHasNumber;
      if (slot->textWritten != 0) slot_flags |= kTextWritten;
    }
    put_u8(out, slot_flags);
    if ((slot_flags & kHasText) != 0) put_text(out, slot->text);
    if ((slot_flags & kHasKind) != 0) put_u8(out, static_cast<unsigned char>(*slot->kind));
    if ((slot_flags & kHasNumber) != 0) put_f64(out, *slot->number);
  }
}

}  // namespace

void encode_object_file(const FTObjectMap& objects, ByteBuffer& out) {
  std::memcpy(out.room(4), "OBJF", 4);
  put_u32(out, kEntryVersion);
  put_u32(out, static_cast<std::uint32_t>(objects.size()));
  // Room for a typical object file at once, so that the buffer is seldom
  // moved while it grows.
  out.reserve(out.size() + objects.size() * 96);
  // The objects lie wherever they were made, and an encoding is bound by
  // fetching them: the walk asks for the pieces of the objects ahead, each
  // piece one object after the piece that leads to it, so that each comes
  // while the objects before it are encoded: the object five ahead, its type
  // and slot catalogue four ahead, the catalogue's entries three ahead, the
  // slots two ahead and their texts one ahead.
  constexpr int kStages = 6;
  FTObjectMap::const_iterator ahead[kStages];
  ahead[0] = objects.begin();
  for (int i = 1; i < kStages; ++i) ahead[i] = ahead[i - 1] != objects.end() ? std::next(ahead[i - 1]) : objects.end();
  auto step = [&](int stage) {
    if (ahead[stage] == objects.end()) return;
    const auto at = ahead[stage]++;
    const FTObject* o = at->second;
    if (stage == 5) {
      if (ahead[stage] != objects.end()) __builtin_prefetch(ahead[stage].node());
      __builtin_prefetch(o);
      return;
    }
    if (o == nullptr || o->slots == nullptr) return;
    if (stage == 4) {
      __builtin_prefetch(o->type);
      __builtin_prefetch(o->slots);
    } else if (stage == 3) {
      if (!o->slots->empty()) __builtin_prefetch(&*o->slots->begin());
    } else {
      for (const auto& entry : *o->slots) {
        if (stage == 2) {
          __builtin_prefetch(entry.second);
        } else if (entry.second != nullptr) {
          __builtin_prefetch(entry.second->text);
        }
      }
    }
  };
  for (auto at = objects.begin(); at != objects.end(); ++at) {
    for (int stage = kStages - 1; stage > 0; --stage) step(stage);
    encode_object(at->first, FTObjectMap::name_length(at), at->second, out);
  }
}

bool decode_object_file(const unsigned char* data, std::size_t size, FTObjectMap& objects, std::string& error) {
  Reader in(data, size);
  std::uint32_t version = 0, count = 0;
  if (size < 4 || std::memcmp(data, "OBJF", 4) != 0) {
    error = "not an object file entry";
    return false;
  }
  in = Reader(data + 4, size - 4);
  if (!in.u32(version) || !in.u32(count)) {
    error = "truncated entry header";
    return false;
  }
  if (version != kEntryVersion) {
    error = "entry version " + std::to_string(version) + " is not known to this build";
    return false;
  }
  auto damaged = [&](const char* what) {
    error = std::string("damaged entry: ") + what;
    return false;
  };
  std::string key;
  // Slot names and types repeat from object to object: each is kept once
  // (up to a number of short ones, so that an entry of all different names
  // costs little more than their copies).
  constexpr std::size_t kMostShared = 4096;
  constexpr std::size_t kLongestShared = 256;
  std::unordered_map<std::string_view, const char*> shared;
  auto shared_text = [&](const char* text, std::size_t length) {
    if (length > kLongestShared) return objects.LoadedText(text, length);
    auto found = shared.find(std::string_view(text, length));
    if (found != shared.end()) return found->second;
    const char* copy = objects.LoadedText(text, length);
    if (shared.size() < kMostShared) shared.emplace(std::string_view(copy, length), copy);
    return copy;
  };
  // The slot names of the object before, by position: objects of a kind
  // have the same slots, found here without a hash.
  std::vector<std::string_view> names_before;
  auto shared_slot_name = [&](std::uint32_t position, const char* name, std::size_t length) {
    const std::string_view wanted(name, length);
    if (position < names_before.size() && names_before[position] == wanted) return names_before[position].data();
    const char* copy = shared_text(name, length);
    if (position < names_before.size()) {
      names_before[position] = std::string_view(copy, length);
    } else if (position == names_before.size()) {
      names_before.emplace_back(copy, length);
    }
    return copy;
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    const char* name;
    std::size_t name_length;
    std::uint8_t flags;
    if (!in.text(name, name_length) || !in.u8(flags)) return damaged("object cut short");
    if ((flags & ~(kHasObject | kHasType | kHasSlotMap)) != 0) return damaged("unknown object flags");
    if ((flags & kHasObject) == 0 && flags != 0) return damaged("flags of an empty object entry");
    key.assign(name, name_length);
    if (objects.find(key.c_str()) != objects.end()) return damaged("object name given twice");
    // The type and the slot count come first, so that the object is placed
    // with room for its slots behind it.
    const char* type = nullptr;
    std::size_t type_length = 0;
    if ((flags & kHasType) != 0 && !in.text(type, type_length)) return damaged("type text cut short");
    std::uint32_t slot_count = 0;
    if ((flags & kHasSlotMap) != 0 && !in.u32(slot_count)) return damaged("slot count cut short");
    // Room for the slots the entry can hold at most (a name length and flags
    // each), so that a damaged count asks for no more than the entry's size.
    const std::size_t expected_slots = std::min<std::size_t>(slot_count, in.left() / 5);
    const char* loaded_type = (flags & kHasType) != 0 ? shared_text(type, type_length) : nullptr;
    FTObject* object = objects.PutLoaded(key.c_str(), key.size(), (flags & kHasObject) != 0, expected_slots);
    if (object == nullptr) continue;
    if (loaded_type != nullptr) objects.SetLoadedType(object, loaded_type);
    if ((flags & kHasSlotMap) == 0) continue;
    FTSlotMap* slots = objects.MakeLoadedSlotMap(object, expected_slots);
    for (std::uint32_t j = 0; j < slot_count; ++j) {
      const char* slot_name;
      std::size_t slot_name_length;
      std::uint8_t slot_flags;
      if (!in.text(slot_name, slot_name_length) || !in.u8(slot_flags)) return damaged("slot cut short");
      if ((slot_flags & ~(kHasSlot | kHasText | kHasKind | kHasNumber | kTextWritten)) != 0)
        return damaged("unknown slot flags");
      if ((slot_flags & kHasSlot) == 0 && slot_flags != 0) return damaged("flags of an empty slot entry");
      key.assign(slot_name, slot_name_length);
      if (!slots->empty() && !slots->key_comp()(std::prev(slots->end())->first, key.c_str()))
        return damaged("slot names out of order or given twice");
      FTSlot* slot =
          objects.AppendLoaded(slots, shared_slot_name(j, slot_name, slot_name_length), (slot_flags & kHasSlot) != 0);
      if (slot == nullptr) continue;
      if ((slot_flags & kHasText) != 0) {
        const char* text;
        std::size_t text_length;
        if (!in.text(text, text_length)) return damaged("slot text cut short");
        objects.SetLoadedText(slot, text, text_length);
      }
      if ((slot_flags & kHasKind) != 0) {
        std::uint8_t kind;
        if (!in.u8(kind)) return damaged("slot kind cut short");
        slot->kind = static_cast<char>(kind);
      }
      if ((slot_flags & kHasNumber) != 0) {
        double number;
        if (!in.f64(number)) return damaged("slot number cut short");
        slot->number = number;
      }
      slot->textWritten = (slot_flags & kTextWritten) != 0 ? 1 : 0;
    }
  }
  if (in.left() != 0) return damaged("bytes after the last object");
  return true;
}

}  // namespace tulvex32
