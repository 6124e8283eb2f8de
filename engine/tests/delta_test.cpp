// The graph delta against a revision on small git repositories: rows, moves, refusals before
// any build, the revision's folder gone on failure, and the seeds the answers walk from.
#include <algorithm>
#include <optional>

#include "delta/delta_vs_rev.hpp"
#include "git_fixture.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/engine/delta.hpp"
#include "vesk/engine/diff_impact.hpp"
#include "vesk/engine/tests_for.hpp"

namespace vesk::engine::delta {
namespace delta_test {

using test_git::commit_all;
using test_git::init_repo;
using test_git::TempDir;
using test_git::write_file;
namespace fs = std::filesystem;

// The only calls between these functions is the one from f to g, so cutting it yields one lost
// CALLS edge with both functions still there. The tests edit this text by exact strings,
// indentation included: `        return 1\n` for area's body, `    return g()\n` for f's. A change
// of wording or spacing here needs the same change in those edits.
constexpr const char* kApp =
    "class Base(object):\n"
    "    pass\n"
    "\n"
    "\n"
    "class Shape(Base):\n"
    "    def area(self):\n"
    "        return 1\n"
    "\n"
    "    def name(self):\n"
    "        return \"shape\"\n"
    "\n"
    "\n"
    "def g():\n"
    "    return 2\n"
    "\n"
    "\n"
    "def f():\n"
    "    return g()\n";

// Two tests call f so that one can be deleted while the other still reaches f through its own
// call. The two blank lines follow only the first function, and the deletion test removes them
// along with it.
constexpr const char* kTests =
    "from app import f\n"
    "\n"
    "\n"
    "def test_f():\n"
    "    assert f() == 2\n"
    "\n"
    "\n"
    "def test_f_again():\n"
    "    assert f() == 2\n";

// A repository with app.py and tests/test_app.py committed.
struct Repo {
  // Declared before path because members are initialised in declaration order and path is built
  // from dir.path.
  TempDir dir;
  std::string path;
  // The files are written before the commit, so a fresh Repo has a working tree equal to HEAD.
  // Each difference a test sees therefore comes from its own edits.
  Repo() : path((dir.path / "repo").string()) {
    fs::create_directories(path);
    init_repo(path);
    write_file(fs::path(path) / "app.py", kApp);
    write_file(fs::path(path) / "tests/test_app.py", kTests);
    commit_all(path, "one");
  }
  // Changes the working tree and commits nothing, which is what makes the edit show up as a
  // difference against HEAD.
  void edit(const std::string& file, const std::string& from, const std::string& to) const {
    test_git::replace_in_file(fs::path(path) / file, from, to);
  }
};

// The check is an EXPECT because gtest's ASSERT macros return void and cannot be used in a
// function with a result. After a failure the caller goes on with an empty delta, and the error
// text is already in the test output.
GraphDelta delta_of(const Repo& r, std::string_view base = "HEAD") {
  auto d = graph_delta_vs_rev(r.path, base);
  EXPECT_TRUE(d) << (d ? "" : d.error());
  return d ? std::move(*d) : GraphDelta{};
}

// The change kind is part of the lookup because one node can have two rows: a function that moved
// and was also edited has a "moved" and a "modified" row under the same qname. The pointer goes
// into d.nodes, so it lasts only while d is alive and its rows are not altered; null means no such
// row.
const DeltaNodeRow* node_row(const GraphDelta& d, std::string_view change, std::string_view qname) {
  for (const auto& n : d.nodes)
    if (n.change == change && n.qname == qname) return &n;
  return nullptr;
}

// Matches on names, not ids, so a lost edge must be asked for under the names its row shows, which
// for moved ends are the ones from before the move.
bool has_edge_row(const GraphDelta& d, std::string_view change, std::string_view category, std::string_view from,
                  std::string_view to) {
  return std::any_of(d.edges.begin(), d.edges.end(), [&](const DeltaEdgeRow& e) {
    return e.change == change && e.category == category && e.from_qname == from && e.to_qname == to;
  });
}

// The qnames of seed ids, in order.
std::vector<std::string> seed_names(GraphDelta& d, SeedVariant v) {
  // Seed ids are labelled through the working build, the side that holds the current ids, so the
  // delta must have come from a successful run.
  HeldBuild& w = *d.working_build;
  const auto a = answers::answer_graph(w.build.graph, w.view, w.answers);
  std::vector<std::string> out;
  for (NodeId id : change_seeds(d, v)) out.push_back(answers::node_label(a, id).qname);
  return out;
}

bool contains(const std::vector<std::string>& xs, std::string_view x) {
  return std::find(xs.begin(), xs.end(), x) != xs.end();
}

// The baseline for the other tests: with no edit there must be no rows, no moves and no seeds in
// either variant, so that rows seen elsewhere can be put down to the edit.
TEST(GraphDelta, CleanTreeHasNoRowsAndKeepsTheRevisionText) {
  Repo r;
  GraphDelta d = delta_of(r);
  EXPECT_EQ(d.base, "HEAD");
  EXPECT_TRUE(d.nodes.empty());
  EXPECT_TRUE(d.edges.empty());
  EXPECT_EQ(d.counts.nodes_moved, 0u);
  EXPECT_EQ(d.counts.moves_ignored, 0u);
  // Both sides hold every file: the revision's build reuses the working build's parses.
  EXPECT_EQ(d.files.reused, 2u);
  // The two files are app.py and tests/test_app.py. Reused 2 and reparsed 0 together show that the
  // second build parsed nothing again.
  EXPECT_EQ(d.files.reparsed, 0u);
  // A run that gets as far as building leaves its parse cache in the work tree. The refusal test
  // relies on the reverse: no .vesk folder means that no build began.
  EXPECT_TRUE(fs::exists(fs::path(r.path) / ".vesk/graph/parse_cache.bin"));
  EXPECT_TRUE(change_seeds(d, SeedVariant::Tests).empty());
  EXPECT_TRUE(change_seeds(d, SeedVariant::Impact).empty());
}

// Each refusal must come back as an error with its exact message and leave the repository as it
// was.
TEST(GraphDelta, RefusalsComeBeforeAnyBuildAndCreateNothing) {
  Repo r;
  const std::string file = (fs::path(r.path) / "app.py").string();
  struct Case {
    std::string path, base, message;
  };
  // The message puts the base between "unknown rev " and the colon, so an empty base leaves a
  // space before the colon. A base with a leading dash looks like an option to git, and is
  // expected to be refused in the same words as an unknown branch. A path to a file gets its own
  // message even though HEAD is a good revision.
  const Case cases[] = {
      {r.path, "", "not a git work tree or unknown rev : " + r.path},
      {r.path, "-x", "not a git work tree or unknown rev -x: " + r.path},
      {r.path, "no-such-branch", "not a git work tree or unknown rev no-such-branch: " + r.path},
      {file, "HEAD", "not a directory: " + file},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " " + c.path);
    auto d = graph_delta_vs_rev(c.path, c.base);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error(), c.message);
    // Looks in the repository, not in c.path, because in the last case c.path is the file app.py
    // inside it.
    EXPECT_FALSE(fs::exists(fs::path(r.path) / ".vesk"));
  }
}

// The revision's build fails, once its folder exists: the folder must go all the same.
std::optional<std::string> failed_root;
// Stands in for the real builder and has its parameter list. It leaves the folder it was given in
// failed_root, and checks that the folder exists at the time of the call; otherwise the later
// check that it is gone would prove nothing.
Result<BuildOutput> failing_build(const std::string& root, const std::string&, cache::ParseCache*,
                                  const BuildOptions&) {
  failed_root = root;
  EXPECT_TRUE(fs::is_directory(root));
  return fail("injected build failure");
}

TEST(GraphDelta, RevisionFolderIsRemovedWhenItsBuildFails) {
  Repo r;
  // failed_root outlives a single test, so it is emptied first. If it is set afterwards, the
  // injected builder was called in this run.
  failed_root.reset();
  auto d = graph_delta_with(r.path, "HEAD", &failing_build);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), "injected build failure");
  ASSERT_TRUE(failed_root);
  // The repository's own folder is named "repo", so this prefix shows that the builder was given
  // the separate revision folder and not the work tree.
  EXPECT_TRUE(fs::path(*failed_root).filename().string().starts_with("vesk-delta-")) << *failed_root;
  EXPECT_FALSE(fs::exists(*failed_root));
}

// Moves app.py to lib/app.py and edits f in its new place, so one delta holds a plain move (g), a
// move with a change (f) and a lost edge between two moved nodes.
TEST(GraphDelta, MovedFileGivesMovedRowsAndLabelsItsLostEdgesThroughTheBase) {
  Repo r;
  // The rename needs its target folder to exist, and the edit after it must use the new path.
  fs::create_directories(fs::path(r.path) / "lib");
  fs::rename(fs::path(r.path) / "app.py", fs::path(r.path) / "lib/app.py");
  // The moved f no longer calls g: a lost edge whose ends both moved.
  r.edit("lib/app.py", "    return g()\n", "    return 2\n");
  GraphDelta d = delta_of(r);
  const DeltaNodeRow* moved = node_row(d, "moved", "lib::app::g");
  ASSERT_NE(moved, nullptr);
  ASSERT_TRUE(moved->before_id);
  EXPECT_EQ(moved->before_qname, "app::g");
  // A recognised move replaces the pair of removed and added rows that the two different qnames,
  // app::g and lib::app::g, would otherwise give.
  EXPECT_EQ(node_row(d, "removed", "app::g"), nullptr);
  EXPECT_EQ(node_row(d, "added", "lib::app::g"), nullptr);
  // f moved and changed: a moved row and a modified row with its prior id.
  const DeltaNodeRow* f_moved = node_row(d, "moved", "lib::app::f");
  const DeltaNodeRow* f_modified = node_row(d, "modified", "lib::app::f");
  ASSERT_TRUE(f_moved && f_modified);
  EXPECT_EQ(f_modified->id, f_moved->id);
  EXPECT_EQ(f_modified->before_id, f_moved->before_id);
  // The row shows the names from the base side, app::f and app::g, although both functions now
  // live under lib::app.
  EXPECT_TRUE(has_edge_row(d, "removed", "CALLS", "app::f", "app::g"));
  // "(unknown:" starts the label given to an id that the graph does not hold. Finding it here
  // would mean that an edge's end was looked up on the wrong side.
  for (const auto& e : d.edges) {
    EXPECT_EQ(e.from_qname.find("(unknown:"), std::string::npos) << e.from_qname;
    EXPECT_EQ(e.to_qname.find("(unknown:"), std::string::npos) << e.to_qname;
  }
  // The removed CALLS row carries the base edge's evidence.
  for (const auto& e : d.edges) {
    if (e.change == "removed" && e.category == "CALLS") {
      EXPECT_TRUE(e.emitter);
    }
  }
}

// Editing a method also changes the text that its class and module span, so comparing whole spans
// would seed every container. These cases pin that a container counts as changed only by the code
// left once its children are cut out.
TEST(ChangeSeeds, EditedMemberSeedsItselfAndAnEditedContainerOnlyForItsOwnCode) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    std::vector<std::string> seeded, not_seeded;
  };
  // In the first case `return 1` becomes `return 3` inside area: area is seeded, Shape and the
  // module app are not. In the second the class header itself changes, so Shape is seeded and area
  // is not. In the third the header differs only in spaces, which the signature drops, so Shape is
  // not seeded.
  const Case cases[] = {
      {"method body inside an unchanged class", "        return 1\n", "        return 3\n",
       {"app::Shape::area"}, {"app::Shape", "app"}},
      {"base-class list", "class Shape(Base):", "class Shape(object):", {"app::Shape"}, {"app::Shape::area"}},
      {"white space inside the class's own code", "class Shape(Base):\n", "class Shape( Base ):\n", {}, {"app::Shape"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new repository for each case keeps one case's edit out of the next one's delta.
    Repo r;
    r.edit("app.py", c.from, c.to);
    GraphDelta d = delta_of(r);
    for (SeedVariant v : {SeedVariant::Tests, SeedVariant::Impact}) {
      const auto seeds = seed_names(d, v);
      for (const auto& s : c.seeded) EXPECT_TRUE(contains(seeds, s)) << s;
      for (const auto& s : c.not_seeded) EXPECT_FALSE(contains(seeds, s)) << s;
    }
  }
}

// Node 1's text loses `def m(): x` and `def n(): y`, the texts of its children 2 and 3. What is
// left is `class A:` and white space, which gives "classA:". Node 3 also has an empty text, which
// must be passed over when cutting. Id 9 has no text at all and gives an empty signature.
TEST(ChangeSeeds, SignatureCutsChildTextsAndSkipsEmptyOnes) {
  ChangeIndex ix;
  ix.code_texts[1] = {"class A:\n  def m(): x\n  def n(): y\n"};
  ix.code_texts[2] = {"def m(): x"};
  ix.code_texts[3] = {"", "def n(): y"};
  ix.children[1] = {2, 3};
  EXPECT_EQ(change_signature(ix, 1), (std::vector<std::string>{"classA:"}));
  EXPECT_EQ(change_signature(ix, 2), (std::vector<std::string>{"defm():x"}));
  EXPECT_TRUE(change_signature(ix, 9).empty());
}

// ---- the edge rules of the seeds, over hand-made sides ----

constexpr NodeId kModule = 1, kTestFn = 2, kF = 3, kG = 4, kGone = 5;

// Both sides hold the same nodes: a test module, a test function, f, g (and, on the base side
// only, a node the change removed).
std::unique_ptr<HeldBuild> side(bool base, std::vector<graph::Edge> edges) {
  BuildOutput out;
  // A reference into out, so it must not be used once out is moved into hold_build at the end.
  graph::RepoGraph& r = out.graph.repos.emplace_back();
  const std::pair<NodeId, graph::NodeKind> nodes[] = {{kModule, graph::NodeKind::MODULE},
                                                      {kTestFn, graph::NodeKind::FUNCTION},
                                                      {kF, graph::NodeKind::FUNCTION},
                                                      {kG, graph::NodeKind::FUNCTION},
                                                      {kGone, graph::NodeKind::FUNCTION}};
  for (const auto& [id, kind] : nodes) {
    // Leaving kGone out of the working side is what makes it a removed node; the tests must still
    // list it in raw.removed themselves where that matters.
    if (id == kGone && !base) continue;
    r.nodes.push_back(graph::Node{id, 0, graph::Confidence::Strong, {}});
    r.nav.kinds[id] = kind;
    r.nav.qnames[id] = "n" + std::to_string(id);
  }
  r.edges = std::move(edges);
  return hold_build(std::move(out));
}

// Without a rule the edge carries no evidence. With one it gets evidence from the emitter
// "pass:tests", which lets a case differ from another by the rule alone.
graph::Edge edge(NodeId from, NodeId to, graph::EdgeCategory c, const char* rule = nullptr) {
  graph::Edge e{from, to, c, graph::Confidence::Strong, {}};
  if (rule) {
    code_domain::Evidence ev;
    ev.emitter = "pass:tests";
    ev.rule = rule;
    code_domain::set_evidence(e, ev);
  }
  return e;
}

// The delta is filled by hand, so each case tests one edge with no parser or git in the way.
TEST(ChangeSeeds, EdgeRulesPerVariant) {
  using C = graph::EdgeCategory;
  struct Case {
    const char* name;
    graph::Edge e;
    bool removed;  // a lost edge (held by the base side), else a gained one
    std::vector<NodeId> tests, impact;
  };
  // Two TESTS cases share the ends kTestFn and kF. The plain one seeds both in the tests variant,
  // while the one with the rule "calls_into_tested_module" seeds none there, yet both seed in the
  // impact variant. In the last case kGone has no node in the working graph, so only kF can be a
  // seed.
  const Case cases[] = {
      {"a gained call seeds both ends", edge(kF, kG, C::CALLS), false, {kF, kG}, {kF, kG}},
      {"a lost call seeds both ends", edge(kF, kG, C::CALLS), true, {kF, kG}, {kF, kG}},
      {"a gained import seeds nothing", edge(kModule, kF, C::IMPORTS), false, {}, {}},
      {"a gained queue flow seeds in the impact variant only", edge(kF, kG, C::QUEUE_FLOWS), false, {}, {kF, kG}},
      {"a TESTS edge of a test function seeds", edge(kTestFn, kF, C::TESTS), false, {kTestFn, kF}, {kTestFn, kF}},
      {"a TESTS edge from a test module seeds no test", edge(kModule, kF, C::TESTS), false, {}, {kModule, kF}},
      {"a module pairing's TESTS edge seeds no test",
       edge(kTestFn, kF, C::TESTS, "calls_into_tested_module"), true, {}, {kTestFn, kF}},
      {"a lost call of a removed node seeds only the survivor", edge(kGone, kF, C::CALLS), true, {kF}, {kF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GraphDelta d;
    // The edge is placed on the side that holds it, base for a lost one and working for a gained
    // one. The key alone has only ends and category, so a rule can be read only from the edge
    // itself.
    d.base_build = side(true, c.removed ? std::vector{c.e} : std::vector<graph::Edge>{});
    d.working_build = side(false, c.removed ? std::vector<graph::Edge>{} : std::vector{c.e});
    d.raw.removed = {kGone};
    const EdgeKey key{c.e.from, c.e.to, static_cast<uint32_t>(c.e.category)};
    (c.removed ? d.raw.edges_removed : d.raw.edges_added).push_back(key);
    // The comparison is exact, so it also pins the order: the edge's from end comes before its to
    // end.
    EXPECT_EQ(change_seeds(d, SeedVariant::Tests), c.tests);
    EXPECT_EQ(change_seeds(d, SeedVariant::Impact), c.impact);
  }
}

TEST(ChangeSeeds, LostEdgeEndsAreTheKernelsCurrentIdsAlongAChainOfMoves) {
  // f moved into g's old id while g moved on: the lost call's key already names f by its
  // current id (g's old one), which must not be mapped a second time.
  GraphDelta d;
  d.base_build = side(true, {edge(kTestFn, kF, graph::EdgeCategory::CALLS)});
  d.working_build = side(false, {});
  // Each pair is old id, then new id. kG is both the new id of one move and the old id of the
  // other, which is the trap here.
  d.raw.moved = {{kF, kG}, {kG, kModule}};
  d.raw.edges_removed = {{kTestFn, kG, static_cast<uint32_t>(graph::EdgeCategory::CALLS)}};
  // The first two seeds are the new ids of the two moves, the last two the ends of the lost call.
  // Mapping the key's kG once more would turn the final kG into kModule. The repeated kG shows
  // that duplicates are not removed at this stage.
  EXPECT_EQ(change_seeds(d, SeedVariant::Tests), (std::vector<NodeId>{kG, kModule, kTestFn, kG}));
}

// The deleted test has no node to start from any more, so its lost call to f must provide the
// seed. Walking from f then finds test_f_again, which still calls it.
TEST(TestsForRev, DeletedTestSeedsWhatItCalledAndTheOtherTestsAreListed) {
  Repo r;
  r.edit("tests/test_app.py", "def test_f():\n    assert f() == 2\n\n\n", "");
  auto t = tests_for::tests_for_rev(r.path, "HEAD", {});
  ASSERT_TRUE(t) << t.error().message;
  EXPECT_EQ(t->seeds, (std::vector<std::string>{"app::f"}));
  std::vector<std::string> tests;
  for (const auto& row : t->tests) tests.push_back(row.node.qname);
  EXPECT_TRUE(contains(tests, "tests::test_app::test_f_again"));
  EXPECT_FALSE(contains(tests, "tests::test_app::test_f"));
}

// No change is an answer, not an error: the call succeeds with no seeds and an absence that names
// the revision.
TEST(TestsForRev, UnchangedTreeAnswersWithTheRevisionAbsence) {
  Repo r;
  auto t = tests_for::tests_for_rev(r.path, "HEAD", {});
  ASSERT_TRUE(t) << t.error().message;
  EXPECT_TRUE(t->seeds.empty());
  ASSERT_TRUE(t->absence);
  EXPECT_EQ(t->absence->reason, "no_match");
  EXPECT_EQ(t->absence->query, "rev HEAD");
  EXPECT_EQ(t->absence->note,
            "the working tree's change against HEAD changes no node, and no edge the walk follows, in this graph");
  // Only the limit differs from the call that succeeded above, so the refusal comes from the limit
  // of 0.
  tests_for::TestsForOptions zero;
  zero.limit = 0;
  EXPECT_FALSE(tests_for::tests_for_rev(r.path, "HEAD", zero));
}

// f's own text changed, so its row is "modified". g's text did not, and it is listed as
// "edge_endpoint" because it lost its caller. Both are seeds.
TEST(DiffImpactRev, DeletedCallSeedsCallerAndCallee) {
  Repo r;
  r.edit("app.py", "    return g()\n", "    return 2\n");
  auto d = diff_impact::diff_impact_vs_rev(r.path, "HEAD", {});
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->base, "HEAD");
  // The return type is spelled out because the two returns, a pointer and nullptr, have different
  // types and could not be deduced.
  const auto row = [&](std::string_view qname) -> const diff_impact::ChangedRow* {
    for (const auto& c : d->changed)
      if (c.node.qname == qname) return &c;
    return nullptr;
  };
  const auto* f = row("app::f");
  const auto* g = row("app::g");
  ASSERT_TRUE(f && g);
  EXPECT_EQ(f->change, "modified");
  EXPECT_TRUE(f->seed);
  EXPECT_EQ(g->change, "edge_endpoint");
  EXPECT_TRUE(g->seed);
  ASSERT_EQ(d->edges_removed.size(), 1u);
  // The lost edges are JSON strings here, so the category is checked as a piece of text.
  EXPECT_NE(d->edges_removed[0].find("\"category\":\"CALLS\""), std::string::npos);
  std::vector<std::string> seeds;
  for (const auto& s : d->impact.seeds) seeds.push_back(s.node.qname);
  EXPECT_EQ(seeds, (std::vector<std::string>{"app::f", "app::g"}));
}

// The call succeeds and the absence sits in the impact part, with a note worded differently from
// the one the tests answer gives.
TEST(DiffImpactRev, UnchangedTreeAnswersWithNoGraphChange) {
  Repo r;
  auto d = diff_impact::diff_impact_vs_rev(r.path, "HEAD", {});
  ASSERT_TRUE(d) << d.error();
  EXPECT_TRUE(d->changed.empty());
  ASSERT_TRUE(d->impact.absence);
  EXPECT_EQ(d->impact.absence->query, "rev HEAD");
  EXPECT_EQ(d->impact.absence->note, "no graph change vs HEAD");
}

}  // namespace
}  // namespace vesk::engine::delta
