// A SCIP index in builds: definitions bound to the smallest span of their name, references
// owned by the innermost callable, type or module, relationships before references, the
// graph's own edges confirmed or upgraded, heuristic edges contradicted, stale documents.
#include <gtest/gtest.h>

#include <fstream>

#include "external/external.hpp"
#include "overlay_setups.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/code_domain/snapshots.hpp"

using namespace vesk;
using code_domain::Evidence;
using code_domain::EvidenceBasis;
using graph::EdgeCategory;
using graph::NodeId;
using graph::NodeKind;
namespace snap = code_domain::snapshots;
namespace scip = engine::external::scip;

namespace {

// Takes a file with its first and last line, counted from 0 and both included: a file of 20 lines
// spans 0 to 19.
constexpr auto pos = test::position;

struct Repo : test::FolderRepo {
  // Binary mode keeps the bytes on disk equal to the string the tests hash; translated line ends
  // would make a document look stale.
  void file(const std::string& rel, const std::string& bytes) {
    std::filesystem::create_directories((dir.path / rel).parent_path());
    std::ofstream(dir.path / rel, std::ios::binary) << bytes;
  }
  // Writes the snapshot where ingestion looks for it. The hash in meta.json covers documents and
  // then symbols, so it is taken from the very strings written. The counts come from the caller
  // and should equal the number of lines, and tool goes into the JSON unescaped, so it must hold
  // no quotes or backslashes.
  void snapshot(const std::string& documents, const std::string& symbols, size_t docs, size_t syms,
                const std::string& tool) {
    const auto d = dir.path / ".vesk/scip-snapshot";
    std::filesystem::create_directories(d);
    std::ofstream(d / "documents.jsonl", std::ios::binary) << documents;
    std::ofstream(d / "symbols.jsonl", std::ios::binary) << symbols;
    const std::string_view both[] = {documents, symbols};
    std::ofstream(d / "meta.json", std::ios::binary)
        << "{\"version\":1,\"generator\":\"g\",\"tool\":\"" << tool
        << "\",\"tool_version\":\"1\",\"project_root\":\"\",\"documents\":" << docs << ",\"symbols\":" << syms
        << ",\"skipped_documents\":0,\"data_hash\":\"" << snap::data_hash(both) << "\"}";
  }
  // Puts the edge among the repository's own edges. Those that ingestion adds go to cross_edges,
  // which lets a test count them separately.
  void edge(NodeId from, NodeId to, EdgeCategory c, const Evidence& ev,
            graph::Confidence conf = graph::Confidence::Strong) {
    graph::Edge e;
    e.from = from;
    e.to = to;
    e.category = c;
    e.confidence = conf;
    graph().edges.push_back(std::move(e).with_cell(code_domain::to_cell(ev)));
  }
  // Changes the graph in place and returns the report with the text printed to stderr. The report
  // is empty when there is no snapshot.
  std::pair<std::optional<scip::IngestReport>, std::string> ingest() {
    testing::internal::CaptureStderr();
    auto r = scip::ingest_scip(g, setup);
    return {r, testing::internal::GetCapturedStderr()};
  }
};

Evidence at(std::string emitter, std::optional<std::string> rule, uint32_t line) {
  return {std::move(emitter), std::move(rule), "a.py", line, EvidenceBasis::site};
}

// Looks through the repository's edges and the added cross edges alike. It returns the last match,
// or null, and the pointer is good only until the graph's edges change.
const graph::Edge* find_edge(const graph::Graph& g, NodeId from, NodeId to, EdgeCategory c) {
  const graph::Edge* hit = nullptr;
  graph::for_each_edge(g, [&](const graph::Edge& e) {
    if (e.from == from && e.to == to && e.category == c) hit = &e;
  });
  return hit;
}

}  // namespace

TEST(ScipIngest, BindsOwnsConfirmsAddsAndContradicts) {
  Repo r;
  std::string text;
  for (int i = 0; i < 19; ++i) text += "x\n";
  text += "x";  // 20 lines
  r.file("a.py", text);
  // The snapshot below carries the hash of other bytes for b.py, which makes it the one stale
  // document.
  r.file("b.py", "changed since indexed");
  const NodeId m = r.node(NodeKind::MODULE, "a", pos("a.py", 0, 19));
  const NodeId i = r.node(NodeKind::INTERFACE, "I", pos("a.py", 0, 1));
  const NodeId a = r.node(NodeKind::CLASS, "A", pos("a.py", 2, 9));
  const NodeId run = r.node(NodeKind::METHOD, "A::run", pos("a.py", 3, 5));
  const NodeId helper = r.node(NodeKind::FUNCTION, "helper", pos("a.py", 11, 14));
  const NodeId other = r.node(NodeKind::FUNCTION, "other", pos("a.py", 15, 17));
  r.edge(run, helper, EdgeCategory::CALLS, at("graph:calls", "method", 4), graph::Confidence::Medium);
  r.edge(helper, run, EdgeCategory::CALLS, at("graph:refs", "global_unique", 12));
  r.edge(other, helper, EdgeCategory::USES, at("parser:python", std::nullopt, 16));
  r.edge(m, other, EdgeCategory::CONTAINS, at("parser:python", std::nullopt, 15));

  // Symbols: 0 I, 1 A (implements I), 2 run, 3 helper, 4 other (implements A: unsupported kinds),
  // 5 defined twice on two nodes.
  const std::string symbols = "[0,\"s0\"]\n[1,\"s1\",[0]]\n[2,\"s2\"]\n[3,\"s3\"]\n[4,\"s4\",[1]]\n[5,\"s5\"]\n";
  // A row is symbol, line and name. The name zzz matches no node, so the second definition of
  // symbol 4 stays unbound while its first one binds.
  const std::string defs =
      R"([[0,0,"I"],[1,2,"A"],[2,3,"run"],[5,3,"run"],[3,11,"helper"],[5,11,"helper"],[4,15,"other"],[4,19,"zzz"]])";
  // A row is symbol and line, then flags; the third value marks a call and the fifth an import.
  // The owner follows from the line: 4 lies in run, 7 in A but outside run, 12 in helper, 19 in
  // the module alone, and 20 past the end, hence unowned=1.
  const std::string refs =
      R"([[3,4,true],[0,7],[4,12,true],[5,12],[3,13],[3,13,true],[2,16,false,false,true],[3,16],[3,19,true],[4,19],[3,20]])";
  const std::string documents = "[\"a.py\",\"python\",\"" + snap::hash_bytes(text) + "\"," + defs + "," + refs +
                                "]\n[\"b.py\",\"python\",\"" + snap::hash_bytes("as indexed") + "\",[],[]]\n";
  r.snapshot(documents, symbols, 2, 6, "SCIP Java 0.9");

  auto [report, err] = r.ingest();
  ASSERT_TRUE(report);
  EXPECT_EQ(err,
            "[scip] ingest repo=repo1 tool=scip_java_0_9 documents=2 stale=1 defs=8 bound=5 unbound=1 ambiguous=1 "
            "refs=10 imports=1 unowned=1 added=3 (calls=3 uses=0) confirmed=2 category_differs=2 self_refs=1\n"
            "[scip] confirm repo=repo1 upgraded=1 confirmed_fact=1 confirmed_other=0 relationships=1 "
            "added_implements=1 added_inherits=0 contradicted=1 other_kinds=1\n"
            "[scip] contradicts helper -[CALLS graph:refs/global_unique]-> A::run at a.py:13; index says other\n");

  // The derived call is upgraded in place, its site kept: the index calls helper there.
  const graph::Edge* up = find_edge(r.g, run, helper, EdgeCategory::CALLS);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->confidence, graph::Confidence::Strong);
  // The new rule keeps the old origin: "confirms:" followed by the former emitter, a slash and the
  // former rule.
  EXPECT_EQ(code_domain::evidence_of(up->cells),
            at("scip:scip_java_0_9", "confirms:graph:calls/method", 4));
  // The fact is left as it was.
  EXPECT_EQ(code_domain::evidence_of(find_edge(r.g, other, helper, EdgeCategory::USES)->cells),
            at("parser:python", std::nullopt, 16));

  // Added: a self call, a module-level call, a call the graph missed, the implementation.
  ASSERT_EQ(r.g.cross_edges.size(), 4u);
  EXPECT_EQ(code_domain::evidence_of(find_edge(r.g, helper, helper, EdgeCategory::CALLS)->cells),
            at("scip:scip_java_0_9", "call_site", 13));
  EXPECT_TRUE(find_edge(r.g, m, helper, EdgeCategory::CALLS));
  EXPECT_TRUE(find_edge(r.g, helper, other, EdgeCategory::CALLS));
  EXPECT_EQ(code_domain::evidence_of(find_edge(r.g, a, i, EdgeCategory::IMPLEMENTS)->cells),
            at("scip:scip_java_0_9", "implementation", 2));
  EXPECT_FALSE(find_edge(r.g, a, i, EdgeCategory::USES));  // blocked by the implementation
  EXPECT_FALSE(find_edge(r.g, m, other, EdgeCategory::USES));  // blocked by CONTAINS
}

TEST(ScipIngest, UpgradedSiteMovesToTheIndexWhenItRecordsNoCallThere) {
  Repo r;
  r.file("a.py", "x\nx\nx\nx\nx\nx\n");
  const NodeId f = r.node(NodeKind::FUNCTION, "f", pos("a.py", 0, 2));
  const NodeId g = r.node(NodeKind::FUNCTION, "g", pos("a.py", 3, 5));
  r.edge(f, g, EdgeCategory::CALLS, at("graph:calls", std::nullopt, 0), graph::Confidence::Weak);
  r.edge(g, f, EdgeCategory::CALLS, at("resolver:calls", std::nullopt, 4));
  // The hash must be of the same bytes as the file above, or the document would be stale. The line
  // end is a separate literal because a raw string does not interpret \n.
  const std::string documents = "[\"a.py\",\"py\",\"" + snap::hash_bytes("x\nx\nx\nx\nx\nx\n") +
                                R"(",[[0,0,"f"],[1,3,"g"]],[[1,1,true],[0,4,true]]])" "\n";
  r.snapshot(documents, "[0,\"f\"]\n[1,\"g\"]\n", 1, 2, "");
  auto [report, err] = r.ingest();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->tool, "index");
  EXPECT_EQ(report->upgraded, 1u);
  EXPECT_EQ(report->confirmed_other, 1u);  // a resolver's edge is not rewritten
  // The edge had no rule, so the confirmation ends with the emitter and has no slash.
  EXPECT_EQ(code_domain::evidence_of(find_edge(r.g, f, g, EdgeCategory::CALLS)->cells),
            at("scip:index", "confirms:graph:calls", 1));
  EXPECT_EQ(code_domain::evidence_of(find_edge(r.g, g, f, EdgeCategory::CALLS)->cells),
            at("resolver:calls", std::nullopt, 4));
  // Both references match edges that already exist, so nothing is added.
  EXPECT_TRUE(r.g.cross_edges.empty());
}

TEST(ScipIngest, NoSnapshotChangesNothingAndLabelsAreAscii) {
  Repo r;
  r.node(NodeKind::FUNCTION, "f", pos("a.py", 0, 2));
  // A copy of the whole graph, since ingestion works on r.g itself.
  const graph::Graph before = r.g;
  auto [report, err] = r.ingest();
  EXPECT_FALSE(report);
  EXPECT_EQ(err, "");
  EXPECT_EQ(r.g.repos[0].nodes, before.repos[0].nodes);

  // Letters are lowered, a dash stays, and a space or dot becomes an underscore. A letter outside
  // ASCII gives one underscore, not one for each of its bytes, and an empty name becomes "index".
  const std::pair<std::string, std::string> labels[] = {
      {"SCIP Java 0.9", "scip_java_0_9"}, {"", "index"}, {"rust-analyzer", "rust-analyzer"}, {"Ünï-X", "_n_-x"}};
  for (const auto& [tool, label] : labels) EXPECT_EQ(scip::tool_label(tool), label) << tool;
  // An id without a name is shown as a number sign and the id.
  EXPECT_EQ(scip::node_label(r.g, 42), "#42");
  EXPECT_EQ(scip::node_label(r.g, r.g.repos[0].nodes[0].id), "f");
}
