// List texts: zero-terminated buffers whose elements are separated by one line
// feed. The caller owns every buffer and gives its capacity; nothing here
// writes past it. A null list text reads as the empty list.
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "zqlista/zqlista.h"

namespace {

constexpr char kSeparator = '\n';

std::string_view view_of(const char* text) { return text == nullptr ? std::string_view() : std::string_view(text); }

// Calls visit(element) for each element of `list`, in order, until it returns
// false. The empty text has no elements; a text ending in a line feed has an
// empty last element. Returns false when a visit stopped the walk.
template <typename Visit>
bool for_each_element(std::string_view list, Visit visit) {
  if (list.empty()) return true;
  for (;;) {
    const size_t end = list.find(kSeparator);
    if (!visit(list.substr(0, end))) return false;
    if (end == std::string_view::npos) return true;
    list.remove_prefix(end + 1);
  }
}

bool contains(std::string_view list, std::string_view element) {
  return !for_each_element(list, [element](std::string_view candidate) { return candidate != element; });
}

// Copies `text` into `out` (capacity bytes, terminator included), cut to fit.
void copy_cut(char* out, size_t capacity, std::string_view text) {
  if (out == nullptr || capacity == 0) return;
  const size_t n = text.size() < capacity ? text.size() : capacity - 1;
  std::memmove(out, text.data(), n);
  out[n] = '\0';
}

// Appends the separator (when the list is not empty) and `element`, or does
// nothing when the result would not fit. A list that is not terminated within
// its capacity is refused as well.
bool append(char* list, std::string_view element, size_t capacity) {
  if (list == nullptr) return false;
  const size_t used = strnlen(list, capacity);
  if (used == capacity) return false;
  const size_t separator = used == 0 ? 0 : 1;
  // used < capacity, so the subtraction cannot wrap.
  if (element.size() >= capacity - used - separator) return false;
  char* out = list + used;
  if (separator != 0) *out++ = kSeparator;
  std::memmove(out, element.data(), element.size());
  out[element.size()] = '\0';
  return true;
}

}  // namespace

size_t list_pop_first(char* list, char* element, size_t element_capacity) {
  if (list == nullptr) {
    copy_cut(element, element_capacity, {});
    return 0;
  }
  char* separator = std::strchr(list, kSeparator);
  const size_t length = separator == nullptr ? std::strlen(list) : static_cast<size_t>(separator - list);
  copy_cut(element, element_capacity, std::string_view(list, length));
  if (separator == nullptr) {
    list[0] = '\0';
  } else {
    std::memmove(list, separator + 1, std::strlen(separator + 1) + 1);
  }
  return length;
}

size_t list_pop_last(char* list, char* element, size_t element_capacity) {
  if (list == nullptr) {
    copy_cut(element, element_capacity, {});
    return 0;
  }
  char* separator = std::strrchr(list, kSeparator);
  char* last = separator == nullptr ? list : separator + 1;
  const size_t length = std::strlen(last);
  copy_cut(element, element_capacity, std::string_view(last, length));
  if (separator == nullptr) {
    list[0] = '\0';
  } else {
    *separator = '\0';
  }
  return length;
}

int list_append(char* list, const char* element, size_t list_capacity) {
  return append(list, view_of(element), list_capacity) ? 1 : 0;
}

int list_append_without_duplicates(char* list, const char* other, size_t list_capacity) {
  if (other == nullptr || *other == '\0') return 1;
  if (list == nullptr) return 0;
  try {
    // Work on a copy of `other`, which may lie inside the list being grown.
    const std::string source(other);
    const bool all_fitted = for_each_element(source, [&](std::string_view element) {
      if (contains(std::string_view(list, strnlen(list, list_capacity)), element)) return true;
      return append(list, element, list_capacity);
    });
    return all_fitted ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

size_t list_length(const char* list) {
  if (list == nullptr || *list == '\0') return 0;
  size_t count = 1;
  for (const char* p = list; (p = std::strchr(p, kSeparator)) != nullptr; ++p) ++count;
  return count;
}

int list_is(const char* text) { return text != nullptr && std::strchr(text, kSeparator) != nullptr ? 1 : 0; }

int list_is_sublist(const char* a, const char* b) {
  const std::string_view whole = view_of(b);
  return for_each_element(view_of(a), [whole](std::string_view element) { return contains(whole, element); }) ? 1
                                                                                                              : 0;
}

size_t list_get_first_element_length(const char* text, const char** rest, char separator) {
  if (rest != nullptr) *rest = nullptr;
  if (text == nullptr) return 0;
  size_t length = 0;
  while (text[length] != '\0' && text[length] != separator) ++length;
  if (text[length] != '\0' && rest != nullptr) *rest = text + length + 1;
  return length;
}

int list_contains(const char* list, const char* element) {
  return contains(view_of(list), view_of(element)) ? 1 : 0;
}
