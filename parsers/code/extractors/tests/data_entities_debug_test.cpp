// The three VESK_DATA_DEBUG lines of the data-entity extractor. The switch is read once per
// process, so this program turns it on before its first scan.
#include <cstdlib>

#include <gtest/gtest.h>

#include "vesk/parsers/code/extractors/data_entities.hpp"

namespace de = vesk::parsers::code::extractors::data_entities;
using Lines = std::vector<std::string>;

namespace data_entities_debug_test {

// Namespace-scope initialization sets the variable before the test body calls extract, which
// matters because the extractor keeps the first value it reads. The final argument 1 makes setenv
// replace a value inherited from the environment.
const bool kSwitchOn = [] {
  ::setenv("VESK_DATA_DEBUG", "1", 1);
  return true;
}();

struct Case {
  const char* name;
  const char* text;
  Lines lines;
};

const Case kCases[] = {
    {"nothing to say", "x = 1\n// a comment\n", {}},
    {"tables with lines",
     "a = 'SELECT * FROM users'\n\nb = 'DELETE FROM logs JOIN users ON 1'\n",
     {"[data-entity] literals=2 sql=2 tables=users@1,logs@3 ctes=0 collections=- rejected_fn=0 rejected_fmt=0"}},
    {"placeholder only",
     "q = \"SELECT * FROM t WHERE id = %v\"",
     {"[data-entity] literals=1 sql=0 tables=- ctes=0 collections=- rejected_fn=0 rejected_fmt=1"}},
    {"collections",
     "db.collection('users').find()",
     {"[data-entity] literals=1 sql=0 tables=- ctes=0 collections=users rejected_fn=0 rejected_fmt=0"}},
    {"declarations",
     "__tablename__ = 'users'\n__tablename__ = get()\ndb_table = 'select'\n",
     {"[data-entity] decl needles=3 kept=1 rejected_nonliteral=1 rejected_shape=1"}},
    {"cypher and a word outside",
     "// create a node\ns.run(\"MATCH (u:User) RETURN u\"); s.run(\"MERGE (v:User)\")",
     {"[data-entity] cypher statements=2 labels=User rejected_outside_literal=1"}},
    {"settings window",
     "class D:\n    class Settings:\n        x = 1\n",
     {"[data-entity] decl needles=1 kept=0 rejected_nonliteral=1 rejected_shape=0"}},
};

TEST(DataEntityDebug, Lines) {
  ASSERT_TRUE(kSwitchOn);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The whole list is compared, so an unexpected extra line fails as well, and an empty list
    // demands silence.
    EXPECT_EQ(de::extract(c.text, 1, 2).lines, c.lines);
  }
}

}  // namespace
