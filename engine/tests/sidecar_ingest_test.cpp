// The sidecar step of a build over a small graph: every outcome of a row (bound, re-keyed,
// ambiguous, orphaned, rejected for each reason), the report's counters and lines, and the
// cells the graph ends up with.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "build/repo_steps.hpp"
#include "sidecar/cells.hpp"
#include "sidecar/ingest.hpp"
#include "vesk/graph/ids.hpp"

namespace fs = std::filesystem;
using namespace vesk;
using graph::CellType;
using graph::NodeId;
using graph::NodeKind;

namespace sidecar_ingest_test {

constexpr graph::RepoId kRepo = 77;
constexpr graph::RepoId kOther = 78;

struct TempRepo {
  fs::path root;
  TempRepo() {
    static int n = 0;
    root = fs::temp_directory_path() /
           ("vesk_sidecar_ingest_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    fs::remove_all(root);
    fs::create_directories(root);
  }
  ~TempRepo() { fs::remove_all(root); }
  void write(const std::string& rel, const std::string& text) const {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel, std::ios::binary) << text;
  }
  engine::RepoSetup setup() const {
    engine::RepoSetup s;
    s.root = root;
    s.source = "repo";
    s.repo = kRepo;
    return s;
  }
};

NodeId add(graph::RepoGraph& r, NodeKind kind, const std::string& name, const std::string& qname,
           std::optional<NodeId> parent, const std::string& file) {
  NodeId id = graph::node_id(r.repo, kind, qname);
  graph::Node n;
  n.id = id;
  n.repo = r.repo;
  n.cells.push_back(graph::json_cell(CellType::POSITION,
                                     R"({"file":")" + file + R"(","start_line":0,"end_line":1})"));
  r.nodes.push_back(std::move(n));
  graph::define(r.nav, id, name, qname, kind, parent);
  return id;
}

// svc.ts: module svc, functions run, moved (now svc::moved_to), and two nodes named svc::dup.
struct Fixture {
  graph::Graph g;
  NodeId run = 0, moved = 0, dup_fn = 0, dup_method = 0;
  Fixture() {
    graph::RepoGraph r;
    r.repo = kRepo;
    NodeId m = add(r, NodeKind::MODULE, "svc", "svc", std::nullopt, "src/svc.ts");
    run = add(r, NodeKind::FUNCTION, "run", "svc::run", m, "src/svc.ts");
    moved = add(r, NodeKind::FUNCTION, "moved_to", "svc::moved_to", m, "src/svc.ts");
    dup_fn = add(r, NodeKind::FUNCTION, "dup", "svc::dup", m, "src/svc.ts");
    dup_method = add(r, NodeKind::METHOD, "dup", "svc::dup", m, "src/svc.ts");
    g.repos.push_back(std::move(r));
    graph::RepoGraph other;
    other.repo = kOther;
    add(other, NodeKind::FUNCTION, "elsewhere", "lib::elsewhere", std::nullopt, "lib.ts");
    g.repos.push_back(std::move(other));
  }
  const graph::Node& node(NodeId id) const {
    for (const auto& n : g.repos[0].nodes)
      if (n.id == id) return n;
    throw std::logic_error("no node");
  }
};

std::string cell_row(const std::string& qname, const std::string& cell, const std::string& entry,
                     const std::string& extra = "") {
  return R"({"qname":")" + qname + R"(","cell":")" + cell + R"(","entry":)" + entry + extra + "}\n";
}

TEST(SidecarIngest, EveryOutcomeIsAppliedOrReported) {
  Fixture f;
  TempRepo repo;
  std::string decision = R"({"source":"api","id":"d1","title":"Use queues","status":"Accepted"})";
  std::string cells =
      cell_row("svc::run", "DECISION", decision) +
      cell_row("svc::run", "DECISION", R"({"source":"api","id":"d1","title":"Again","status":"SUPERSEDED"})") +
      cell_row("svc::run", "CONSTRAINT", R"({"source":"api","id":"c1","kind":"no_cycle"})") +
      cell_row("svc::run", "CONV", R"({"source":"api","id":"n1","text":"checked"})") +
      cell_row("svc::dup", "CONV", R"({"source":"api","id":"n1","text":"which?"})") +
      cell_row("svc::dup", "CONV", R"({"source":"api","id":"n1","text":"this"})",
               R"(,"kind":"METHOD")") +
      cell_row("svc::old_name", "CONV", R"({"source":"api","id":"n1","text":"moved"})",
               R"(,"hint":"v1|3|svc.ts|0000000000000000|moved_to")") +
      cell_row("svc::gone", "CONV", R"({"source":"api","id":"n1","text":"lost"})") +
      cell_row("lib::elsewhere", "CONV", R"({"source":"api","id":"n1","text":"other repo"})") +
      cell_row("svc::run", "ATTN", R"({"source":"api","id":"a"})") +
      cell_row("svc::run", "NOPE", "{}") +
      cell_row("svc::run", "DECISION", R"({"source":"api","id":"d2"})") +
      cell_row("svc::dup", "CONV", R"({"source":"api","id":"n1","text":"x"})",
               R"(,"kind":"method")") +
      "{\"qname\":\"\xFF\"}\n";
  repo.write(".vesk/cells.jsonl", cells);
  std::string vectors = R"({"qname":"svc::run","b64":"AAAAAAAAAAAAAAAAAAAAAA==","dims":4})" "\n"
                        R"({"qname":"svc::run","b64":"AAAAAAAAAAAAAAAA","dims":4})" "\n";
  repo.write(".vesk/vectors.jsonl", vectors);

  engine::build::SidecarReport r;
  EXPECT_TRUE(engine::build::ingest_cells_sidecar(f.g, repo.setup(), &r));
  EXPECT_EQ(r.rows, 16u);
  EXPECT_EQ(r.bound, 6u);
  EXPECT_EQ(r.rekeyed, 1u);
  EXPECT_EQ(r.ambiguous, 1u);
  EXPECT_EQ(r.orphaned, 2u);
  EXPECT_EQ(r.rejected, 6u);
  EXPECT_EQ(r.rows, r.bound + r.rekeyed + r.ambiguous + r.orphaned + r.rejected);
  // The line no reader could read, and every row the build could not apply, is named for
  // parse_errors as well.
  ASSERT_EQ(r.unread.size(), 9u);
  EXPECT_TRUE(r.unread[0].ends_with(":14: not UTF-8: invalid utf-8 sequence of 1 bytes from index 10 "
                                    "(stored cells left out of the graph)"));
  EXPECT_TRUE(r.unread[1].starts_with(".vesk/cells.jsonl qname=svc::dup cell=CONV: not applied: "
                                      "\"svc::dup\" names 2 nodes: "))
      << r.unread[1];
  EXPECT_EQ(r.unread[2], ".vesk/cells.jsonl qname=svc::gone cell=CONV: not applied: no node has this qname");
  EXPECT_EQ(r.unread[5], ".vesk/cells.jsonl qname=svc::run cell=NOPE: not applied: unknown cell type NOPE");
  EXPECT_EQ(r.applied, (std::array<uint64_t, 4>{1, 2, 3, 1}));
  EXPECT_EQ(engine::build::sidecar_summary_line(r, "repo"),
            "[cells] sidecar repo=repo rows=16 bound=6 rekeyed=1 ambiguous=1 orphaned=2 "
            "rejected=6 (CONSTRAINT=1 DECISION=2 CONV=3 VECTOR=1)");

  const std::string cells_file = (repo.root / ".vesk" / "cells.jsonl").string();
  const std::vector<std::string> expected = {
      "rejected " + cells_file + ":14: not UTF-8: invalid utf-8 sequence of 1 bytes from index 10",
      "ambiguous .vesk/cells.jsonl qname=svc::dup cell=CONV (not applied; smallest candidate "
      "svc::dup)",
      "rekeyed .vesk/cells.jsonl qname=svc::old_name cell=CONV -> svc::moved_to tier=same-name",
      "orphaned .vesk/cells.jsonl qname=svc::gone cell=CONV",
      "orphaned .vesk/cells.jsonl qname=lib::elsewhere cell=CONV",
      "rejected .vesk/cells.jsonl qname=svc::run cell=ATTN: cell type ATTN is not externally "
      "writable",
      "rejected .vesk/cells.jsonl qname=svc::run cell=NOPE: unknown cell type NOPE",
      "rejected .vesk/cells.jsonl qname=svc::run cell=DECISION: a DECISION needs `title` or "
      "`text`",
      "rejected .vesk/cells.jsonl qname=svc::dup cell=CONV: unknown node kind method",
      "rejected .vesk/vectors.jsonl qname=svc::run cell=VECTOR: vector is 12 bytes but dims=4 "
      "needs 16 (f32)",
  };
  EXPECT_EQ(r.details, expected);

  // One DECISION entry per key, the later row winning, its status in lower case.
  const auto& run = f.node(f.run);
  const auto* d = graph::find_cell(run.cells, CellType::DECISION);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->payload.data, R"([{"id":"d1","source":"api","status":"superseded","title":"Again"}])");
  const auto* v = graph::find_cell(run.cells, CellType::VECTOR);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->payload.kind, graph::PayloadKind::Bytes);
  EXPECT_EQ(v->payload.data, std::string(16, '\0'));
  EXPECT_NE(graph::find_cell(f.node(f.dup_method).cells, CellType::CONV), nullptr);
  EXPECT_EQ(graph::find_cell(f.node(f.dup_fn).cells, CellType::CONV), nullptr);
  EXPECT_NE(graph::find_cell(f.node(f.moved).cells, CellType::CONV), nullptr);
  EXPECT_EQ(graph::find_cell(f.g.repos[1].nodes[0].cells, CellType::CONV), nullptr);
}

TEST(SidecarIngest, WhenFilesAreMissingOrEmpty) {
  {
    Fixture f;
    TempRepo repo;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(engine::build::ingest_cells_sidecar(f.g, repo.setup()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  for (const char* file : {".vesk/cells.jsonl", ".vesk/vectors.jsonl"}) {
    SCOPED_TRACE(file);
    Fixture f;
    TempRepo repo;
    repo.write(file, "\n  \n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(engine::build::ingest_cells_sidecar(f.g, repo.setup()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[cells] sidecar repo=repo rows=0 bound=0 rekeyed=0 ambiguous=0 orphaned=0 "
              "rejected=0 (CONSTRAINT=0 DECISION=0 CONV=0 VECTOR=0)\n");
  }
}

// A sidecar that is not a regular file holds decisions nobody can read: the build says so on
// its rejected line instead of building as if none were stored, and never waits on a FIFO.
TEST(SidecarIngest, ASidecarThatIsNoRegularFileIsRejected) {
  for (const char* file : {".vesk/cells.jsonl", ".vesk/vectors.jsonl"}) {
    SCOPED_TRACE(file);
    Fixture f;
    TempRepo repo;
    fs::create_directories(repo.root / ".vesk");
    ASSERT_EQ(::mkfifo((repo.root / file).c_str(), 0600), 0);
    engine::build::SidecarReport report;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(engine::build::ingest_cells_sidecar(f.g, repo.setup(), &report));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(report.rejected, 1u);
    EXPECT_NE(err.find("rejected=1 "), std::string::npos) << err;
    EXPECT_NE(err.find(fmt::format("[cells] rejected {}", (repo.root / file).string())), std::string::npos) << err;
    EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
  }
}

TEST(SidecarIngest, DetailLinesStopAt32) {
  Fixture f;
  TempRepo repo;
  std::string cells;
  for (int i = 0; i < 33; ++i)
    cells += cell_row("gone::n" + std::to_string(i), "CONV", R"({"source":"api","id":"n","text":"t"})");
  repo.write(".vesk/cells.jsonl", cells);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(engine::build::ingest_cells_sidecar(f.g, repo.setup()));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 34);
  EXPECT_NE(err.find("[cells] orphaned .vesk/cells.jsonl qname=gone::n31 cell=CONV\n"),
            std::string::npos);
  EXPECT_EQ(err.find("gone::n32"), std::string::npos);
  EXPECT_TRUE(err.ends_with("[cells] ... 1 more detail lines\n"));
}

TEST(SnapshotStep, ClosingStepsRunOnlyWhenARepositoryChangedTheGraph) {
  for (bool second_has_rows : {false, true}) {
    SCOPED_TRACE(second_has_rows);
    Fixture f;
    graph::Edge hi, lo;
    hi.from = 9;
    lo.from = 1;
    f.g.cross_edges = {hi, lo};  // out of order: only the closing step sorts them
    TempRepo first, second;
    if (second_has_rows)
      second.write(".vesk/cells.jsonl",
                   cell_row("svc::run", "CONV", R"({"source":"api","id":"n","text":"t"})"));
    auto s2 = second.setup();
    testing::internal::CaptureStderr();
    engine::build::attach_snapshots(f.g, {first.setup(), s2});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.g.cross_edges[0].from, second_has_rows ? 1u : 9u);
  }
}

TEST(SidecarCells, HintPicksBetweenCandidatesAndRekeysByBody) {
  Fixture f;
  auto ix = engine::sidecar::build_qname_index(f.g, kRepo);
  using Kind = engine::sidecar::CellAnchor::Kind;
  // Two candidates; the hint's name key (kind METHOD) singles out one.
  auto a = engine::sidecar::find_target_node(ix, "svc::dup", std::nullopt,
                                             "v1|4|svc.ts|0000000000000000|dup");
  EXPECT_EQ(a.kind, Kind::Bound);
  EXPECT_EQ(a.node, f.dup_method);
  // A hint whose kind differs from the given kind is ignored.
  a = engine::sidecar::find_target_node(ix, "svc::old", "FUNCTION",
                                        "v1|4|svc.ts|0000000000000000|moved_to");
  EXPECT_EQ(a.kind, Kind::Orphaned);
  // A malformed hint re-keys nothing.
  a = engine::sidecar::find_target_node(ix, "svc::old", std::nullopt, "v2|x");
  EXPECT_EQ(a.kind, Kind::Orphaned);

  // Body key: the code moved to another file under another name.
  std::string body = "function moved_to() { return compute_the_total_of_every_invoice(); }";
  for (auto& n : f.g.repos[0].nodes)
    if (n.id == f.moved) n.cells.push_back(graph::text_cell(CellType::CODE, body));
  graph::Cell code = graph::text_cell(CellType::CODE, body);
  uint64_t fp = graph::code_fingerprint(std::span<const graph::Cell>(&code, 1));
  ASSERT_NE(fp, 0u);
  ix = engine::sidecar::build_qname_index(f.g, kRepo);
  a = engine::sidecar::find_target_node(ix, "old::place", std::nullopt,
                                        fmt::format("v1|3|old.ts|{:016x}|old_name", fp));
  EXPECT_EQ(a.kind, Kind::Rekeyed);
  EXPECT_EQ(a.node, f.moved);
  EXPECT_EQ(a.tier, engine::sidecar::RekeyTier::IDENTICAL);
}

// A class shares its qname with its file's MODULE, a method with an attribute: the one
// declaration beside containers takes the row, two declarations are a tie that names both.
TEST(SidecarCells, ASharedQnameNamesItsDeclarationOrATie) {
  graph::Graph g;
  graph::RepoGraph r;
  r.repo = kRepo;
  NodeId module = add(r, NodeKind::MODULE, "Cart", "src::Cart", std::nullopt, "src/Cart.java");
  NodeId cls = add(r, NodeKind::CLASS, "Cart", "src::Cart", module, "src/Cart.java");
  NodeId attr = add(r, NodeKind::ATTRIBUTE, "name", "src::Cart::name", cls, "src/Cart.java");
  NodeId method = add(r, NodeKind::METHOD, "name", "src::Cart::name", cls, "src/Cart.java");
  NodeId pkg = add(r, NodeKind::PACKAGE, "lib", "lib", std::nullopt, "lib/__init__.py");
  NodeId lib = add(r, NodeKind::MODULE, "lib", "lib", std::nullopt, "lib/__init__.py");
  g.repos.push_back(std::move(r));
  auto ix = engine::sidecar::build_qname_index(g, kRepo);
  using Kind = engine::sidecar::CellAnchor::Kind;
  auto a = engine::sidecar::find_target_node(ix, "src::Cart", std::nullopt, std::nullopt);
  EXPECT_EQ(a.kind, Kind::Bound);
  EXPECT_EQ(a.node, cls);
  a = engine::sidecar::find_target_node(ix, "src::Cart", "MODULE", std::nullopt);
  EXPECT_EQ(a.node, module);
  a = engine::sidecar::find_target_node(ix, "src::Cart::name", std::nullopt, std::nullopt);
  ASSERT_EQ(a.kind, Kind::Ambiguous);
  auto first = std::min(attr, method), second = std::max(attr, method);
  auto kind_of = [&](NodeId id) { return id == attr ? "ATTRIBUTE" : "METHOD"; };
  EXPECT_EQ(engine::sidecar::tie_message("src::Cart::name", a),
            fmt::format("\"src::Cart::name\" names 2 nodes: {} (node {}), {} (node {}); pass kind=\"{}\" or "
                        "kind=\"{}\" to write one of them",
                        kind_of(first), first, kind_of(second), second, kind_of(first), kind_of(second)));
  // Two containers are a tie too.
  a = engine::sidecar::find_target_node(ix, "lib", std::nullopt, std::nullopt);
  ASSERT_EQ(a.kind, Kind::Ambiguous);
  EXPECT_EQ(a.tied.size(), 2u);
  EXPECT_EQ(a.node, std::min(pkg, lib));
}

TEST(SidecarCells, EntryRules) {
  struct Case {
    CellType type;
    const char* entry;
    const char* expect;  // "" when valid
  };
  const Case cases[] = {
      {CellType::CONSTRAINT, R"({"source":"api","id":"c"})", "`kind` \"\" is not one of forbid_edge | no_cycle | invariant | allow | component | layer"},
      {CellType::CONSTRAINT, R"({"id":"c"})", "`source` None is not one of api | overlay | adr"},
      {CellType::CONSTRAINT, R"({"source":"API","id":"c"})", "`source` Some(\"API\") is not one of api | overlay | adr"},
      {CellType::CONSTRAINT, R"({"source":1})", "`source` must be a string"},
      {CellType::CONV, R"({"source":"api","id":"a\tb","text":"x"})", "`id` \"a\\tb\" must be 1..=128 chars with no control chars"},
      {CellType::CONSTRAINT, R"({"source":"api","id":"c","kind":"layer","name":"l","rank":1.0,"components":["a"]})", "kind layer needs `rank`: an integer 0..=4294967295"},
      {CellType::CONSTRAINT, R"({"source":"api","id":"c","kind":"layer","name":"l","rank":4294967295,"components":["a"],"strict":null})", ""},
      {CellType::CONSTRAINT, R"({"source":"api","id":"c","kind":"forbid_edge","from":" ","to":"b"})", "kind forbid_edge needs `from` and `to`"},
      {CellType::CONSTRAINT, R"({"source":"api","id":"c","kind":"no_cycle","categories":["calls"]})", "category \"calls\" is not an edge category name"},
      {CellType::CONSTRAINT, R"({"source":"api","id":"c","kind":"component","name":"n","paths":[]})", "kind component needs `paths`: a non-empty array of non-empty strings"},
      {CellType::DECISION, R"({"source":"adr","id":"d","title":" ","text":"body"})", ""},
      {CellType::DECISION, R"({"source":"adr","id":"d","title":3})", "`title` must be a string"},
      {CellType::CONV, R"({"source":"api","id":"n","text":"   "})", "`text` must be 1..=4096 chars (got 3)"},
      {CellType::CONV, R"({"source":"api","id":"n"})", "`text` must be 1..=4096 chars (got 0)"},
      {CellType::ENV, R"({"source":"api","id":"n"})", "cell type 12 takes no external entries"},
      {CellType::CONSTRAINT, "[1]", "entry must be a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    auto bad = engine::sidecar::validate_entry(c.type, nlohmann::json::parse(c.entry));
    EXPECT_EQ(bad.value_or(""), c.expect);
  }
  graph::CellPayload text{graph::PayloadKind::Text, "plain"};
  EXPECT_EQ(engine::sidecar::upsert_entry(&text, nlohmann::json::object()).error(),
            "the existing cell is not an entry array");
}

}  // namespace
