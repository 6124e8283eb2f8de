// The local import filter over hand-made records: intra-repository modules, unique local
// symbols and path aliases leave the IMPORTS cells, over more records than one slice holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build/grafts.hpp"
#include "build/import_cells.hpp"

namespace vesk::engine::build {
namespace local_imports_test {

void declare(graph::FileParse& r, graph::NodeId id, graph::NodeKind kind, const std::string& name,
             const std::string& qname) {
  graph::Node n;
  n.id = id;
  r.nodes.push_back(n);
  graph::define(r.nav, id, name, qname, kind, std::nullopt);
}

graph::ImportStmt symbol(const std::string& module, const std::string& name) {
  return {"", graph::ImportSymbol{module, name, std::nullopt, 0}, 0};
}

graph::ImportStmt module(const std::string& path) { return {"", graph::ImportModule{path, std::nullopt}, 0}; }

// The payloads of the IMPORTS cells of one node.
std::vector<std::string> imports_of(const graph::Node& n) {
  std::vector<std::string> out;
  for (const auto& c : n.cells)
    if (c.kind == graph::CellType::IMPORTS) out.emplace_back(c.payload.data);
  return out;
}

TEST(LocalImports, DropsWhatTheRepositoryDeclares) {
  rpc_needles::LanguageGroups groups;
  auto& kotlin = groups["kotlin"];
  // Many declaring records, so the index and the filter run in several slices.
  for (int i = 0; i < 300; ++i) {
    graph::FileParse r = graph::FileParse{};
    declare(r, 10000 + i, graph::NodeKind::PACKAGE, "m" + std::to_string(i), "com::acme::m" + std::to_string(i));
    declare(r, 20000 + i, graph::NodeKind::CLASS, "Widget" + std::to_string(i), "Widget" + std::to_string(i));
    if (i < 2) declare(r, 30000 + i, graph::NodeKind::CLASS, "Dup", "Dup");
    attach_imports_cells(r, "kotlin");
    kotlin.push_back(std::move(r));
  }
  graph::FileParse user = graph::FileParse{};
  declare(user, 1, graph::NodeKind::MODULE, "User.kt", "app/User.kt");
  declare(user, 2, graph::NodeKind::FUNCTION, "run", "app/User.kt::run");
  user.imports = {symbol("com.acme.m5", "X"),     // a declared package prefix
                  symbol("org.other", "Y"),       // outside
                  symbol("io.w", "Widget7"),      // a type declared once
                  symbol("io.d", "Dup"),          // a type declared twice
                  symbol("io.e", "m3"),           // a package short name declared once
                  symbol("org.other.deep", "Z")};
  attach_imports_cells(user, "kotlin");
  attach_imports_cells(user, "kotlin");  // a second cell, folded into one
  kotlin.push_back(std::move(user));
  // A record without IMPORTS cells is neither read nor rewritten.
  graph::FileParse bare = graph::FileParse{};
  declare(bare, 3, graph::NodeKind::CLASS, "Bare", "Bare");
  kotlin.push_back(std::move(bare));

  graph::FileParse page = graph::FileParse{};
  declare(page, 4, graph::NodeKind::MODULE, "page.ts", "web/page.ts");
  page.imports = {module("lib/util"), module("react")};
  attach_imports_cells(page, "typescript");
  groups["typescript"].push_back(std::move(page));

  std::vector<TsAliasGroup> aliases(1);
  aliases[0].patterns.push_back(TsPathAlias{"lib/*", "src/lib/*"});
  GraftInputs in;
  in.ts_aliases = aliases;
  in.source = "r";
  std::vector<WalkedFile> files;

  testing::internal::CaptureStderr();
  filter_repository_imports(groups, files, in);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[imports] local-filter: kept 3, dropped 4 intra-repo name(s) across 2 language group(s) repo=r\n");

  const auto& got = groups["kotlin"][300];
  for (const auto& n : got.nodes) EXPECT_EQ(imports_of(n), (std::vector<std::string>{R"(["io.d","org.other"])"}));
  for (int i : {0, 150, 299})
    for (const auto& n : groups["kotlin"][i].nodes) EXPECT_EQ(imports_of(n), (std::vector<std::string>{"[]"}));
  EXPECT_TRUE(imports_of(groups["kotlin"][301].nodes[0]).empty());
  EXPECT_EQ(imports_of(groups["typescript"][0].nodes[0]), (std::vector<std::string>{R"(["react"])"}));
}

TEST(LocalImports, NoImportsCellPrintsNothing) {
  rpc_needles::LanguageGroups groups;
  graph::FileParse r;
  declare(r, 1, graph::NodeKind::CLASS, "A", "A");
  r.imports = {module("x.y")};
  groups["java"].push_back(std::move(r));
  GraftInputs in;
  std::vector<WalkedFile> files;
  testing::internal::CaptureStderr();
  filter_repository_imports(groups, files, in);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(imports_of(groups["java"][0].nodes[0]).empty());
}

}  // namespace
}  // namespace vesk::engine::build
