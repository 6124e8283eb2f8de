/*
 * Pins the exact texts and table lookups used for framework facts: ORM table cells, qualified
 * names, repository stores, builtin types and infrastructure roles. The functions are called
 * directly, with no source parsed. The call edge test reads its evidence back through
 * code_domain::evidence_of, so it checks that writer and reader agree.
 */
#include <gtest/gtest.h>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/parsers/code/framework_tables.hpp"

namespace vesk::parsers::code {
namespace framework_tables_test {

TEST(FrameworkTables, TableCell) {
  graph::Cell c = table_cell_json("users", "jpa");
  EXPECT_EQ(c.kind, graph::CellType::CODE);
  EXPECT_EQ(c.payload.kind, graph::PayloadKind::Json);
  // Compared as text, so key order matters: orm comes before table.
  EXPECT_EQ(c.payload.data, R"({"orm":"jpa","table":"users"})");
  EXPECT_EQ(table_cell_json("we\"ird", "typeorm").payload.data,
            R"({"orm":"typeorm","table":"we\"ird"})");
}

TEST(FrameworkTables, Names) {
  EXPECT_EQ(data_entity_qname("sql", "User"), "data_entity:sql:User");
  EXPECT_EQ(infra_qname("service", "api"), "infra:service:api");
}

TEST(FrameworkTables, SpringDataStores) {
  struct Case {
    const char* name;
    const char* store;
  };
  // Names must match whole and in exact case: jparepository finds nothing, and MyRepository is not
  // accepted for its ending.
  constexpr Case kCases[] = {{"MongoRepository", "nosql"}, {"JpaRepository", "sql"},
                             {"Repository", "sql"},        {"jparepository", nullptr},
                             {"MyRepository", nullptr},    {"", nullptr}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto got = spring_data_store(c.name);
    if (c.store == nullptr) {
      EXPECT_FALSE(got.has_value());
    } else {
      EXPECT_EQ(got, std::optional<std::string_view>(c.store));
    }
  }
}

TEST(FrameworkTables, BuiltinTypes) {
  // The Kotlin and Java tables differ: String is in Java's alone, and the primitive int is in
  // neither.
  EXPECT_FALSE(is_kotlin_builtin_type("String"));
  EXPECT_TRUE(is_java_builtin_type("String"));
  EXPECT_TRUE(is_kotlin_builtin_type("MutableList"));
  EXPECT_TRUE(is_java_builtin_type("CharSequence"));
  EXPECT_FALSE(is_kotlin_builtin_type("int"));
  EXPECT_FALSE(is_java_builtin_type("int"));
}

TEST(FrameworkTables, IacRoles) {
  // Case is ignored but the whole type must match, so aws_lbx does not become ingress. A type
  // without a role comes back unchanged.
  EXPECT_EQ(iac_resource_role("AWS_ECS_SERVICE"), "service");
  EXPECT_EQ(iac_resource_role("aws_lb"), "ingress");
  EXPECT_EQ(iac_resource_role("kubernetes_cron_job_v1"), "cronjob");
  EXPECT_EQ(iac_resource_role("aws_s3_bucket"), "aws_s3_bucket");
  EXPECT_EQ(iac_resource_role("aws_lbx"), "aws_lbx");
}

TEST(FrameworkTables, IntraFileCallEdge) {
  graph::Edge e = intra_file_call_edge("python", 7, 9, 12);
  EXPECT_EQ(e.from, 7u);
  EXPECT_EQ(e.to, 9u);
  EXPECT_EQ(e.category, graph::EdgeCategory::CALLS);
  EXPECT_EQ(e.confidence, graph::Confidence::Strong);
  auto ev = code_domain::evidence_of(e.cells);
  ASSERT_TRUE(ev.has_value());
  EXPECT_EQ(ev->emitter, "parser:python");
  EXPECT_EQ(ev->rule, std::optional<std::string>("intra_file"));
  // The evidence carries the line but no file.
  EXPECT_FALSE(ev->file.has_value());
  EXPECT_EQ(ev->line, std::optional<uint32_t>(12));
  EXPECT_EQ(ev->basis, code_domain::EvidenceBasis::site);
}

}  // namespace
}  // namespace vesk::parsers::code
