// The language phase's own rules: groups, summary lines, graph-build evidence, heritage counts
// and the per-thread receiver counter.
#include <gtest/gtest.h>

#include <thread>

#include "build/grafts.hpp"
#include "build/lang_build.hpp"
#include "extract/stamp.hpp"
#include "parallel/routing.hpp"
#include "passes/evidence_read.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/ids.hpp"

namespace vesk::engine::build {
namespace lang_build_test {

// Checks the rules of the language phase on small hand-made values: how parses are grouped, when a
// summary line appears and what it says, which edges receive graph-build evidence, and how
// evidence is counted. Small helpers build the edges, while later tests run a language build, the
// graft step and the whole phase. The longest test holds the quick evidence reading against the
// full reader. group_names gives each language one parse and returns "name:count" texts, so the
// count shows how many languages were merged into a group.
std::vector<std::string> group_names(std::vector<std::string> langs) {
  std::map<std::string, std::vector<graph::FileParse>> groups;
  for (const auto& l : langs) groups[l].resize(1);
  std::vector<std::string> out;
  for (auto& [name, files] : language_groups(std::move(groups)))
    out.push_back(name + ":" + std::to_string(files.size()));
  return out;
}

TEST(LangBuild, GroupOrder) {
  using V = std::vector<std::string>;
  EXPECT_EQ(group_names({"python", "typescript", "vue", "react"}), (V{"python:1", "typescript:3"}));
  // The order follows the final group name: "angular" would sort before "go", but its group is
  // called "typescript" and comes second.
  EXPECT_EQ(group_names({"angular", "go"}), (V{"go:1", "typescript:1"}));
  // Kotlin joins the Java group only when there is one. On its own, as in the next check, it keeps
  // its own name.
  EXPECT_EQ(group_names({"java", "kotlin", "rust"}), (V{"java:2", "rust:1"}));
  EXPECT_EQ(group_names({"kotlin"}), (V{"kotlin:1"}));
  EXPECT_EQ(group_names({}), V{});
  EXPECT_EQ(graph_language_of("react"), "typescript");
  // This lookup sees one language and not the others in the build, so Kotlin is not mapped to Java
  // here.
  EXPECT_EQ(graph_language_of("kotlin"), "kotlin");
}

// The fixed languages are printed with their zeros. Kotlin follows them in the calls part, where
// it has 3, and is missing from the fields part, where it has no entry.
TEST(LangBuild, ReceiverLine) {
  EXPECT_EQ(receiver_summary_line({{"go", 12}, {"kotlin", 3}}, {{"go", 0}}, "r"),
            "[recv] receiver-typed calls bound: csharp=0 java=0 typescript=0 python=0 ruby=0 "
            "go=12 dart=0 rust=0 kotlin=3 (fields: csharp=0 java=0 typescript=0 python=0 ruby=0 "
            "go=0 dart=0 rust=0) repo=r");
  // When every count is zero there is no line at all, whichever languages are listed.
  EXPECT_EQ(receiver_summary_line({{"kotlin", 0}, {"go", 0}}, {{"elixir", 0}}, "r"), std::nullopt);
}

TEST(LangBuild, DiLine) {
  // The counters are matched to shape names by position: below, slot 0 is printed as ts-ctor and
  // slot 15 as kotlin-field.
  std::array<uint64_t, 16> none{};
  EXPECT_EQ(di_summary_line({{"java", 0}}, none, "r"), std::nullopt);
  // One reference is enough for the line; with every shape counter at zero the list reads "none".
  EXPECT_EQ(di_summary_line({{"java", 1}}, none, "r"),
            "[di] injects refs: python=0 go=0 typescript=0 java=1 csharp=0 php=0 scala=0 "
            "(shapes: none) repo=r");
  std::array<uint64_t, 16> shapes{};
  shapes[0] = 2;
  shapes[15] = 1;
  // Vue and TypeScript groups both tally under "typescript"; kotlin is appended.
  EXPECT_EQ(di_summary_line({{"typescript", 1}, {"typescript", 2}, {"kotlin", 3}, {"ruby", 0}},
                            shapes, "r"),
            "[di] injects refs: python=0 go=0 typescript=3 java=0 csharp=0 php=0 scala=0 kotlin=3 "
            "(shapes: ts-ctor=2 kotlin-field=1) repo=r");
  // Shape counts alone also produce the line, even with no language entry.
  EXPECT_TRUE(di_summary_line({}, shapes, "r").has_value());
}

// One non-zero count brings the line out, and then the listed languages with zeros appear too.
// They are printed by name, not in the order given: typescript comes first in the input and last
// in the text.
TEST(LangBuild, HeritageLine) {
  EXPECT_EQ(heritage_line({{"java", 0, 0}, {"go", 0, 0}}, "r"), std::nullopt);
  EXPECT_EQ(heritage_line({{"typescript", 2, 1}, {"go", 0, 0}, {"java", 0, 0}}, "r"),
            "[heritage] refs bound: go=0 java=0 typescript=2 unresolved: go=0 java=0 typescript=1 "
            "repo=r");
}

// Without `stamped` the edge has no cells at all, which is the state the stamping functions look
// for.
graph::Edge edge(graph::NodeId from, graph::NodeId to, bool stamped = false) {
  graph::Edge e;
  e.from = from;
  e.to = to;
  e.category = graph::EdgeCategory::CALLS;
  if (stamped) {
    code_domain::Evidence ev;
    ev.emitter = "parser:go";
    e.cells.push_back(code_domain::to_cell(ev));
  }
  return e;
}

// An empty text means that no evidence could be read from the edge.
std::string emitter_of(const graph::Edge& e) {
  auto ev = code_domain::evidence_of(e.cells);
  return ev ? ev->emitter : "";
}

TEST(LangBuild, GraphBuildEvidenceSparesTheRecordsEdges) {
  std::vector<graph::FileParse> files(1);
  files[0].edges = {edge(1, 2), edge(1, 2), edge(1, 3, true)};
  // Counts the edges that came from the file records without evidence. Here that is 1 to 2 twice;
  // the stamped edge 1 to 3 is not among them.
  EdgeCensus census = census_unstamped_edges(files);
  // Three edges run from 1 to 2, and the census covers two. The first two are spared and the third
  // must come from the graph build, so it is stamped. Edge 4 to 5 is not in the census and is
  // stamped as well, while 1 to 3 keeps its parser evidence.
  std::vector<graph::Edge> built = {edge(1, 2), edge(1, 2), edge(1, 2), edge(1, 3, true), edge(4, 5)};
  stamp_build_evidence(built, census);
  EXPECT_EQ(emitter_of(built[0]), "");
  EXPECT_EQ(emitter_of(built[1]), "");
  EXPECT_EQ(emitter_of(built[2]), "graph:build");
  EXPECT_EQ(emitter_of(built[3]), "parser:go");
  EXPECT_EQ(emitter_of(built[4]), "graph:build");
  ASSERT_EQ(built[2].cells.size(), 1u);
  EXPECT_EQ(built[2].cells[0].payload.data, R"({"emitter":"graph:build","basis":"none"})");

  std::vector<graph::Edge> all = {edge(1, 2), edge(1, 3, true)};
  // With an empty census nothing is spared, so each edge without evidence is stamped.
  stamp_build_evidence(all, {});
  EXPECT_EQ(emitter_of(all[0]), "graph:build");
  EXPECT_EQ(emitter_of(all[1]), "parser:go");

  std::vector<graph::Edge> mixed = {edge(1, 2), edge(1, 3, true), edge(2, 3)};
  // The result is the number of edges stamped: two of three, since the middle one already has
  // evidence and keeps it.
  EXPECT_EQ(extract::stamp_evidence(std::span(mixed), "resolver:http"), 2u);
  EXPECT_EQ(mixed[2].cells[0].payload.data, R"({"emitter":"resolver:http","basis":"none"})");
  EXPECT_EQ(emitter_of(mixed[1]), "parser:go");
  // One stamp's copies hold one text between them.
  EXPECT_EQ(built[2].cells[0].payload.data.data(), built[4].cells[0].payload.data.data());
  // These are character pointers, so the check compares addresses and not text. It would fail if
  // each edge got its own copy of the same bytes.
  EXPECT_EQ(mixed[0].cells[0].payload.data.data(), mixed[2].cells[0].payload.data.data());
}

TEST(LangBuild, HeritageCountsSkipMethodLevelLinks) {
  graph::RepoGraph g;
  g.nav.kinds = {{1, graph::NodeKind::CLASS},
                 {2, graph::NodeKind::INTERFACE},
                 {3, graph::NodeKind::METHOD},
                 {4, graph::NodeKind::METHOD}};
  auto link = [](graph::NodeId from, graph::NodeId to, graph::EdgeCategory c) {
    graph::Edge e;
    e.from = from;
    e.to = to;
    e.category = c;
    return e;
  };
  // Two of these five count as bound. The link between methods 3 and 4 is left out although its
  // category is IMPLEMENTS, and the CALLS edge is no heritage link.
  g.edges = {link(1, 2, graph::EdgeCategory::IMPLEMENTS), link(9, 2, graph::EdgeCategory::INHERITS_FROM),
             link(3, 4, graph::EdgeCategory::IMPLEMENTS), link(1, 99, graph::EdgeCategory::INHERITS_FROM),
             link(1, 2, graph::EdgeCategory::CALLS)};
  graph::UnresolvedRef u;
  u.category = graph::EdgeCategory::INHERITS_FROM;
  g.unresolved = {u};
  auto h = heritage_counts("java", g);
  EXPECT_EQ(h.refs_bound, 2u);
  EXPECT_EQ(h.unresolved, 1u);
  // The count depends on the recorded node kinds. Without them no end can be recognised as a type,
  // and the result falls to zero.
  g.nav.kinds.clear();
  EXPECT_EQ(heritage_counts("java", g).refs_bound, 0u);
}

// A language build returns its lines to the merging thread and prints nothing itself; two
// builds never share a count.
TEST(LangBuild, GraphBuildReturnsItsLines) {
  // Returns a fresh item on each call, so the two builds share no input.
  auto item = [] {
    graph::FileParse f;
    f.edges.push_back(graph::Edge{1, 2, graph::EdgeCategory::IMPORTS,
                                  graph::Confidence::Strong, {}});
    LangGraphItem it;
    it.files.push_back(std::move(f));
    it.language = "python";
    it.repo = 1;
    return it;
  };
  // One capture spans both builds, so output from either would make the text non-empty.
  testing::internal::CaptureStderr();
  LangGraphOutcome a = build_lang_graph(item());
  LangGraphOutcome b = build_lang_graph(item());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The second build must also report imports=1; a count carried over from the first would read 2.
  // The edge has no evidence, hence site=0.
  const std::vector<std::string> want = {
      "[evidence-lines] lang=python calls=0 site=0 imports=1 site=0 refs=0 site=0"};
  EXPECT_EQ(a.lines, want);
  EXPECT_EQ(b.lines, want);
  EXPECT_EQ(a.receiver_calls + b.receiver_calls, 0u);
}

TEST(LangBuild, MsgtypeLine) {
  graph::RepoGraph g;
  // `typed` attaches a MESSAGE_TYPE cell. An empty name leaves the id out of the name table, which
  // gives a queue node that has no name to look up.
  auto add = [&](graph::NodeId id, graph::NodeKind k, std::string qname, bool typed) {
    graph::Node n;
    n.id = id;
    if (typed) n.cells.push_back(graph::Cell{graph::CellType::MESSAGE_TYPE, {graph::PayloadKind::Json, "{}"}});
    g.nodes.push_back(n);
    g.nav.kinds[id] = k;
    if (!qname.empty()) g.nav.qnames[id] = std::move(qname);
  };
  EXPECT_EQ(msgtype_line({g}, "r"), std::nullopt);
  // Nodes 1 to 3 are queue nodes, including the one without a name. Only node 1 has a message type
  // and an unresolved topic. Node 4 has an unresolved name too, but it is a function and adds to
  // none of the counts.
  add(1, graph::NodeKind::QUEUE_CONSUMER, "kafka:unresolved:TOPIC_X", true);
  add(2, graph::NodeKind::QUEUE_PRODUCER, "kafka:orders", false);
  add(3, graph::NodeKind::QUEUE_PRODUCER, "", false);
  add(4, graph::NodeKind::FUNCTION, "kafka:unresolved:Y", false);
  // The counts are summed over all graphs given, and an empty graph adds nothing.
  EXPECT_EQ(msgtype_line({graph::RepoGraph{}, g}, "r"),
            "[msgtype] queue_nodes=3 typed=1 tag_topics=1 repo=r");
}

}  // namespace
}  // namespace vesk::engine::build

namespace vesk::engine::build {
namespace lang_build_test {

// The graft slot runs the needle pass only with known services, and finds each file's record
// by the MODULE id the extraction gave it.
// Without known services the pass reads servers only, by their generated names.
TEST(Grafts, NeedlePassReadsServersWithoutServices) {
  std::vector<WalkedFile> files = {{"svc/a.go", "import \"google.golang.org/grpc\"\n"},
                                   {"svc/b.go", "package svc\n"}};
  rpc_needles::LanguageGroups groups;
  for (const auto& f : files) {
    graph::FileParse fp;
    // The id is derived from repository 7 and the file's path. The repository set in the inputs
    // below has to be the same, or the ids would not agree.
    fp.nodes.push_back(graph::Node{parallel::file_module_id(7, {}, f.path), 7, graph::Confidence::Strong, {}});
    groups["go"].push_back(std::move(fp));
  }
  // apply_grafts may change the groups in place, so a copy is kept to show that they come out
  // equal.
  auto before = groups;
  std::vector<std::string> errors;
  GraftInputs in;
  in.repo = 7;
  in.source = "r";
  // Only a.go, the file with the grpc import, is counted.
  EXPECT_EQ(apply_grafts(groups, files, in, errors).needle_files, 1u);
  EXPECT_EQ(groups, before);

  std::vector<ProtoIndexEntry> services = {{"Greeter", {"Say"}, "hello", {}, {}, {}}};
  in.proto_services = services;
  EXPECT_EQ(apply_grafts(groups, files, in, errors).needle_files, 1u);
  EXPECT_EQ(groups, before);  // no recogniser is linked: nothing is added
  EXPECT_TRUE(errors.empty());
}

TEST(LangBuild, PhaseLetsGoOfTheFileTextsAndKeepsThePaths) {
  std::vector<WalkedFile> files = {{"pkg/a.py", "def f():\n    return 1\n"},
                                   {"pkg/b.py", "from pkg.a import f\nf()\n"}};
  LangBuildContext ctx;
  ctx.root_text = "r";
  ctx.repo = 7;
  // The phase empties the `content` of the caller's own entries, so a text that is needed later
  // must be read or copied before this call. Both files are Python, which gives one graph.
  auto out = run_language_phase(files, nullptr, ctx);
  EXPECT_EQ(out.graphs.size(), 1u);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].path, "pkg/a.py");
  EXPECT_EQ(files[1].path, "pkg/b.py");
  EXPECT_TRUE(files[0].content.empty());
  EXPECT_TRUE(files[1].content.empty());
}

}  // namespace
}  // namespace vesk::engine::build

namespace vesk::engine::build {
namespace lang_build_test {

// Every copy of a listed text goes, so both "a" entries vanish, and the rest keep their order. A
// listed text that does not occur, such as "z", has no effect, and an empty list removes nothing.
TEST(LangBuild, SmallShares) {
  std::vector<std::string> texts = {"a", "b", "a", "c"};
  retain_unlisted(texts, {"a", "z"});
  EXPECT_EQ(texts, (std::vector<std::string>{"b", "c"}));
  retain_unlisted(texts, {});
  EXPECT_EQ(texts.size(), 2u);
}

}  // namespace
}  // namespace vesk::engine::build

namespace vesk::engine::build {
namespace lang_build_test {

// A null emitter gives an edge with no evidence cell, and then `rule` and `basis` are not used. A
// null rule leaves that field unset.
graph::Edge evidenced(graph::EdgeCategory c, graph::NodeId to, const char* emitter, const char* rule,
                      code_domain::EvidenceBasis basis) {
  graph::Edge e;
  e.from = 1;
  e.to = to;
  e.category = c;
  if (emitter) {
    code_domain::Evidence ev;
    ev.emitter = emitter;
    if (rule) ev.rule = rule;
    ev.basis = basis;
    e.cells.push_back(code_domain::to_cell(ev));
  }
  return e;
}

TEST(LangBuild, EvidenceLineCounts) {
  using C = graph::EdgeCategory;
  using B = code_domain::EvidenceBasis;
  graph::RepoGraph g;
  EXPECT_EQ(evidence_line_counts(g), EvidenceLineCounts{});
  g.nav.kinds = {{2, graph::NodeKind::QUEUE_PRODUCER}, {3, graph::NodeKind::FUNCTION}};
  // Calls and imports count with or without evidence, except for calls into a queue node; target
  // 99 has no known kind and still counts. A USES edge counts only if its emitter, and for some
  // emitters its rule, is a recognised one. Basis `file` does not count as a site.
  g.edges = {
      evidenced(C::CALLS, 2, "graph:calls", nullptr, B::site),          // into a channel: nowhere
      evidenced(C::CALLS, 3, "graph:calls", nullptr, B::site),          // calls, site
      evidenced(C::CALLS, 99, nullptr, nullptr, B::none),               // unknown target: calls
      evidenced(C::IMPORTS, 3, nullptr, nullptr, B::none),              // imports
      evidenced(C::IMPORTS, 3, "graph:imports", nullptr, B::file),      // imports, no site
      evidenced(C::USES, 3, "graph:go_packages", "embed_package", B::site),  // refs, site
      evidenced(C::USES, 3, "graph:go_packages", nullptr, B::site),     // nowhere
      evidenced(C::USES, 3, "graph:nav", nullptr, B::none),             // refs
      evidenced(C::USES, 3, "graph:rust_paths", "enum_variant", B::none),  // refs
  };
  // Calls, imports and refs, each followed by its share with a site: two calls with one site, two
  // imports with none, three refs with one.
  EXPECT_EQ(evidence_line_counts(g), (EvidenceLineCounts{2, 1, 2, 0, 3, 1}));
}


// The figures' reading of a cell must be the full reader's for every form a cell can take:
// the writer's own, escaped texts, missing or null fields, other key orders, leading zeros,
// non-ASCII and broken bytes, duplicate keys, other payload kinds.
TEST(LangBuild, EvidenceMarksMatchTheFullReader) {
  using graph::CellType;
  // The yardstick: it parses the whole cell and then applies the rule. "graph:nav" and
  // "graph:refs" count whatever their rule, while "graph:go_packages" and "graph:rust_paths" count
  // only with the rules named here. Evidence that cannot be read leaves both marks unset.
  auto old_marks = [](std::span<const graph::Cell> cells) {
    auto ev = passes::read_edge_evidence(cells);
    EvidenceMarks m;
    m.site = ev && ev->basis == code_domain::EvidenceBasis::site;
    m.counted_ref = ev && (ev->emitter == "graph:nav" || ev->emitter == "graph:refs" ||
                           (ev->emitter == "graph:go_packages" &&
                            (ev->rule == "embed_package" || ev->rule == "embed_import")) ||
                           (ev->emitter == "graph:rust_paths" && ev->rule == "enum_variant"));
    return m;
  };
  const std::vector<std::string> texts = {
      R"({"emitter":"graph:nav","basis":"site"})",
      R"({"emitter":"graph:nav","basis":"none"})",
      R"({"emitter":"graph:refs","file":"src/a.py","line":12,"basis":"site"})",
      R"({"emitter":"graph:go_packages","rule":"embed_package","basis":"site"})",
      R"({"emitter":"graph:go_packages","rule":"embed_import","file":"x.go","line":0,"basis":"file"})",
      R"({"emitter":"graph:go_packages","rule":"other","basis":"site"})",
      R"({"emitter":"graph:go_packages","basis":"site"})",
      R"({"emitter":"graph:rust_paths","rule":"enum_variant","basis":"to_node"})",
      R"({"emitter":"graph:rust_paths","rule":"enum_variant\u0000","basis":"site"})",
      R"({"emitter":"graph:build","basis":"none"})",
      R"({"emitter":"graph:calls","file":"src/ö/ü.kt","line":7,"basis":"site"})",
      R"({"emitter":"graph:calls","file":"src/\u00f6.kt","line":7,"basis":"site"})",
      R"({"emitter":"graph:n\u0061v","basis":"site"})",
      R"({"emitter":"graph:nav","rule":"a\"b","basis":"site"})",
      R"({"emitter":"graph:nav","file":"a\\b\n","basis":"site"})",
      R"({"emitter":"graph:nav","file":"a	b","basis":"site"})",
      "{\"emitter\":\"graph:nav\",\"file\":\"\xff\xfe\",\"basis\":\"site\"}",
      "{\"emitter\":\"graph:nav\",\"file\":\"\xc3\",\"basis\":\"site\"}",
      R"({"emitter":"graph:nav","line":007,"basis":"site"})",
      R"({"emitter":"graph:nav","line":0,"basis":"site"})",
      R"({"emitter":"graph:nav","line":00,"basis":"site"})",
      R"({"emitter":"graph:nav","line":4294967295,"basis":"site"})",
      R"({"emitter":"graph:nav","line":4294967296,"basis":"site"})",
      R"({"emitter":"graph:nav","line":04294967295,"basis":"site"})",
      R"({"emitter":"graph:nav","line":-1,"basis":"site"})",
      R"({"emitter":"graph:nav","line":1.5,"basis":"site"})",
      R"({"emitter":"graph:nav","line":null,"basis":"site"})",
      R"({"emitter":"graph:nav","rule":null,"file":null,"basis":"site"})",
      R"({"emitter":"graph:nav"})",
      R"({"emitter":"graph:nav","basis":"Site"})",
      R"({"emitter":"graph:nav","basis":"bogus"})",
      R"({"emitter":"graph:nav","basis":7})",
      R"({"basis":"site","emitter":"graph:nav"})",
      R"({"emitter":"graph:go_packages","basis":"site","rule":"embed_import"})",
      R"({ "emitter" : "graph:nav" , "basis" : "site" })",
      R"({"emitter":"graph:nav","basis":"site"} )",
      R"({"emitter":"graph:nav","emitter":"graph:refs","basis":"site"})",
      R"({"emitter":"graph:nav","basis":"site","basis":"none"})",
      R"({"emitter":"graph:nav","basis":"site","extra":[1,{"a":2}]})",
      R"({"emitter":"graph:nav","basis":"site")",
      R"({"emitter":"graph:nav","basis":"site"}})",
      R"({"emitter":5,"basis":"site"})",
      R"({"basis":"site"})",
      R"({"emitter":"","basis":"site"})",
      R"({"emitter":"graph:nav","rule":"","basis":"site"})",
      R"([{"emitter":"graph:nav","basis":"site"}])",
      R"("graph:nav")",
      "",
      "{",
  };
  size_t marked = 0;
  for (const auto& t : texts)
    for (auto make : {graph::json_cell, graph::text_cell, graph::bytes_cell}) {
      // The text under test sits between an unrelated cell and a second, well-formed evidence
      // cell. Both readers must therefore also agree on which evidence cell decides when the first
      // cannot be read.
      std::vector<graph::Cell> cells = {graph::text_cell(CellType::DOC, "n"), make(CellType::EVIDENCE, t),
                                        graph::json_cell(CellType::EVIDENCE, R"({"emitter":"graph:nav","basis":"site"})")};
      EvidenceMarks now = evidence_marks(cells), then = old_marks(cells);
      EXPECT_EQ(now.site, then.site) << t;
      EXPECT_EQ(now.counted_ref, then.counted_ref) << t;
      // Counts the readings with at least one mark set. The check after the loop uses it to rule
      // out agreement that comes from both readers marking nothing.
      marked += now.site || now.counted_ref;
    }
  EXPECT_GT(marked, 0u);
  // Whole graphs: every text on edges of each counted category, in runs sharing one cell's
  // bytes and alternating with others, against the per-edge sum of the full reader.
  graph::RepoGraph g;
  // Target 2 is an RPC call node, so CALLS edges into it are left out of the figures; target 3 is
  // a class and its calls count.
  g.nav.kinds = {{2, graph::NodeKind::RPC_CALL}, {3, graph::NodeKind::CLASS}};
  graph::Cell shared = extract::shared_evidence_cell("graph:nav");
  for (const auto& t : texts)
    for (auto cat : {graph::EdgeCategory::CALLS, graph::EdgeCategory::IMPORTS, graph::EdgeCategory::USES})
      for (graph::NodeId to : {2, 3}) {
        graph::Edge e;
        e.from = 1, e.to = to, e.category = cat;
        e.cells = {graph::json_cell(CellType::EVIDENCE, t)};
        graph::Edge twin = e;
        twin.cells = {shared};
        // The run repeats one cell, switches to the shared one and comes back. A result remembered
        // from the previous edge must not be reused once the cell has changed.
        g.edges.insert(g.edges.end(), {e, e, twin, twin, e});
        // An edge without cells comes straight after one that has evidence. It still counts as a
        // call or an import, but must not take over its neighbour's marks.
        graph::Edge bare = e;
        bare.cells.clear();
        g.edges.push_back(bare);
      }
  EvidenceLineCounts want;
  for (const auto& e : g.edges) {
    // The exception is for calls only: imports and uses that point at node 2 are still counted.
    if (e.category == graph::EdgeCategory::CALLS && e.to == 2) continue;
    EvidenceMarks m = old_marks(e.cells);
    // The comma joins both updates under one condition. For calls and imports the total grows
    // without regard to evidence, and the site share grows only when the mark is set.
    if (e.category == graph::EdgeCategory::CALLS) want.calls += 1, want.calls_site += m.site;
    else if (e.category == graph::EdgeCategory::IMPORTS) want.imports += 1, want.imports_site += m.site;
    else if (m.counted_ref) want.refs += 1, want.refs_site += m.site;
  }
  EXPECT_EQ(evidence_line_counts(g), want);
  // Makes sure the mix really holds counted references with a site, so the equality above is not
  // met by zeros in that figure.
  EXPECT_GT(want.refs_site, 0u);
  // The shared stamp cell and no cell at all.
  std::vector<graph::Cell> stamped = {extract::shared_evidence_cell("graph:nav")};
  EXPECT_EQ(evidence_marks(stamped).counted_ref, true);
  // With no cells there is no evidence to read, and both marks stay false.
  EXPECT_EQ(evidence_marks({}).site, false);
  EXPECT_EQ(evidence_marks({}).counted_ref, false);
}

}  // namespace
}  // namespace vesk::engine::build
