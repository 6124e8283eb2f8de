// The language table: names round-trip, and the graph-build and family columns.
#include "vesk/graph/language.hpp"

#include <gtest/gtest.h>

namespace vesk::graph {
namespace language_test {

// Checks the language table in both directions and then its columns for chosen rows. The first
// test walks the table itself, so a new row is covered at once; the second names its expected
// values by hand.
TEST(Language, NamesRoundTrip) {
  for (const LanguageRow& r : LANGUAGE_TABLE) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(language_from_name(r.name), r.language);
    EXPECT_EQ(language_name(r.language), r.name);
  }
  // Lookup is exact: other case, a trailing space or a name without a row finds nothing.
  for (const char* other : {"", "yaml", "TypeScript", "javascript", "c_cpp "})
    EXPECT_EQ(language_from_name(other), std::nullopt) << other;
}

TEST(Language, Columns) {
  struct Case {
    const char* name;
    Language language, graph_language, family;
    bool front_end;
  };
  // Vue and Angular use TypeScript in both columns, while Kotlin keeps its own graph language but
  // belongs to the Java family.
  constexpr Case kCases[] = {
      {"vue", Language::VUE, Language::TYPESCRIPT, Language::TYPESCRIPT, true},
      {"angular", Language::ANGULAR, Language::TYPESCRIPT, Language::TYPESCRIPT, true},
      {"typescript", Language::TYPESCRIPT, Language::TYPESCRIPT, Language::TYPESCRIPT, true},
      {"kotlin", Language::KOTLIN, Language::KOTLIN, Language::JAVA, false},
      {"c_cpp", Language::C_CPP, Language::C_CPP, Language::C_CPP, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const LanguageRow& r = language_row(c.language);
    EXPECT_EQ(r.name, c.name);
    EXPECT_EQ(r.graph_language, c.graph_language);
    EXPECT_EQ(r.family, c.family);
    EXPECT_EQ(is_front_end(c.language), c.front_end);
  }
}

}  // namespace
}  // namespace vesk::graph
