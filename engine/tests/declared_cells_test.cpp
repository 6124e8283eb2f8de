// The overlay's declared model written onto built graphs: where each record anchors with and
// without a root project, the "[declared]" lines, the detail cap and the rule count; and the
// ingest as a build runs it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "sidecar/declared.hpp"
#include "sidecar/snapshot_steps.hpp"
#include "vesk/engine/api.hpp"
#include "vesk/engine/check.hpp"

namespace fs = std::filesystem;
using namespace vesk;

namespace declared_cells_test {

// Builds graphs from fixture repositories, writes overlay records onto them and checks where each
// record lands and what stderr says about it. The main path is ingest(): built() makes the graph,
// the overlay text is parsed, ingest_declared_cells writes the cells and the "[declared]" lines
// are captured; entry_ids() then reads the ids back from one node. Two tests need no graph and
// call the path and record functions on a hand-made DeclaredContext. The last one runs a whole
// build over a copied repository with its own .vesk directory.
const fs::path kFixtures = fs::path(VESK_SOURCE_DIR) / "tests/fixtures/declared";

// A failed build fails the test and yields an empty graph; ingest() then throws at repos.at(0) and
// does not read past the end.
graph::Graph built(const std::string& name) {
  auto out = engine::generate((kFixtures / name).string(), false, true);
  EXPECT_TRUE(out) << out.error().message;
  return out ? std::move(out->graph) : graph::Graph{};
}

std::vector<std::string> entry_ids(const graph::Graph& g, const std::string& qname, graph::CellType t) {
  std::vector<std::string> ids;
  for (const auto& r : g.repos)
    for (const auto& n : r.nodes) {
      auto q = r.nav.qnames.find(n.id);
      if (q == r.nav.qnames.end() || q->second != qname) continue;
      if (const graph::Cell* c = graph::find_cell(n.cells, t))
        for (const auto& e : nlohmann::json::parse(std::string(c->payload.data.view())))
          ids.push_back(e.value("id", ""));
      // Stops at the first node of that name, with or without the cell. An empty result can
      // therefore mean that the node is missing or that it has no cell of this type.
      return ids;
    }
  return ids;
}

// The decl of the stanza whose first line after its header is `needle`.
std::string decl_before(std::string_view text, std::string_view needle) {
  size_t at = text.find(needle);
  return ".vesk/overlay.toml:" + std::to_string(std::count(text.begin(), text.begin() + at, '\n'));
}

std::vector<std::string> declared_lines(const std::string& err) {
  std::vector<std::string> out;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("[declared]")) out.push_back(line);
  return out;
}

// Carries the graph after the ingest, the captured lines in the order they were printed, and
// whether the ingest reported that it wrote anything.
struct Ingested {
  graph::Graph g;
  std::vector<std::string> lines;
  bool written = false;
};

Ingested ingest(const std::string& fixture, const std::string& text) {
  Ingested out{built(fixture), {}, false};
  engine::RepoSetup setup;
  setup.root = kFixtures / fixture;
  setup.source = "R";
  setup.repo = out.g.repos.at(0).repo;
  const auto file = engine::overlay::parse(text);
  // Keeps a typo in a test's overlay from passing as an ingest result. gtest evaluates the
  // streamed front() only on failure, so it is not reached for an empty list.
  EXPECT_TRUE(file.warnings.empty()) << file.warnings.front();
  // Starts after built(), so lines printed by the fixture's own build do not mix with those of
  // this ingest.
  testing::internal::CaptureStderr();
  out.written = engine::build::ingest_declared_cells(out.g, setup, file);
  out.lines = declared_lines(testing::internal::GetCapturedStderr());
  return out;
}

// The path "./web/" is deliberately not in normal form. Layer and allow both name core first,
// which decides where they land when there is no root project.
constexpr std::string_view kModel = R"(version = 1
[[component]]
name = "core"
paths = ["pkg"]
[[component]]
name = "web"
paths = ["./web/"]
[[layer]]
name = "base"
components = ["core", "web"]
[[constraint]]
id = "core-web"
kind = "allow"
from = "core"
to = "web"
)";

TEST(DeclaredCells, WithoutARootProjectLayersAndAllowsFollowTheirFirstComponent) {
  auto r = ingest("plain", std::string(kModel));
  EXPECT_TRUE(r.written);
  // The allow is counted twice: as constraint=1 in the first line and as allows=1 in the second,
  // where anchored=4 is two components, one layer and one allow.
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                         "[declared] repo=R constraint=1 decision=0 note=0 anchored=1 orphaned=0 "
                         "(anchor_qname=0 anchor_project=0 anchor_module=1)",
                         "[declared] model repo=R components=2 layers=1 allows=1 anchored=4 orphaned=0"}));
  // With no project to hold them, components sit on the module under their path, and the layer and
  // the allow join core on pkg::mod.
  EXPECT_EQ(entry_ids(r.g, "pkg::mod", graph::CellType::CONSTRAINT),
            (std::vector<std::string>{"component:core", "core-web", "layer:base"}));
  EXPECT_EQ(entry_ids(r.g, "web::app", graph::CellType::CONSTRAINT),
            (std::vector<std::string>{"component:web"}));
}

TEST(DeclaredCells, WithARootProjectEverythingScopedLandsOnIt) {
  const std::string text = std::string(kModel) + R"([[constraint]]
id = "inv1"
kind = "invariant"
scope = "./"
text = "stays small"
[[constraint]]
id = "no-pkg"
kind = "forbid_edge"
from = "./pkg/"
to = "web"
[[decision]]
id = "d1"
title = "Keep it small"
status = "Accepted"
[[note]]
anchor = " pkg::mod::g "
text = "look here"
[[note]]
id = "n2"
anchor = "pkg::nowhere"
text = "lost"
)";
  auto r = ingest("rooted", text);
  // Three constraints, one decision and two notes make six records. core-web, inv1 and d1 land on
  // the project and the first note on its function, so four are anchored; no-pkg and n2 are
  // orphaned.
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                         "[declared] repo=R constraint=3 decision=1 note=2 anchored=4 orphaned=2 "
                         "(anchor_qname=1 anchor_project=3)",
                         "[declared] model repo=R components=2 layers=1 allows=1 anchored=4 orphaned=0",
                         "[declared] unapplied repo=R rules=1 kept_for_check=1",
                         "[declared] orphaned constraint id=no-pkg " + decl_before(text, "id = \"no-pkg\"") +
                             " scope=./pkg/ -> pkg (no PROJECT)",
                         "[declared] orphaned note id=n2 " + decl_before(text, "id = \"n2\"") + " anchor=pkg::nowhere"}));
  EXPECT_EQ(entry_ids(r.g, "project:.", graph::CellType::CONSTRAINT),
            (std::vector<std::string>{"component:core", "component:web", "core-web", "inv1", "layer:base", "no-pkg"}));
  EXPECT_EQ(entry_ids(r.g, "project:.", graph::CellType::DECISION), (std::vector<std::string>{"d1"}));
  // A note without an id is named by its position, and the blanks around its anchor are trimmed
  // before the lookup.
  EXPECT_EQ(entry_ids(r.g, "pkg::mod::g", graph::CellType::CONV), (std::vector<std::string>{"note#1"}));

  testing::internal::CaptureStderr();
  engine::build::report_declared_rules(r.g);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[declared] rules=3 (forbid_edge=0 no_cycle=0 invariant=2)\n");
  // The orphaned rule is kept on the root for the check, which names it and evaluates nothing.
  std::vector<engine::check::DeclaredRule> rules;
  for (auto& a : engine::check::declared_rules(r.g)) rules.push_back(std::move(a.rule));
  // The rules were moved out of the returned list, so they are searched by id here; the assertion
  // below guards the dereference.
  auto kept = std::find_if(rules.begin(), rules.end(), [](const engine::check::DeclaredRule& d) { return d.id == "no-pkg"; });
  ASSERT_NE(kept, rules.end());
  ASSERT_TRUE(kept->ignored.has_value());
  EXPECT_TRUE(kept->ignored->starts_with("orphaned constraint id=no-pkg ")) << *kept->ignored;
}

TEST(DeclaredCells, OrphansWithoutProjectsAndTheDetailCap) {
  std::string text = "version = 1\n[[decision]]\nid = \"d1\"\ntitle = \"t\"\n";
  for (int i = 0; i < 32; ++i) text += "[[note]]\nanchor = \"x\"\ntext = \"n\"\n";
  auto r = ingest("plain", text);
  EXPECT_FALSE(r.written);
  // One summary line, 32 detail lines and one closing line. The decision and 32 notes make 33
  // orphans, so one falls past the cap and is only counted.
  ASSERT_EQ(r.lines.size(), 1u + 32u + 1u);
  EXPECT_EQ(r.lines[0],
            "[declared] repo=R constraint=0 decision=1 note=32 anchored=0 orphaned=33 (anchor_qname=0 anchor_project=0)");
  // An empty scope means the repository root ".", which needs a PROJECT node that this fixture
  // does not have.
  EXPECT_EQ(r.lines[1], "[declared] orphaned decision id=d1 .vesk/overlay.toml:2 scope= -> . (no PROJECT)");
  EXPECT_EQ(r.lines[2], "[declared] orphaned note id=note#1 .vesk/overlay.toml:5 anchor=x");
  EXPECT_EQ(r.lines.back(), "[declared] ... 1 more detail lines");
  // Nothing declared at all: no line, no change.
  auto none = ingest("plain", "version = 1\n");
  EXPECT_FALSE(none.written);
  EXPECT_TRUE(none.lines.empty());
}

TEST(DeclaredCells, PathsNormaliseAndResolveOnce) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Blanks, one leading "./" and a trailing slash go, and whatever ends up empty becomes ".". Just
  // one prefix is removed, so "././x" keeps its second, and a backslash is an ordinary character.
  constexpr Case cases[] = {{" ./src/api/ ", "src/api"}, {"/", "."}, {"", "."}, {"./", "."},
                            {"././x", "./x"},          {"a\\b/", "a\\b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(engine::sidecar::normalize_declared_path(c.in), c.want);
  }
  engine::sidecar::DeclaredContext ctx;
  ctx.roots = {{"project:svc", "svc-label", "", "", "services/svc"}};
  // A project label resolves to that project's directory; a text that matches no label is only
  // normalised.
  EXPECT_EQ(engine::sidecar::resolve_declared_path(ctx, "svc-label"), "services/svc");
  EXPECT_EQ(engine::sidecar::resolve_declared_path(ctx, "./lib/"), "lib");
  // The context remembers its answers: two different paths asked for leave two entries.
  EXPECT_EQ(ctx.resolved.size(), 2u);
}

// Paths that only meet once project labels are resolved: the overlay's own check passes
// them, and the records carry the lost claim.
TEST(DeclaredCells, ComponentsClaimResolvedPathsOnce) {
  const std::string text = R"(version = 1
[[component]]
name = "a"
paths = ["services/svc"]
[[component]]
name = "b"
paths = ["svc-label"]
[[component]]
name = "c"
paths = ["lib", "two-label", "services/two"]
[[component]]
name = "d"
paths = ["lib-label"]
)";
  const auto file = engine::overlay::parse(text);
  ASSERT_TRUE(file.warnings.empty()) << file.warnings.front();
  engine::sidecar::DeclaredContext ctx;
  ctx.roots = {{"project:svc", "svc-label", "", "", "services/svc"},
               {"project:two", "two-label", "", "", "services/two"},
               {"project:lib", "lib-label", "", "", "lib"}};
  const auto records = engine::sidecar::declared_cells(file, ctx);
  ASSERT_EQ(records.size(), 4u);
  struct Want {
    const char* id;
    std::optional<std::string> rejected;
    const char* first_resolved;
  };
  // Claims are made on resolved paths in file order. b loses because its label leads to the
  // directory a already holds. c names services/two twice, once by label, and collides with
  // itself; that rejects the whole component and frees its "lib" for d.
  const Want want[] = {
      {"component:a", std::nullopt, "services/svc"},
      {"component:b", "path svc-label -> services/svc is already claimed by component a", "services/svc"},
      {"component:c", "path services/two -> services/two is already claimed by component c", "lib"},
      {"component:d", std::nullopt, "lib"},  // c claimed nothing, its earlier "lib" included
  };
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(want[i].id);
    EXPECT_EQ(records[i].id, want[i].id);
    EXPECT_EQ(records[i].rejected, want[i].rejected);
    EXPECT_EQ(records[i].anchor.resolved, want[i].first_resolved);
    EXPECT_TRUE(records[i].counts_model);
    EXPECT_FALSE(records[i].counts_declared);
  }
  // A rejected record still carries its full lists, duplicates included: paths as resolved,
  // paths_raw as written in the overlay.
  EXPECT_EQ(records[2].entry["paths"], nlohmann::json::parse(R"(["lib","services/two","services/two"])"));
  EXPECT_EQ(records[2].entry["paths_raw"], nlohmann::json::parse(R"(["lib","two-label","services/two"])"));
  EXPECT_EQ(records[3].entry["paths_raw"], nlohmann::json::parse(R"(["lib-label"])"));
}

TEST(DeclaredCells, ABuildWritesTheOverlayBesideTheSidecar) {
  // The process id keeps parallel runs apart. The directory is cleared first because a failed
  // ASSERT leaves the test before the cleanup at its end.
  fs::path repo = fs::temp_directory_path() / ("vesk_declared_build_" + std::to_string(::getpid()));
  fs::remove_all(repo);
  fs::copy(kFixtures / "rooted", repo, fs::copy_options::recursive);
  fs::create_directories(repo / ".vesk");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the build reads it.
  std::ofstream(repo / ".vesk" / "overlay.toml") << kModel << "[[decision]]\nid = \"d1\"\ntitle = \"t\"\n";
  std::ofstream(repo / ".vesk" / "cells.jsonl")
      << R"({"cell":"DECISION","entry":{"id":"d9","source":"api","title":"mine"},"qname":"project:."})" "\n";
  testing::internal::CaptureStderr();
  auto out = engine::generate(repo.string(), false, true);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(out) << out.error().message;
  // Both sources end up in one DECISION cell, the sidecar's d9 ahead of the overlay's d1.
  EXPECT_EQ(entry_ids(out->graph, "project:.", graph::CellType::DECISION), (std::vector<std::string>{"d9", "d1"}));
  // The only rule is the allow: it counts in rules= but belongs to none of the three kinds listed.
  EXPECT_NE(err.find("[declared] rules=1 (forbid_edge=0 no_cycle=0 invariant=0)\n"), std::string::npos) << err;
  fs::remove_all(repo);
}

}  // namespace
