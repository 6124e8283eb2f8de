/*
 * Builds small graph records by hand and checks how facts attached to a module move to the
 * functions whose line ranges contain them. The rehoming tests start from a module edge and a list
 * of read sites, then look for function edges with merged modes and evidence. The census test
 * counts edges already in place and turns the counts into report lines. The last test hands a
 * rescan to anchor_markers and follows a replaced node through nodes, names, edges and unresolved
 * references. The functions under test change the record in place, so each scenario starts from a
 * fresh one.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "vesk/parsers/code/extractors/anchoring.hpp"

namespace vesk::parsers::code::extractors::marker_swap {
namespace rehome_test {

using graph::CellType;
using graph::EdgeCategory;
using graph::NodeKind;

// Hand-picked ids, distinct so that an edge can be recognised by its two ends alone.
constexpr graph::NodeId kModule = 1, kFnA = 10, kFnB = 11, kEntity = 50, kKey = 60;

graph::Cell pos(uint32_t a, uint32_t b) {
  return graph::json_cell(CellType::POSITION, "{\"start_line\":" + std::to_string(a) +
                                                  ",\"end_line\":" + std::to_string(b) + "}");
}

graph::FileParse file_with_functions() {
  graph::FileParse f;
  f.nodes.push_back({kModule, 0, graph::Confidence::Strong, {}});
  f.nodes.push_back({kFnA, 0, graph::Confidence::Strong, {pos(10, 20)}});
  f.nodes.push_back({kFnB, 0, graph::Confidence::Strong, {pos(30, 40)}});
  // The entity and the key have a kind here but no node in f.nodes, so edges to them can be
  // classified by kind though this record does not hold the nodes.
  f.nav.kinds = {{kModule, NodeKind::MODULE}, {kFnA, NodeKind::FUNCTION}, {kFnB, NodeKind::METHOD},
                 {kEntity, NodeKind::DATA_ENTITY}, {kKey, NodeKind::CONFIG_KEY}};
  return f;
}

graph::Edge module_edge(graph::NodeId to, EdgeCategory c) {
  return {kModule, to, c, graph::Confidence::Medium, {}};
}

// Matches on the two ends and ignores the category, returning the first hit or null. The pointer
// goes into f.edges, so it is not valid after another edge is added.
const graph::Edge* edge(const graph::FileParse& f, graph::NodeId from, graph::NodeId to) {
  auto it = std::find_if(f.edges.begin(), f.edges.end(),
                         [&](const graph::Edge& e) { return e.from == from && e.to == to; });
  return it == f.edges.end() ? nullptr : &*it;
}

// A null edge and an edge without a mode both give "", so an expected "" does not prove that the
// edge exists.
std::string mode_of(const graph::Edge* e) {
  const graph::Cell* c = e ? graph::find_cell(e->cells, CellType::ACCESS_MODE) : nullptr;
  return c ? c->payload.data : "";
}

TEST(Rehome, ModesMergeAndModuleEdgeGoes) {
  auto f = file_with_functions();
  f.edges.push_back(module_edge(kEntity, EdgeCategory::ACCESSES_DATA));
  f.edges.push_back(module_edge(kEntity, EdgeCategory::ACCESSES_DATA));
  std::vector<ReadSite> sites = {{"write", kEntity, 15}, {"read", kEntity, 12}, {"read", kEntity, 35}};
  auto c = rehome_file_facts(f, "a.py", kModule, EdgeCategory::ACCESSES_DATA, sites, {},
                             "extractor:data_entities");
  EXPECT_EQ(edge(f, kModule, kEntity), nullptr);
  EXPECT_EQ(mode_of(edge(f, kFnA, kEntity)), "read_write");
  EXPECT_EQ(mode_of(edge(f, kFnB, kEntity)), "read");
  auto ev = code_domain::evidence_of(edge(f, kFnA, kEntity)->cells);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->line, 12u);
  EXPECT_EQ(ev->basis, code_domain::EvidenceBasis::site);
  // Three sites give a count of two, because the two in the first function share one edge.
  EXPECT_EQ(c, (AccessCounts{2, 0, 1, 0, 1, 0, 0, 0, 0, 0}));
}

TEST(Rehome, TopLevelReadAndKeepListKeepTheModuleEdge) {
  auto f = file_with_functions();
  f.edges.push_back(module_edge(kEntity, EdgeCategory::ACCESSES_DATA));
  std::vector<ReadSite> top = {{"read", kEntity, 12}, {"read", kEntity, 2}};
  auto c = rehome_file_facts(f, "a.py", kModule, EdgeCategory::ACCESSES_DATA, top, {},
                             "extractor:data_entities");
  EXPECT_NE(edge(f, kModule, kEntity), nullptr);
  EXPECT_EQ(c.data_module, 1u);
  auto g = file_with_functions();
  g.edges.push_back(module_edge(kEntity, EdgeCategory::ACCESSES_DATA));
  graph::NodeId keep[] = {kEntity};
  std::vector<ReadSite> inside = {{"read", kEntity, 12}};
  rehome_file_facts(g, "a.py", kModule, EdgeCategory::ACCESSES_DATA, inside, keep,
                    "extractor:data_entities");
  EXPECT_NE(edge(g, kModule, kEntity), nullptr);
  EXPECT_NE(edge(g, kFnA, kEntity), nullptr);
}

TEST(Rehome, FlagsCountApartAndCarryNoMode) {
  auto f = file_with_functions();
  f.edges.push_back(module_edge(kKey, EdgeCategory::READS_CONFIG));
  std::vector<ReadSite> sites = {{std::nullopt, kKey, 33}};
  auto c = rehome_file_facts(f, "a.ts", kModule, EdgeCategory::READS_CONFIG, sites, {},
                             "extractor:secrets_flags");
  EXPECT_EQ(c.flag_fn, 1u);
  EXPECT_EQ(mode_of(edge(f, kFnB, kKey)), "");
  EXPECT_EQ(rehome_file_facts(f, "a.ts", kModule, EdgeCategory::READS_CONFIG, {}, {}, "x"),
            AccessCounts{});
}

// Node 70 has both a function edge and a module edge and counts once, as anchored to a function.
// Node 71 has only the module edge, and node 72 has none and is unanchored.
TEST(Census, CountsAndLines) {
  auto f = file_with_functions();
  f.nav.kinds[70] = NodeKind::QUEUE_PRODUCER;
  f.nav.kinds[71] = NodeKind::WS_CLIENT;
  f.nav.kinds[72] = NodeKind::WS_HANDLER;
  for (graph::NodeId id : {70, 71, 72}) f.nodes.push_back({id, 0, graph::Confidence::Medium, {}});
  f.edges.push_back({kFnA, 70, EdgeCategory::USES, graph::Confidence::Medium, {}});
  f.edges.push_back(module_edge(70, EdgeCategory::CONTAINS));
  f.edges.push_back(module_edge(71, EdgeCategory::CONTAINS));
  // The mode "other" is not one of the known words, so this edge appears as unknown=1.
  auto data = graph::Edge{kFnA, kEntity, EdgeCategory::ACCESSES_DATA, graph::Confidence::Medium,
                          {graph::text_cell(CellType::ACCESS_MODE, "other")}};
  code_domain::Evidence ev;
  ev.emitter = "extractor:data_entities";
  code_domain::set_evidence(data, ev);
  f.edges.push_back(data);
  // Counts as module_kept=1, yet the report says write=0: the mode tally takes in function edges
  // only.
  auto module_write = graph::Edge{kModule, kEntity, EdgeCategory::ACCESSES_DATA,
                                  graph::Confidence::Medium, {graph::text_cell(CellType::ACCESS_MODE, "write")}};
  f.edges.push_back(module_write);
  auto a = anchor_census(f);
  EXPECT_EQ(a, (AnchorCounts{1, 1, 1, 1, 0}));
  EXPECT_EQ(marker_report_text(a, "r"),
            "[marker-anchor] 1 anchored to methods, 1 to module, 1 unanchored (queue: 1 to methods, 0 "
            "to module) repo=r");
  auto r = access_census(f);
  EXPECT_EQ(data_access_text(r, "r"),
            "[data-access] rehomed fn=1 module_kept=1 modes read=0 write=0 read_write=0 unknown=1 repo=r");
  // A report with nothing to count is no text at all, not a line of zeros.
  EXPECT_EQ(config_reads_text(r, "r"), std::nullopt);
  EXPECT_EQ(marker_report_text({}, "r"), std::nullopt);
}

// One old producer is folded into a new name and the other is found again unchanged. Everything
// hanging on the replaced node must go with it: its name, its outgoing flow edge and its
// unresolved reference.
TEST(MarkerSwap, FoldedProducerReplacesTheOldOne) {
  auto f = file_with_functions();
  constexpr graph::NodeId kOld = 80, kNew = 81, kStay = 82;
  for (graph::NodeId id : {kOld, kStay}) {
    f.nodes.push_back({id, 0, graph::Confidence::Medium, {}});
    graph::define(f.nav, id, "t", "queue_produce:t" + std::to_string(id), NodeKind::QUEUE_PRODUCER, kModule);
  }
  f.edges.push_back(module_edge(kOld, EdgeCategory::CONTAINS));
  f.edges.push_back({kFnA, kOld, EdgeCategory::USES, graph::Confidence::Medium, {}});
  f.edges.push_back({kOld, 99, EdgeCategory::QUEUE_FLOWS, graph::Confidence::Medium, {}});
  f.unresolved.push_back({kOld, kModule, graph::QBare{"x"}, EdgeCategory::CALLS, 0});
  Rescan r;
  r.nodes.push_back({kNew, 0, graph::Confidence::Medium, {}});
  r.nodes.push_back({kStay, 0, graph::Confidence::Medium, {}});
  graph::CodeNav nav;
  graph::define(nav, kNew, "T", "queue_produce:T", NodeKind::QUEUE_PRODUCER, kModule);
  graph::define(nav, kStay, "t", "queue_produce:t82", NodeKind::QUEUE_PRODUCER, kModule);
  r.navs.push_back(std::move(nav));
  r.markers = {{kNew, 15}, {kStay, 50}};
  anchor_markers(f, kModule, "typescript", {kOld, kStay}, std::move(r), "a.ts");
  // The new node takes the old one's place at index 3, after the module and two functions, so node
  // order stays stable across a swap. The module's child list keeps the same order.
  EXPECT_EQ(f.nodes[3].id, kNew);
  EXPECT_EQ(f.nodes[4].id, kStay);
  EXPECT_FALSE(graph::kind_of(f.nav, kOld));
  EXPECT_EQ(f.nav.children.at(kModule), (std::vector<graph::NodeId>{kNew, kStay}));
  EXPECT_TRUE(f.unresolved.empty());
  EXPECT_EQ(edge(f, kOld, 99), nullptr);
  const graph::Edge* uses = edge(f, kFnA, kNew);
  ASSERT_NE(uses, nullptr);
  auto ev = code_domain::evidence_of(uses->cells);
  ASSERT_TRUE(ev);
  // The evidence names the anchoring step and the rule const_fold, which tells this edge apart
  // from the plain USES edge it replaces.
  EXPECT_EQ(ev->emitter, "extractor:anchor");
  EXPECT_EQ(ev->rule, "const_fold");
  EXPECT_NE(edge(f, kModule, kStay), nullptr);
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::marker_swap
