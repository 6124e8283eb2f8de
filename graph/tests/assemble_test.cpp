// Assembly of hand-made parse records into a repository graph, and the generic sequence
// end to end: the IMPORTS edges it draws carry their evidence.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "fixture.hpp"
#include "vesk/graph/build/assemble.hpp"

namespace vesk::graph {
namespace assemble_test {

using namespace vesk::graph::testing;

// Scans in node order and returns the first match, or null when the id is absent, so callers
// assert on the result before reading it. The pointer points into g.nodes and lives no longer than
// that vector's storage.
const Node* find_node(const RepoGraph& g, NodeId id) {
  for (const Node& n : g.nodes)
    if (n.id == id) return &n;
  return nullptr;
}

// Two files in different folders declare one package p, each under its own module. The merged
// package can have just one parent, so the test pins down which file wins for each kind of row,
// and how members still find the module of the file they came from.
TEST(Assemble, SharedPackageAndHomeModules) {
  FileBuilder a("a/x.go"), b("b/y.go");
  NodeId ma = a.module("x", "a::x");
  NodeId pa = a.add(NodeKind::PACKAGE, "p_first", "p", ma);
  NodeId d = a.add(NodeKind::CLASS, "D", "p::D", pa);
  NodeId mb = b.module("y", "b::y");
  NodeId pb = b.add(NodeKind::PACKAGE, "p_second", "p", mb);
  NodeId c = b.add(NodeKind::CLASS, "C", "p::C", pb);
  // The two adds differ in file, display name and parent, yet must yield one id. Without that
  // there would be two packages, and nothing below would exercise a merge.
  ASSERT_EQ(pa, pb);
  std::vector<FileParse> files;
  // The order of this vector is what "first file" and "last file" mean in the checks below.
  files.push_back(a.take());
  files.push_back(b.take());

  RepoBuild out = build_repo_graph(kRepo, std::move(files));
  const RepoGraph& g = out.graph;

  EXPECT_EQ(g.repo, kRepo);
  // Six nodes were added: x, p and D by the first file, y, p and C by the second. The shared p
  // collapses to one, which leaves five.
  EXPECT_EQ(g.nodes.size(), 5u);  // p once
  const Node* p = find_node(g, pa);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->cells.size(), 2u);  // the first file's cell, then the second's
  EXPECT_NE(p->cells[0].payload.data.find("a/x.go"), std::string::npos);
  EXPECT_NE(p->cells[1].payload.data.find("b/y.go"), std::string::npos);
  EXPECT_EQ(g.nav.parents.at(pa), ma);        // first file wins for a package
  EXPECT_EQ(g.nav.names.at(pa), "p_second");  // last file wins for names
  // Climbing parents from C would go through p to ma, because the first file's parent won. The
  // home-module row keeps the module of C's own file, which the merged parent chain no longer
  // tells.
  EXPECT_EQ(g.home_modules.at(c), mb);
  EXPECT_EQ(g.home_modules.at(d), ma);
  // D and C are the two entries. The package itself and the modules get none, which also matches
  // members=2 in the line below.
  EXPECT_EQ(g.home_modules.size(), 2u);
  EXPECT_EQ(out.lines, (std::vector<std::string>{"[home-module] shared packages=1 members=2"}));
  // Children are gathered across both files in file order, so D from the first file precedes C
  // from the second, although p kept just one parent.
  EXPECT_EQ(g.nav.children.at(pa), (std::vector<NodeId>{d, c}));
}

// One function id comes from two files with conflicting names, texts and types. Each table has its
// own rule for such a clash, so a change to one merge must not be carried over to the others
// unchecked.
TEST(Assemble, MergeRulesWithoutSharedPackages) {
  FileBuilder a("a.py"), b("b.py");
  NodeId ma = a.module("a", "a");
  NodeId f = a.add(NodeKind::FUNCTION, "f", "a::f", ma);
  add_nav_fact(a.fp.nav, f, FactInternalFn{"f"});
  set_go_text_a(a.fp.nav, f, "first");
  add_member_type(a.fp.nav, f, "m", "A");
  a.fp.accessors.insert(f);
  a.edge(ma, f, EdgeCategory::DEFINES);
  a.fp.calls.push_back({f, QBare{"g"}, 3});

  // The second file redefines f under the same parent and records the same fact.
  b.fp.nodes.push_back(Node{f, 99, Confidence::Weak, {text_cell(CellType::CODE, "def f")}});
  // Same qname and same parent as in the first file, but the name is f2, so the name check below
  // can tell which file was kept.
  define(b.fp.nav, f, "f2", "a::f", NodeKind::FUNCTION, ma);
  add_nav_fact(b.fp.nav, f, FactInternalFn{"f"});
  add_nav_fact(b.fp.nav, f, FactInternalFn{"g"});
  set_go_text_a(b.fp.nav, f, "second");
  add_member_type(b.fp.nav, f, "m", "B");
  b.edge(ma, f, EdgeCategory::DEFINES);  // duplicates are kept
  b.fp.calls.push_back({f, QBare{"h"}, 4});

  std::vector<FileParse> files;
  files.push_back(a.take());
  files.push_back(b.take());
  RepoBuild out = build_repo_graph(kRepo, std::move(files));
  EXPECT_TRUE(out.lines.empty());  // no shared package, no roles
  const RepoGraph& g = out.graph;

  const Node* fn = find_node(g, f);
  ASSERT_NE(fn, nullptr);
  // The second file's node carries repo 99 and weak confidence, so either value showing up here
  // would mean that the later node had replaced the first. Its cell is still appended, hence two
  // cells.
  EXPECT_EQ(fn->repo, kRepo);  // the first node keeps its repo and confidence
  EXPECT_EQ(fn->confidence, Confidence::Strong);
  EXPECT_EQ(fn->cells.size(), 2u);
  EXPECT_TRUE(g.home_modules.empty());
  EXPECT_EQ(g.nav.names.at(f), "f2");
  // Both files list f under ma, and the child list is not deduplicated, so f stands in it twice.
  // Code that walks children has to cope with repeats.
  EXPECT_EQ(g.nav.children.at(ma), (std::vector<NodeId>{f, f}));
  // Facts, unlike children and edges, are deduplicated: the "f" fact given by both files appears
  // once, and the new "g" fact follows it.
  EXPECT_EQ(g.nav.facts.at(f), (std::vector<NavFact>{FactInternalFn{"f"}, FactInternalFn{"g"}}));
  // The return text keeps the first file's value, while the member type on the next line takes the
  // last file's. The two rules are opposite on purpose of this check, so swapping either one fails
  // here.
  EXPECT_EQ(g.nav.return_types.at(f), "first");
  EXPECT_EQ(g.nav.member_types.at(f).at("m"), "B");
  EXPECT_EQ(g.edges.size(), 2u);
  EXPECT_TRUE(g.node_ids.contains(f));
  ASSERT_EQ(out.calls.size(), 2u);
  EXPECT_EQ(out.calls[1].line, 4u);
  EXPECT_TRUE(g.calls.empty());
  EXPECT_TRUE(g.modules_by_qname.empty());  // the sequence builds the name indexes
}

// The second file has no module and its C has no parent, so there is no home to record for C. The
// package still counts as shared because both files declare it, which gives packages=1 with
// members=0.
TEST(Assemble, ParentlessFileRecordsNoHomeModules) {
  FileBuilder a("a.go"), b("b.go");
  NodeId ma = a.module("a", "a");
  a.add(NodeKind::PACKAGE, "p", "p", ma);
  b.add(NodeKind::PACKAGE, "p", "p", std::nullopt);
  b.add(NodeKind::CLASS, "C", "p::C", std::nullopt);
  std::vector<FileParse> files;
  files.push_back(a.take());
  files.push_back(b.take());
  RepoBuild out = build_repo_graph(kRepo, std::move(files));
  EXPECT_EQ(out.lines, (std::vector<std::string>{"[home-module] shared packages=1 members=0"}));
  EXPECT_TRUE(out.graph.home_modules.empty());
}

// Stand-ins for the pool: every index once, in an order no serial loop would take.
void run_backwards(size_t n, const std::function<void(size_t)>& job) {
  // The test reads i before the decrement, so the body sees n-1 down to 0, and n = 0 runs nothing
  // even though i is unsigned.
  for (size_t i = n; i-- > 0;) job(i);
}
void run_odd_then_even(size_t n, const std::function<void(size_t)>& job) {
  // For n = 5 the order is 1, 3, 0, 2, 4: neighbouring indexes are split up, so a job that relied
  // on the one before it having run would show.
  for (size_t i = 1; i < n; i += 2) job(i);
  for (size_t i = 0; i < n; i += 2) job(i);
}

// A parent both files give stays the first file's when the child is a package as the kinds
// stand after the later file (the last kind given up to it), else the later file's wins;
// kinds and parents merge side by side, so each case checks that reading of the kinds.
TEST(Assemble, PackageParentReadsTheKindAsMergedSoFar) {
  // kNone means that the file writes no kind row at all, which leaves the kind given by an earlier
  // file standing.
  enum Give : uint8_t { kNone, kPackageKind, kClassKind };
  struct Case {
    const char* name;
    Give kind[3];    // the kind each file gives the child
    bool parent[3];  // whether each file gives it a parent
  };
  constexpr Case kCases[] = {
      {"package in every file", {kPackageKind, kPackageKind, kPackageKind}, {true, true, true}},
      {"never a package", {kClassKind, kClassKind, kClassKind}, {true, true, true}},
      {"package only in the last file", {kClassKind, kNone, kPackageKind}, {true, true, true}},
      {"a package, then a class", {kPackageKind, kClassKind, kNone}, {true, true, true}},
      {"a package, then no kind", {kPackageKind, kNone, kNone}, {true, true, true}},
      {"a class, then a package without parent", {kClassKind, kPackageKind, kNone}, {true, false, true}},
      {"no kind, then a package", {kNone, kPackageKind, kClassKind}, {true, true, true}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The child exists just as kind and parent rows in the nav tables. No node is added for it, so
    // nothing but the merge of those two tables decides the outcome.
    const NodeId child = nid(NodeKind::PACKAGE, "shared");
    std::vector<NodeId> modules;
    // Each build consumes its records by move, so every run needs a fresh set. The module list is
    // cleared on each call to keep modules[i] the module of file i.
    auto files = [&] {
      std::vector<FileParse> out;
      modules.clear();
      for (int i = 0; i < 3; ++i) {
        FileBuilder b("f" + std::to_string(i) + ".go");
        modules.push_back(b.module("m" + std::to_string(i), "m" + std::to_string(i)));
        if (c.kind[i] != kNone)
          b.fp.nav.kinds.insert_or_assign(child, c.kind[i] == kPackageKind ? NodeKind::PACKAGE : NodeKind::CLASS);
        if (c.parent[i]) b.fp.nav.parents.insert_or_assign(child, modules.back());
        out.push_back(b.take());
      }
      return out;
    };
    files();  // fills the module ids
    // The rule, file by file.
    std::optional<NodeKind> kind;
    // The kind is updated before the parent is judged, so a file's own kind counts for its own
    // parent. "A package, then a class": file 0 sets m0, file 1 turns the kind to class and sets
    // m1, file 2 gives no kind, so class stands and m2 wins. "Package only in the last file": m0,
    // then m1, then the package kind keeps m1. An empty kind compares unequal to PACKAGE, so a
    // later parent wins there too.
    std::optional<NodeId> want;
    for (int i = 0; i < 3; ++i) {
      if (c.kind[i] != kNone) kind = c.kind[i] == kPackageKind ? NodeKind::PACKAGE : NodeKind::CLASS;
      if (c.parent[i] && (!want || kind != NodeKind::PACKAGE)) want = modules[i];
    }
    // The null runner takes the serial path and the backwards one the pooled path; both must agree
    // with the rule worked out above.
    for (RunIndexed run : {RunIndexed(nullptr), RunIndexed(&run_backwards)}) {
      RepoBuild out = build_repo_graph(kRepo, files(), run);
      ASSERT_TRUE(want.has_value());
      EXPECT_EQ(out.graph.nav.parents.at(child), *want);
    }
  }
}

// Enough records for many chunks of the pooled steps: message types copied across folders,
// PHP classes of one qname in several namespaces, components folding into the functions
// they wrap, and plain functions with calls.
std::vector<FileParse> copy_heavy_records() {
  std::vector<FileParse> files;
  for (int i = 0; i < 150; ++i) {
    const std::string n = std::to_string(i);
    std::string path = i % 3 == 0   ? "p" + std::to_string(i % 5) + "/m" + n + ".proto"
                       : i % 3 == 1 ? "src/N" + std::to_string(i % 4) + "/C" + n + ".php"
                                    : "web/f" + n + ".tsx";
    FileBuilder b(path);
    NodeId m = b.module("m" + n, "mod" + n);
    if (i % 3 == 0) {
      // Files 0 and 21 both declare pkg::Msg0, one in folder p0 and the other in p1, so the same
      // message type turns up in several folders.
      b.add(NodeKind::MESSAGE_TYPE, "Msg", "pkg::Msg" + std::to_string(i % 7), m);
    } else if (i % 3 == 1) {
      NodeId ns = b.add(NodeKind::PACKAGE, "N", "A\\N" + std::to_string(i % 4), m);
      // In this branch i % 6 is either 1 or 4, so all these files share two class qnames. Files 1
      // and 7 both give A::C1, but under the namespaces A\N1 and A\N3.
      NodeId c = b.add(NodeKind::CLASS, "C", "A::C" + std::to_string(i % 6), ns);
      b.add(NodeKind::METHOD, "run", "A::C" + std::to_string(i % 6) + "::run", c);
    } else {
      const std::string q = "web::Button" + std::to_string(i % 9);
      NodeId fn = b.add(NodeKind::FUNCTION, "Button", q, m);
      NodeId comp = b.add(NodeKind::COMPONENT, "Button", q, m);
      // The component shares name, qname and parent with the function it uses. It also has an
      // incoming edge and a call of its own, so folding it away touches edges and calls as well as
      // nodes.
      b.edge(comp, fn, EdgeCategory::USES);
      b.edge(m, comp, EdgeCategory::CONTAINS);
      b.fp.calls.push_back({comp, QBare{"render"}, 2});
    }
    // Forty functions in each of 150 files add 6000 nodes, edges and calls, enough to spread the
    // work over many jobs.
    for (int k = 0; k < 40; ++k) {
      NodeId fn = b.add(NodeKind::FUNCTION, "f", "mod" + n + "::f" + std::to_string(k), m);
      b.edge(m, fn, EdgeCategory::DEFINES);
      b.fp.calls.push_back({fn, QBare{"g"}, static_cast<uint32_t>(k)});
    }
    files.push_back(b.take());
  }
  return files;
}

// Everything of a build a later step reads, in the order a reader meets it (table
// iteration order included: the answers and the passes walk the tables).
std::string build_text(const RepoBuild& b) {
  const RepoGraph& g = b.graph;
  std::string out;
  // Writes each number followed by a space, so that 1 23 and 12 3 do not run together into the
  // same text.
  auto put = [&](auto... v) { ((out += std::to_string(v), out += ' '), ...); };
  for (const Node& n : g.nodes) {
    put(n.id, n.cells.size());
    for (const Cell& c : n.cells) out += c.payload.data.view();
    out += '\n';
  }
  // Edges contribute their ends, category and number of cells; the contents of those cells are not
  // part of the comparison.
  for (const Edge& e : g.edges) put(e.from, e.to, id(e.category), e.cells.size());
  for (const CallSite& c : b.calls) put(c.from, c.line);
  for (const UnresolvedRef& u : b.unresolved) put(u.from, u.from_module, u.line);
  out += '\n';
  for (const auto& [k, v] : g.nav.names) out += std::to_string(k) + v;
  for (const auto& [k, v] : g.nav.qnames) out += std::to_string(k) + v;
  for (const auto& [k, v] : g.nav.kinds) put(k, id(v));
  for (const auto& [k, v] : g.nav.parents) put(k, v);
  for (const auto& [k, v] : g.nav.children) {
    put(k);
    for (NodeId kid : v) put(kid);
  }
  for (const auto& [k, v] : g.home_modules) put(k, v);
  for (const auto& line : b.lines) out += line;
  return out;
}

TEST(Assemble, PoolOrderNeverChangesTheGraph) {
  const std::string serial = build_text(build_repo_graph(kRepo, copy_heavy_records()));
  // The fixture reaches every step that renames or folds.
  EXPECT_NE(serial.find(" @p"), std::string::npos);
  // These checks guard the fixture: if it stopped reaching the renames or the fold, equal texts
  // would say nothing about those steps.
  EXPECT_NE(serial.find("A\\N"), std::string::npos);
  EXPECT_NE(serial.find("[roles] folded"), std::string::npos);
  for (RunIndexed run : {&run_backwards, &run_odd_then_even}) {
    SCOPED_TRACE(run == &run_backwards ? "backwards" : "odd then even");
    EXPECT_EQ(build_text(build_repo_graph(kRepo, copy_heavy_records(), run)), serial);
  }
}

// Handing freed heap back while the records move changes nothing in what is assembled.
size_t g_hand_backs = 0;
void count_hand_back(void* block, size_t bytes) {
  ++g_hand_backs;
  // Zeroing the block makes a late read of it visible: a record still in use after being handed
  // back would lose its data and differ from the plain build.
  std::memset(block, 0, bytes);  // what a handed-back page reads as
}

TEST(Assemble, HandingHeapBackKeepsTheGraph) {
  auto files = [] {
    std::vector<FileParse> out;
    for (int i = 0; i < 3; ++i) {
      FileBuilder f("m" + std::to_string(i) + ".py");
      NodeId m = f.module("m" + std::to_string(i), "m" + std::to_string(i));
      NodeId p = f.add(NodeKind::PACKAGE, "p", "p", m);
      NodeId fn = f.add(NodeKind::FUNCTION, "f", "p::f" + std::to_string(i), p);
      f.edge(m, fn, EdgeCategory::DEFINES);
      f.fp.calls.push_back({fn, QBare{"g"}, uint32_t(i)});
      out.push_back(f.take());
    }
    return out;
  };
  RepoBuild plain = build_repo_graph(kRepo, files());
  // The counter is global and outlives a test run, so without the reset a repeated run could pass
  // the check below on an old count.
  g_hand_backs = 0;
  RepoBuild paced = build_repo_graph(kRepo, files(), nullptr, count_hand_back);
  // If the callback had not fired, the comparisons that follow would merely compare two plain
  // builds.
  EXPECT_GE(g_hand_backs, 1u);
  EXPECT_EQ(paced.graph.nodes, plain.graph.nodes);
  EXPECT_EQ(paced.graph.edges, plain.graph.edges);
  EXPECT_EQ(paced.calls, plain.calls);
  EXPECT_EQ(paced.graph.nav.qnames, plain.graph.nav.qnames);
  EXPECT_EQ(paced.graph.nav.parents, plain.graph.nav.parents);
  EXPECT_EQ(paced.graph.nav.children, plain.graph.nav.children);
  EXPECT_EQ(paced.graph.home_modules, plain.graph.home_modules);
  EXPECT_EQ(paced.lines, plain.lines);
}

// Five imports are recorded and three can be drawn. os.path matches no module here and "nowhere"
// is no importing module, and both must drop out without an edge, a note or any output on stderr.
TEST(BuildGeneric, ImportsCarryTheirEvidence) {
  FileBuilder app("app.py"), models("pkg/models.py"), helpers("src/lib/helpers.py");
  NodeId m_app = app.module("app", "app");
  app.add(NodeKind::FUNCTION, "main", "app::main", m_app);
  app.import_module("app", "pkg.models", std::nullopt, 1);
  app.import_symbol("app", "pkg.models", "User", 0, std::nullopt, 2);
  app.import_module("app", "lib.helpers", "h", 3);  // under the source folder src
  app.import_module("app", "os.path", std::nullopt, 4);
  app.import_symbol("nowhere", "pkg.models", "User");  // importer is no module: skipped
  NodeId m_models = models.module("models", "pkg::models");
  NodeId user = models.add(NodeKind::CLASS, "User", "pkg::models::User", m_models);
  models.add(NodeKind::METHOD, "save", "pkg::models::User::save", user);
  NodeId m_helpers = helpers.module("helpers", "src::lib::helpers");

  std::vector<FileParse> files;
  files.push_back(app.take());
  files.push_back(models.take());
  files.push_back(helpers.take());
  BuildNotes notes;
  ::testing::internal::CaptureStderr();
  RepoGraph g = build_generic(kRepo, std::move(files), {}, notes);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(notes.lines.empty());

  EXPECT_EQ(count_edges(g, EdgeCategory::IMPORTS), 3u);
  using code_domain::EvidenceBasis;
  auto ev = import_evidence(g, m_app, m_models);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->emitter, "graph:imports");
  EXPECT_EQ(ev->rule, "module");
  EXPECT_EQ(ev->line, 1u);
  EXPECT_EQ(ev->file, std::nullopt);
  EXPECT_EQ(ev->basis, EvidenceBasis::site);
  EXPECT_EQ(g.edges.back().confidence, Confidence::Strong);
  // The symbol import draws a second edge to the same module, rule "symbol".
  size_t to_models = 0;
  for (const Edge& e : g.edges) {
    if (e.to != m_models || e.category != EdgeCategory::IMPORTS) continue;
    ++to_models;
    auto ev2 = code_domain::evidence_of(e.cells);
    ASSERT_TRUE(ev2);
    EXPECT_EQ(ev2->rule, to_models == 1 ? "module" : "symbol");
  }
  EXPECT_EQ(to_models, 2u);
  auto ev3 = import_evidence(g, m_app, m_helpers);
  ASSERT_TRUE(ev3);
  EXPECT_EQ(ev3->rule, "full_path");
  EXPECT_EQ(ev3->line, 3u);
  // The evidence has no file, and the JSON leaves the key out instead of writing a null.
  EXPECT_EQ(code_domain::evidence_json(*ev3),
            R"({"emitter":"graph:imports","rule":"full_path","line":3,"basis":"site"})");

  // An import without an alias binds its first segment, so "pkg" leads to the module pkg::models.
  // The alias h replaces that for the helpers, and a symbol import binds the class itself although
  // its edge goes to the module.
  EXPECT_EQ(binding(g, m_app, "pkg"), m_models);
  EXPECT_EQ(binding(g, m_app, "User"), user);
  EXPECT_EQ(binding(g, m_app, "h"), m_helpers);
  EXPECT_EQ(g.modules_by_qname.at("pkg::models"), m_models);
}

TEST(BuildGeneric, HooksRunInOrderAndCount) {
  // Static so that the captureless lambdas below can reach it, and cleared because it keeps its
  // contents between runs of the test.
  static std::vector<std::string> trace;
  trace.clear();
  CallBindHooks hooks;
  hooks.bind_calls = [](RepoGraph&, std::vector<CallSite>& calls, CallBindStats& s,
                        std::vector<std::string>&) {
    trace.push_back("bind:" + std::to_string(calls.size()));
    s.counts[0] += 2;
  };
  hooks.post_bind_pass = [](RepoGraph&, std::vector<UnresolvedRef>&, CallBindStats& s,
                            std::vector<std::string>&) {
    trace.push_back("post");
    s.counts[16] += 1;
  };
  hooks.method_level_implements = [](RepoGraph&, std::vector<std::string>&) {
    trace.push_back("iface");
  };
  FileBuilder a("a.py");
  NodeId m = a.module("a", "a");
  a.fp.calls.push_back({m, QBare{"f"}, 0});
  std::vector<FileParse> files;
  files.push_back(a.take());
  BuildNotes notes;
  build_generic(kRepo, std::move(files), hooks, notes);
  // The line holds 2 from the bind hook and 1 from the post-bind hook, so it has to be made after
  // both have run on the same stats.
  EXPECT_EQ(notes.lines,
            (std::vector<std::string>{
                "[evidence-graph] calls import_binding=2 module_symbol=0 package_symbol=0 "
                "attribute=0 self_method=0 receiver_type=0 extra_hook=0 refs global_unique=1 "
                "enum_member=0"}));
  EXPECT_EQ(notes.stats.counts[16], 1u);
  EXPECT_EQ(trace, (std::vector<std::string>{"bind:1", "post", "iface"}));
}

// Slots 16 and 17 are printed as refs but do not bring the line out by themselves. Slot 8 does
// bring it out, although its own count appears nowhere in the text.
TEST(CallEvidenceLine, OnlyCallCountersPrint) {
  CallBindStats s;
  EXPECT_EQ(call_evidence_line(s), std::nullopt);
  s.counts[16] = 3;
  s.counts[17] = 1;
  EXPECT_EQ(call_evidence_line(s), std::nullopt);
  s.counts[8] = 1;  // counted, not shown
  EXPECT_EQ(*call_evidence_line(s),
            "[evidence-graph] calls import_binding=0 module_symbol=0 package_symbol=0 "
            "attribute=0 self_method=0 receiver_type=0 extra_hook=0 refs global_unique=3 "
            "enum_member=1");
}

TEST(EvidenceWithSite, FileFromModuleThenNode) {
  code_domain::Evidence base{"graph:calls", "import_binding", "old.py", std::nullopt,
                             code_domain::EvidenceBasis::none};
  UnresolvedRef ref{1, 2, QBare{"x"}, EdgeCategory::CALLS, 41};
  auto e0 = evidence_with_site(base, ref, {});
  EXPECT_EQ(e0.file, "old.py");
  EXPECT_EQ(e0.line, 41u);
  EXPECT_EQ(e0.basis, code_domain::EvidenceBasis::site);
  EXPECT_EQ(e0.rule, "import_binding");
  EXPECT_EQ(evidence_with_site(base, ref, {{1, "node.py"}}).file, "node.py");
  EXPECT_EQ(evidence_with_site(base, ref, {{1, "node.py"}, {2, "mod.py"}}).file, "mod.py");
}

}  // namespace
}  // namespace vesk::graph
