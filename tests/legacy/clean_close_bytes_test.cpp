// The member files a clean close leaves: two fixed sessions (the first with
// rewrites and deletions, whose close compacts the data files into new ones
// and rebuilds the indexes beside the old ones; the second with a new object
// only), compared with the bytes the store wrote before closes became
// crash safe (hashes taken with that build).
#include <cstdint>
#include <string>

#include "objstore/legacy_store.h"
#include "support/test_support.h"

namespace {

uint64_t fnv1a(const std::string& path) {
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char byte : testsupport::read_bytes(path)) hash = (hash ^ byte) * 1099511628211ull;
  return hash;
}

void first_session() {
  ASSERT_EQ(l_obj_initialize_old(), 1);
  ASSERT_EQ(l_obj_create_old("bytes"), 1);
  for (int i = 0; i < 12; ++i) {
    std::string name = "obj" + std::to_string(i);
    l_obj_create_object_old("bytes", name.c_str(), i % 3 == 0 ? "" : "base");
    for (int k = 0; k < 5; ++k) {
      std::string slot = "slot" + std::to_string(k);
      std::string value = "value " + std::to_string(i * 10 + k);
      l_obj_replace_slot_value_c_old("bytes", name.c_str(), slot.c_str(), value.c_str());
    }
    l_obj_replace_slot_value_n_old("bytes", name.c_str(), "width", i * 2.5);
    l_obj_add_slot_value_x_old("bytes", name.c_str(), "list", "a\nb");
    l_obj_add_slot_value_x_old("bytes", name.c_str(), "list", "c");
    l_obj_replace_slot_value_c_old("bytes", name.c_str(), "long", std::string(4500 + i, 'q').c_str());
  }
  l_obj_replace_slot_value_n_old("bytes", "obj3", "slot1", 7.25);
  l_obj_delete_slot_value_old("bytes", "obj4", "slot2", "");
  l_obj_delete_slot_old("bytes", "obj5", "slot3");
  l_obj_replace_slot_value_c_old("bytes", "obj6", "type", "other");
  l_obj_add_slot_value_x_old("bytes", "obj7", "type", "more");
  l_obj_delete_object_old("bytes", "obj8");
  l_obj_delete_object_old("bytes", "obj9");
  l_obj_create_object_old("bytes", "late", "base");
  l_obj_terminate_old();
}

void second_session() {
  ASSERT_EQ(l_obj_initialize_old(), 1);
  l_obj_open_old("bytes");
  l_obj_create_object_old("bytes", "newer", "");
  l_obj_create_slot_old("bytes", "newer", "fresh");
  l_obj_terminate_old();
}

class CleanCloseBytesTest : public testsupport::InScratchDir {};

TEST_F(CleanCloseBytesTest, MembersAreByteForByteThoseOfBefore) {
  const uint64_t after_first[5] = {0xdfd0fd074972e671ull, 0xdc1a5b067610a0cfull, 0x69f8973488da177dull,
                                   0xd2ca96e0a4a00bd9ull, 0x6763f415e59776f3ull};
  const uint64_t after_second[5] = {0x1d34b1eba5efbe23ull, 0x21e4f97192fa570aull, 0x215d172ef5442391ull,
                                    0x48d3083a1ed82c2eull, 0x1eb1e9a42a871b62ull};
  first_session();
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(fnv1a("bytes.d0" + std::to_string(n)), after_first[n - 1]) << "d0" << n;
  second_session();
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(fnv1a("bytes.d0" + std::to_string(n)), after_second[n - 1]) << "d0" << n;
}

}  // namespace
