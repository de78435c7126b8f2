// The hash table of hashed catalogues: the same walking order as
// std::unordered_map under any mix of insertions, erasures and clears
// (container files list objects in that order), lookups that stay right
// through rehashes, names that share a hash, and names of any length.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "tulvex32/catalogue.h"

namespace {

using Entries = FTNameHashEntries<int, eqcsstr>;
using Reference = std::unordered_map<const char*, int*, hashfn, eqcsstr>;

template <class Map>
std::vector<std::string> order_of(const Map& map) {
  std::vector<std::string> names;
  for (const auto& entry : map) names.emplace_back(entry.first);
  return names;
}

TEST(NameHashEntries, WalkInTheOrderOfTheStandardHashMapThroughInsertsErasesAndClears) {
  // Names live in `names` (stable storage); both maps hold pointers to them.
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) names.push_back("Obj" + std::to_string(i * 7919 % 3001));
  names.push_back("pump");
  names.push_back("PUMP");  // the same hash as "pump"
  std::mt19937 random(20270101);
  Entries ours;
  Reference reference;
  for (int step = 0; step < 20000; ++step) {
    const std::string& name = names[random() % names.size()];
    const unsigned what = random() % 100;
    if (what < 60) {
      auto [at, entered] = ours.emplace(name.c_str(), nullptr);
      EXPECT_EQ(entered, reference.emplace(name.c_str(), nullptr).second);
      EXPECT_STREQ(at->first, name.c_str());
    } else if (what < 99) {
      auto found = ours.find(name.c_str());
      auto expected = reference.find(name.c_str());
      ASSERT_EQ(found == ours.end(), expected == reference.end()) << name;
      if (found != ours.end()) {
        ours.erase(found);
        reference.erase(expected);
      }
    } else {
      ours.clear();
      reference.clear();
    }
    if (step % 997 == 0 || step == 19999) {
      ASSERT_EQ(order_of(ours), order_of(reference)) << "after step " << step;
      ASSERT_EQ(ours.bucket_count(), reference.bucket_count());
    }
  }
  EXPECT_EQ(ours.size(), reference.size());
  for (const std::string& name : names) EXPECT_EQ(ours.count(name.c_str()), reference.count(name.c_str())) << name;
}

TEST(NameHashEntries, FindEveryNameThroughRehashesAndTellCaseVariantsApart) {
  Entries entries;
  std::vector<std::string> names;
  std::vector<int> values(5000);
  for (int i = 0; i < 5000; ++i) names.push_back((i % 2 ? "part" : "PART") + std::to_string(i / 2));
  for (int i = 0; i < 5000; ++i) {
    ASSERT_TRUE(entries.emplace(names[i].c_str(), &values[i]).second);
    // Every name entered so far is found, with its own value.
    if (i % 499 == 0) {
      for (int j = 0; j <= i; ++j) ASSERT_EQ(entries.at(names[j].c_str()), &values[j]) << names[j];
    }
  }
  EXPECT_EQ(entries.find("Part1"), entries.end());
  EXPECT_THROW(entries.at("Part1"), std::out_of_range);
  // Erasing half keeps the rest reachable.
  for (int i = 0; i < 5000; i += 2) entries.erase(entries.find(names[i].c_str()));
  for (int i = 0; i < 5000; ++i) EXPECT_EQ(entries.count(names[i].c_str()), i % 2 ? 1u : 0u) << names[i];
}

// Catalogues that copy their keys into the entry (as the object catalogues
// do) walk in the same order, also past the sizes the first test reaches.
TEST(NameHashEntries, EntriesWithTheirOwnKeyCopiesGrowAsTheStandardHashMap) {
  Entries ours;
  Reference reference;
  std::vector<std::string> names;
  for (int i = 0; i < 60000; ++i) names.push_back("Part" + std::to_string(static_cast<long long>(i) * 40503 % 60013));
  for (const std::string& name : names) {
    ours.emplace_copy(name.c_str(), nullptr);
    reference.emplace(name.c_str(), nullptr);
  }
  ASSERT_EQ(ours.bucket_count(), reference.bucket_count());
  EXPECT_EQ(order_of(ours), order_of(reference));
  auto found = ours.find(names[123].c_str());
  ASSERT_NE(found, ours.end());
  EXPECT_NE(found->first, names[123].c_str());  // the entry's own copy
}

TEST(NameHashEntries, HoldNamesOfAnyLength) {
  Entries entries;
  const std::string long_name(100000, 'n');
  const std::vector<std::string> names = {"", "x", long_name, long_name + "m"};
  for (const std::string& name : names) EXPECT_TRUE(entries.emplace(name.c_str(), nullptr).second);
  for (const std::string& name : names) {
    auto found = entries.find(name.c_str());
    ASSERT_NE(found, entries.end());
    EXPECT_EQ(found->first, name.c_str());
  }
  EXPECT_EQ(entries.find(std::string(99999, 'n').c_str()), entries.end());
}

}  // namespace
