// List texts: elements separated by line feeds in caller-sized buffers.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zqlista/zqlista.h"

namespace {

// Tests the functions that treat one char text as a list, with a line feed between elements, and
// edit it in place within a capacity given by the caller. Tables hold the input, the result and
// the text left behind, and guard bytes beyond the capacity reveal a write that goes too far. An
// empty text is a list without elements, yet a line feed has an element on each side, even an
// empty one, so "\n" holds two.
constexpr char kGuard = '#';

// A buffer of guard bytes holding `text` at its start, to see that nothing is
// written past the capacity given to the call under test.
std::vector<char> guarded(const std::string& text, size_t size = 64) {
  // The size must be at least the text length plus one, because the terminator is copied as well
  // and nothing checks the room.
  std::vector<char> buffer(size, kGuard);
  std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
  return buffer;
}

bool guard_intact(const std::vector<char>& buffer, size_t from) {
  for (size_t i = from; i < buffer.size(); ++i) {
    if (buffer[i] != kGuard) return false;
  }
  return true;
}

struct PopCase {
  const char* list;
  const char* element;
  const char* rest;
};

TEST(ZqlistaListText, PopFirstTakesTextBeforeFirstLineFeed) {
  const PopCase cases[] = {
      {"a\nb\nc", "a", "b\nc"}, {"abc", "abc", ""}, {"", "", ""},
      {"\nb", "", "b"},         {"a\n", "a", ""},   {"\n", "", ""},
  };
  for (const auto& c : cases) {
    std::string list = c.list;
    // The old content shows that a terminator is written even when the popped element is empty.
    char element[16] = "stale";
    EXPECT_EQ(list_pop_first(list.data(), element, sizeof element), std::strlen(c.element)) << c.list;
    EXPECT_STREQ(element, c.element) << c.list;
    EXPECT_STREQ(list.c_str(), c.rest) << c.list;
  }
}

// The line feed before the element goes with it, so "a\n" gives an empty element and leaves "a".
TEST(ZqlistaListText, PopLastTakesTextAfterLastLineFeed) {
  const PopCase cases[] = {
      {"a\nb\nc", "c", "a\nb"}, {"abc", "abc", ""}, {"", "", ""},
      {"a\n", "", "a"},         {"\nb", "b", ""},   {"\n", "", ""},
  };
  for (const auto& c : cases) {
    std::string list = c.list;
    char element[16] = "stale";
    EXPECT_EQ(list_pop_last(list.data(), element, sizeof element), std::strlen(c.element)) << c.list;
    EXPECT_STREQ(element, c.element) << c.list;
    EXPECT_STREQ(list.c_str(), c.rest) << c.list;
  }
}

TEST(ZqlistaListText, PoppingUntilEmptyYieldsEveryElementInOrder) {
  char list[] = "\nfirst\n\nlast";
  std::vector<std::string> popped;
  char element[16];
  // The loop looks at the list and not at the element, since an empty element does not mean the
  // end. A list ending in a line feed would stop one short: popping "a" from "a\n" leaves an empty
  // text, and the last empty element is not seen.
  while (list[0] != '\0') {
    list_pop_first(list, element, sizeof element);
    popped.emplace_back(element);
  }
  EXPECT_EQ(popped, (std::vector<std::string>{"", "first", "", "last"}));
}

TEST(ZqlistaListText, PoppedElementIsCutToCapacityAndFullLengthReturned) {
  using Pop = size_t (*)(char*, char*, size_t);
  const struct {
    Pop pop;
    const char* list;
    const char* rest;
  } pops[] = {{list_pop_first, "abcdef\nxy", "xy"}, {list_pop_last, "xy\nabcdef", "xy"}};
  const struct {
    size_t capacity;
    const char* element;
  } capacities[] = {{4, "abc"}, {1, ""}, {6, "abcde"}, {7, "abcdef"}};
  for (const auto& p : pops) {
    for (const auto& c : capacities) {
      std::string list = p.list;
      std::vector<char> element(16, kGuard);
      // The result is the full length 6 at every capacity, so a result not below the capacity
      // means the element was cut: 6 bytes hold "abcde", and 7 hold all of it.
      EXPECT_EQ(p.pop(list.data(), element.data(), c.capacity), 6u);
      EXPECT_STREQ(element.data(), c.element);
      EXPECT_TRUE(guard_intact(element, c.capacity)) << c.capacity;
      EXPECT_STREQ(list.c_str(), p.rest);
    }
    // No element buffer at all: the list still loses its element.
    std::string list = p.list;
    std::vector<char> element(16, kGuard);
    // With capacity 0 not even a terminator may be written.
    EXPECT_EQ(p.pop(list.data(), element.data(), 0), 6u);
    EXPECT_TRUE(guard_intact(element, 0));
    EXPECT_STREQ(list.c_str(), p.rest);
  }
}

TEST(ZqlistaListText, AppendNeverWritesPastCapacityAndLeavesListWhole) {
  const struct {
    const char* list;
    const char* element;
    size_t capacity;
    int result;
    const char* after;
  } cases[] = {
      {"", "a", 2, 1, "a"},           {"", "a", 1, 0, ""},
      {"a", "b", 4, 1, "a\nb"},       {"a", "b", 3, 0, "a"},
      {"a", "", 3, 1, "a\n"},         {"", "", 1, 1, ""},
      {"a\nb", "cd", 7, 1, "a\nb\ncd"}, {"a\nb", "cd", 6, 0, "a\nb"},
      {"abc", "d", 3, 0, "abc"},  // capacity smaller than the text already there
  };
  // The room needed is the old text, a line feed if the list is not empty, the element and the
  // terminator. "a" plus "b" takes 4 bytes, so 3 is refused. An empty element added to an empty
  // list changes nothing and still returns 1.
  for (const auto& c : cases) {
    auto list = guarded(c.list);
    EXPECT_EQ(list_append(list.data(), c.element, c.capacity), c.result) << c.list << "+" << c.element;
    EXPECT_STREQ(list.data(), c.after);
    // For "abc" with capacity 3 the terminator already lies past the capacity, so the guard check
    // starts behind whichever reaches further.
    EXPECT_TRUE(guard_intact(list, std::max(c.capacity, std::strlen(c.list) + 1)));
  }
}

TEST(ZqlistaListText, AppendWithoutDuplicatesAddsMissingElementsInOrder) {
  const struct {
    const char* list;
    const char* other;
    size_t capacity;
    int result;
    const char* after;
  } cases[] = {
      {"a\nb", "b\nc\nc\na", 64, 1, "a\nb\nc"},
      {"", "x\ny\nx", 64, 1, "x\ny"},
      {"a", "A", 64, 1, "a\nA"},  // letter case counts
      {"a", "", 64, 1, "a"},
      {"a", "bb\ncc", 5, 0, "a\nbb"},   // cc no longer fits
      {"a", "bbbb\nc", 5, 0, "a"},      // stops at the first that does not fit
      {"a", "a\nbb", 5, 1, "a\nbb"},    // present elements need no room
      {"x", "\ny", 64, 1, "x\n\ny"},    // an empty element is an element
  };
  // Each element is looked up in the list as it has grown so far: from "b\nc\nc\na" only the first
  // "c" is added to "a\nb". A result of 0 does not mean an unchanged list, since "bb" stays when
  // "cc" no longer fits.
  for (const auto& c : cases) {
    auto list = guarded(c.list);
    EXPECT_EQ(list_append_without_duplicates(list.data(), c.other, c.capacity), c.result) << c.other;
    EXPECT_STREQ(list.data(), c.after) << c.other;
    EXPECT_TRUE(guard_intact(list, std::max(c.capacity, std::strlen(c.list) + 1)));
  }
}

TEST(ZqlistaListText, LengthIsAndContainsSplitAtLineFeeds) {
  const struct {
    const char* list;
    size_t length;
    int is;
  } cases[] = {{"", 0, 0}, {nullptr, 0, 0}, {"a", 1, 0}, {"a\nb", 2, 1}, {"\n", 2, 1}, {"a\n\nb\n", 4, 1}};
  // The length is the number of line feeds plus one, except that empty and null texts give 0.
  // "a\n\nb\n" has three line feeds and so four elements.
  for (const auto& c : cases) {
    EXPECT_EQ(list_length(c.list), c.length) << (c.list ? c.list : "(null)");
    EXPECT_EQ(list_is(c.list), c.is) << (c.list ? c.list : "(null)");
  }

  const struct {
    const char* list;
    const char* element;
    int contained;
  } members[] = {
      {"ab\ncd", "ab", 1}, {"ab\ncd", "cd", 1}, {"ab\ncd", "c", 0},  {"ab\ncd", "b\nc", 0},
      {"ab\ncd", "AB", 0}, {"ab\n", "", 1},     {"ab", "", 0},       {"", "", 0},
      {nullptr, "a", 0},   {"a\n\nb", "", 1},
  };
  // A match must cover one whole element: "c" is just part of "cd", and "b\nc" spans two. The
  // empty element is found in "ab\n" but not in "ab".
  for (const auto& m : members) {
    EXPECT_EQ(list_contains(m.list, m.element), m.contained) << (m.list ? m.list : "(null)") << " / " << m.element;
  }
}

TEST(ZqlistaListText, SublistIgnoresOrderButNotCase) {
  const struct {
    const char* a;
    const char* b;
    int result;
  } cases[] = {
      {"b\na", "a\nb\nc", 1}, {"a\nd", "a\nb\nc", 0}, {"", "a", 1},         {"a", "", 0},
      {"A", "a\nb", 0},       {"a\na", "a", 1},       {"a\nb", "a\nb", 1},  {nullptr, nullptr, 1},
  };
  // Repeats need no partner, so "a\na" is a sublist of "a". An empty or null list is a sublist
  // even of an empty one.
  for (const auto& c : cases) {
    EXPECT_EQ(list_is_sublist(c.a, c.b), c.result) << (c.a ? c.a : "(null)") << " in " << (c.b ? c.b : "(null)");
  }
}

TEST(ZqlistaListText, FirstElementLengthPointsBehindSeparator) {
  const struct {
    const char* text;
    char separator;
    size_t length;
    long rest_offset;  // -1: no further element
  } cases[] = {
      {"ab:cd", ':', 2, 3},  {"abc", ':', 3, -1},    {"ab:", ':', 2, 3},  {":x", ':', 0, 1},
      {"a\nb:c", '\n', 1, 2}, {"a:b\nc", '\n', 3, 4}, {"", '\n', 0, -1},   {"a\n", '\n', 1, 2},
  };
  for (const auto& c : cases) {
    // No case expects the text's own start, so a call that left this pointer alone would fail in
    // either branch. A trailing separator gives a pointer to the terminator, meaning one more
    // empty element, while null means none.
    const char* rest = c.text;
    EXPECT_EQ(list_get_first_element_length(c.text, &rest, c.separator), c.length) << c.text;
    if (c.rest_offset < 0) {
      EXPECT_EQ(rest, nullptr) << c.text;
    } else {
      EXPECT_EQ(rest, c.text + c.rest_offset) << c.text;
    }
  }
}

}  // namespace
