// Data-source clients: one node per client name in table order, the code guard on Python.
#include <gtest/gtest.h>

#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/data_sources.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"

namespace vesk::parsers::code::extractors::data_sources {
namespace {

TEST(DataSources, Clients) {
  struct Case {
    std::string_view path, text;
    std::vector<std::string> want;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a.py", "import psycopg\nconn = pg.connect()", {"data_source:postgres"}, {}},
      {"a.ts", "const c = redis.createClient()", {"data_source:redis"}, {}},
      {"a.ts", "import Redis from 'ioredis'; redis.get()", {"data_source:redis"}, {}},
      {"a.py", "# uses sqlalchemy\nx = 'sqlalchemy'\n", {}, {"[code-guard] data_sources lang=python dropped=2 path=a.py"}},
      {"a.js", "// uses sqlalchemy\n", {"data_source:sqlalchemy"}, {}},
      {"a.js", "const u = img.pg.src", {"data_source:postgres"}, {}},
      {"a.go", "mailgun := Mailgun(); db := mysql.Open()", {"data_source:mysql", "data_source:mailgun"}, {}},
      {"a.go", "", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto presence = find_needles(c.text);
    const NeedlePresence* passes[] = {nullptr, &presence};
    for (const NeedlePresence* p : passes) {
      auto g = code_guard::make_file_guard(c.text, c.path);
      auto x = extract(c.text, c.path, 1, 7, g, p);
      std::vector<std::string> got;
      for (const auto& n : x.nodes) got.push_back(x.nav.qnames.at(n.id));
      EXPECT_EQ(got, c.want);
      EXPECT_EQ(x.lines, c.lines);
      EXPECT_EQ(x.edges.size(), x.nodes.size());
    }
  }
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::data_sources
