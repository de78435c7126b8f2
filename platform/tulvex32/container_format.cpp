/*
 * Turns an object catalogue into the bytes of one container entry and back, and object-file names
 * into entry names and back. Encoding appends to a byte vector through the put_ functions;
 * decoding pulls the same fields in the same order through Reader, whose calls fail once the bytes
 * run out. Flag bytes say which optional fields follow, so a field added or moved on one side must
 * change on the other too.
 */
#include "platform/tulvex32/container_format.h"

#include <cstring>
#include <iterator>
#include <new>

namespace tulvex32 {

namespace {

constexpr std::uint32_t kEntryVersion = 1;

// These bits and those of the slot flags below are stored in the entry, so changing a value makes
// existing containers unreadable or misread.
enum : std::uint8_t { kHasObject = 1, kHasType = 2, kHasSlotMap = 4 };
enum : std::uint8_t { kHasSlot = 1, kHasText = 2, kHasKind = 4, kHasNumber = 8, kTextWritten = 16 };

void put_u32(std::vector<unsigned char>& out, std::uint32_t v) {
  // Shifting gives the low byte first on a host of either byte order: 258 becomes 02 01 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void put_text(std::vector<unsigned char>& out, const char* text) {
  std::size_t n = std::strlen(text);
  put_u32(out, static_cast<std::uint32_t>(n));
  out.insert(out.end(), text, text + n);
}

void put_f64(std::vector<unsigned char>& out, double d) {
  std::uint64_t bits;
  // Copying the bits keeps the exact value, including -0.0 and the payload of a NaN.
  std::memcpy(&bits, &d, sizeof bits);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(bits >> (8 * i)));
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

void encode_object_file(const FTObjectMap& objects, std::vector<unsigned char>& out) {
  out.insert(out.end(), {'O', 'B', 'J', 'F'});
  put_u32(out, kEntryVersion);
  put_u32(out, static_cast<std::uint32_t>(objects.size()));
  for (const auto& [name, object] : objects) {
    put_text(out, name);
    // A null object is written as its name and flags 0, so the name survives the round trip.
    std::uint8_t flags = 0;
    if (object != nullptr) {
      flags |= kHasObject;
      if (object->type != nullptr) flags |= kHasType;
      if (object->slots != nullptr) flags |= kHasSlotMap;
    }
    out.push_back(flags);
    if ((flags & kHasType) != 0) put_text(out, object->type);
    // A null slot catalogue ends the object here, while an empty one is written as a count of 0;
    // decoding keeps the two apart.
    if ((flags & kHasSlotMap) == 0) continue;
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
      out.push_back(slot_flags);
      if ((slot_flags & kHasText) != 0) put_text(out, slot->text);
      // The value is read only behind its flag, because an unset kind or number has none to read.
      if ((slot_flags & kHasKind) != 0) out.push_back(static_cast<unsigned char>(*slot->kind));
      if ((slot_flags & kHasNumber) != 0) put_f64(out, *slot->number);
    }
  }
}

bool decode_object_file(const unsigned char* data, std::size_t size, FTObjectMap& objects, std::string& error) {
  Reader in(data, size);
  std::uint32_t version = 0, count = 0;
  // The size is tested first, so that memcmp does not read past a shorter entry.
  if (size < 4 || std::memcmp(data, "OBJF", 4) != 0) {
    error = "not an object file entry";
    return false;
  }
  in = Reader(data + 4, size - 4);
  if (!in.u32(version) || !in.u32(count)) {
    error = "truncated entry header";
    return false;
  }
  // Checked before the objects are read, since another version may lay them out differently.
  if (version != kEntryVersion) {
    error = "entry version " + std::to_string(version) + " is not known to this build";
    return false;
  }
  auto damaged = [&](const char* what) {
    error = std::string("damaged entry: ") + what;
    return false;
  };
  // Texts in the entry have no terminator, so names are copied here to get one; the string is
  // reused to save allocations.
  std::string key;
  for (std::uint32_t i = 0; i < count; ++i) {
    const char* name;
    std::size_t name_length;
    std::uint8_t flags;
    if (!in.text(name, name_length) || !in.u8(flags)) return damaged("object cut short");
    // An unknown bit could announce a field this code would not skip, and what follows would then
    // be read at the wrong place. Flags of 8, for example, are refused.
    if ((flags & ~(kHasObject | kHasType | kHasSlotMap)) != 0) return damaged("unknown object flags");
    // Encoding writes 0 for a null object, so a value such as 2, a type without an object, is
    // damage.
    if ((flags & kHasObject) == 0 && flags != 0) return damaged("flags of an empty object entry");
    key.assign(name, name_length);
    // Objects come in catalogue order with no order checked here, so a repeated name has to be
    // looked up.
    if (objects.find(key.c_str()) != objects.end()) return damaged("object name given twice");
    FTObject* object = nullptr;
    if ((flags & kHasObject) != 0) {
      object = new FTObject(&objects);
      // Leaves the object without a slot catalogue unless the flag below asks for one; otherwise a
      // null catalogue would come back as an empty one.
      delete object->slots;
      object->slots = nullptr;
    }
    // The object enters the map before its fields are read, so a later failure leaves it there
    // partly filled.
    if (!objects.Put(key.c_str(), object)) throw std::bad_alloc();
    if (object == nullptr) continue;
    if ((flags & kHasType) != 0) {
      const char* type;
      std::size_t type_length;
      if (!in.text(type, type_length)) return damaged("type text cut short");
      object->type = static_cast<char*>(std::malloc(type_length + 1));
      if (object->type == nullptr) throw std::bad_alloc();
      std::memcpy(object->type, type, type_length);
      object->type[type_length] = '\0';
    }
    if ((flags & kHasSlotMap) == 0) continue;
    FTSlotMap* slots = object->GetSlotMap();
    if (slots == nullptr) throw std::bad_alloc();
    std::uint32_t slot_count;
    if (!in.u32(slot_count)) return damaged("slot count cut short");
    for (std::uint32_t j = 0; j < slot_count; ++j) {
      const char* slot_name;
      std::size_t slot_name_length;
      std::uint8_t slot_flags;
      if (!in.text(slot_name, slot_name_length) || !in.u8(slot_flags)) return damaged("slot cut short");
      if ((slot_flags & ~(kHasSlot | kHasText | kHasKind | kHasNumber | kTextWritten)) != 0)
        return damaged("unknown slot flags");
      if ((slot_flags & kHasSlot) == 0 && slot_flags != 0) return damaged("flags of an empty slot entry");
      key.assign(slot_name, slot_name_length);
      // One comparison with the last name covers order and duplicates, since an equal name does
      // not sort before itself. It also keeps Append, which takes no position, adding at the end.
      if (!slots->empty() && !slots->key_comp()(std::prev(slots->end())->first, key.c_str()))
        return damaged("slot names out of order or given twice");
      FTSlot* slot = (slot_flags & kHasSlot) != 0 ? new FTSlot(slots) : nullptr;
      if (!slots->Append(key.c_str(), slot)) throw std::bad_alloc();
      // A null slot keeps its name in the catalogue and has no fields to read.
      if (slot == nullptr) continue;
      if ((slot_flags & kHasText) != 0) {
        const char* text;
        std::size_t text_length;
        if (!in.text(text, text_length)) return damaged("slot text cut short");
        if (!slot->AssignText(text, text_length)) throw std::bad_alloc();
      }
      if ((slot_flags & kHasKind) != 0) {
        std::uint8_t kind;
        if (!in.u8(kind)) return damaged("slot kind cut short");
        // The cast undoes the one made when encoding, so each of the 256 byte values comes back as
        // the same char.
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
  // Leftover bytes mean that the counts and the content disagree, even though each object was
  // readable.
  if (in.left() != 0) return damaged("bytes after the last object");
  return true;
}

}  // namespace tulvex32
