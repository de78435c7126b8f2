#include "lists/list_pair_number.h"

#include <cstring>
#include <vector>

#include "tulvex32/services.h"

namespace objstore::lists {

bool read_number_of_pair(const ZqList2* names, const ZqList2* values, const char* name, double* number,
                         char* last) {
  const char* value = list2_get_slot_value(names, values, name, nullptr);
  if (value == nullptr) return false;
  // The whole value is taken apart, so a long first element is read whole;
  // only what goes into the caller's buffer is cut.
  const std::size_t length = std::strlen(value);
  std::vector<char> rest(value, value + length + 1);
  std::vector<char> first(length + 1);
  list_pop_first(rest.data(), first.data(), first.size());
  char last_element[kLastElementCapacity];
  list_pop_last(rest.data(), last_element, sizeof last_element);
  if (last != nullptr) std::memcpy(last, last_element, std::strlen(last_element) + 1);
  double read = 0;
  if (convert_todouble(first.data(), &read) != 0) return false;
  if (number != nullptr) *number = read;
  return true;
}

}  // namespace objstore::lists
