// Slot-name order: names compare without regard to ASCII letter case. Letters
// are lowered before the bytes are compared as unsigned values, so '_' (95)
// comes before every letter and "Width" ties with "WIDTH".
#include "zqlista/zqlista.h"

namespace {

unsigned char lowered(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

}  // namespace

int zq_slot_name_compare(const char* a, const char* b) {
  // A null name orders as the empty name.
  if (a == nullptr) a = "";
  if (b == nullptr) b = "";
  for (;; ++a, ++b) {
    const unsigned char la = lowered(*a);
    const unsigned char lb = lowered(*b);
    if (la != lb) return la < lb ? -1 : 1;
    if (la == 0) return 0;
  }
}
