/*
 * Checks that retain_unlisted drops each text found in the second list, matching case and spaces
 * exactly and keeping the order of the rest.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code {
namespace text_test {

TEST(Text, RetainUnlisted) {
  using V = std::vector<std::string>;
  struct Case {
    V texts, listed, want;
  };
  const Case kCases[] = {
      {{"a", "b", "c", "b"}, {"b"}, {"a", "c"}},
      {{"a", "b"}, {}, {"a", "b"}},
      {{}, {"a"}, {}},
      {{"A", "a", "a "}, {"a"}, {"A", "a "}},
      {{"x", "y"}, {"y", "x"}, {}},
  };
  for (const Case& c : kCases) {
    // The call edits its argument, so the const row is copied.
    V t = c.texts;
    retain_unlisted(t, c.listed);
    EXPECT_EQ(t, c.want);
  }
}

}  // namespace
}  // namespace vesk::parsers::code
