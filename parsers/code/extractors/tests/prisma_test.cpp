// Prisma schemas: the line parser's blocks, depth and provider, the entities and the report.
#include <gtest/gtest.h>

#include "vesk/parsers/code/extractors/prisma.hpp"

namespace vesk::parsers::code::extractors::prisma {
namespace prisma_test {

// Flattens each model to its name, followed by an equals sign and the table if it is mapped: User
// with the table users becomes User=users, and an unmapped Post stays Post.
std::vector<std::string> model_names(std::string_view text) {
  std::vector<std::string> out;
  // The loop binds to a data member of the temporary result, which keeps the whole result alive
  // until the loop ends.
  for (const auto& m : parse_schema(text).models) out.push_back(m.name + (m.table ? "=" + *m.table : ""));
  return out;
}

TEST(Prisma, Models) {
  struct Case {
    std::string_view text;
    std::vector<std::string> models;
  };
  // A repeated model keeps its first form, and a blank map counts as none. Braces in strings or
  // comments do not change the depth, but surplus open braces in D do, so model E is swallowed as
  // part of D. A block still open at the end of the text counts.
  const Case cases[] = {
      {"model User {\n  id Int\n  @@map(\"users\")\n}\nmodel Post {\n id Int\n}\n", {"User=users", "Post"}},
      {"model User{\n}\n", {"User"}},
      {"model 1User {\n}\n", {}},
      {"model User {\n @@map(\"a\")\n}\nmodel User {\n @@map(\"b\")\n}\n", {"User=a"}},
      {"model A {\n x String @default(\"}\") // }\n @@map(\"t\")\n}\n", {"A=t"}},
      {"model One { id Int @id }\nmodel Two { id Int }", {"One", "Two"}},
      {"model Open {\n id Int\n", {"Open"}},
      {"model B {\n @@map(\"  \")\n}\n", {"B"}},
      {"model D {\n a {{{{{{{{{\n}\nmodel E {\n}\n", {"D"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(model_names(c.text), c.models);
  }
}

TEST(Prisma, Provider) {
  EXPECT_EQ(parse_schema("datasource db {\n provider = \"postgresql\"\n}").provider, "postgresql");
  EXPECT_EQ(parse_schema("datasource db {\n provider = [\"sqlite\"]\n}").provider, "sqlite");
  // The first provider line decides even when it holds no literal, so the later "x" is not taken
  // up.
  EXPECT_FALSE(parse_schema("datasource db {\n provider = env(\"P\")\n provider = \"x\"\n}").provider);
  // A provider counts only in a datasource block.
  EXPECT_FALSE(parse_schema("generator c {\n provider = \"prisma-client-js\"\n}").provider);
}

TEST(Prisma, EntitiesAndReport) {
  auto x = extract("datasource d {\n provider = \"mongodb\"\n}\nmodel Cart {\n @@map(\"carts\")\n}\n", 1, 7,
                   std::nullopt);
  ASSERT_EQ(x.nodes.size(), 1u);
  EXPECT_EQ(x.nav.qnames.at(x.nodes[0].id), "data_entity:nosql:Cart");
  ASSERT_EQ(x.nodes[0].cells.size(), 1u);
  // The payload is compared as text, so key order and spacing matter too.
  EXPECT_EQ(x.nodes[0].cells[0].payload.data.str(), R"({"orm":"prisma","table":"carts"})");
  EXPECT_EQ(report(x, "p/schema.prisma"),
            "[orm-prisma] models=1 mapped=1 provider=mongodb datasource=here file=p/schema.prisma");
  // With no datasource in the text, the provider passed in is used and reported as repo.
  auto repo = extract("model A {\n}\n", 1, 7, std::string("mysql"));
  EXPECT_EQ(report(repo, "a.prisma"), "[orm-prisma] models=1 mapped=0 provider=mysql datasource=repo file=a.prisma");
  auto none = extract("", 1, 7, std::nullopt);
  EXPECT_EQ(report(none, "b.prisma"), "[orm-prisma] models=0 mapped=0 provider=- datasource=none file=b.prisma");
}

TEST(Prisma, FilesAndCommonProvider) {
  EXPECT_TRUE(is_prisma_schema("db/schema.prisma"));
  EXPECT_FALSE(is_prisma_schema("schema.PRISMA"));
  EXPECT_FALSE(is_prisma_schema("x/.prisma"));
  std::string pg = "datasource d {\n provider = \"postgresql\"\n}", my = "datasource d {\n provider = \"mysql\"\n}";
  using Files = std::vector<std::pair<std::string_view, std::string_view>>;
  // A file without a datasource does not break the agreement, whereas two different providers
  // leave none. A file that is not a schema by name is ignored, whatever its text holds.
  EXPECT_EQ(common_datasource_provider(Files{{"a.prisma", pg}, {"b.prisma", "model X {\n}"}}), "postgresql");
  EXPECT_FALSE(common_datasource_provider(Files{{"a.prisma", pg}, {"b.prisma", my}}));
  EXPECT_FALSE(common_datasource_provider(Files{{"a.txt", pg}}));
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::prisma
