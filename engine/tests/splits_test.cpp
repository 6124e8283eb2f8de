// The splits answer over hand-made graphs: module and community units, the global and the
// source-to-sink split, their refusals, cut edges, verdicts, shared writes and part cycles.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "split_fixture.hpp"
#include "splits/state.hpp"
#include "vesk/engine/splits.hpp"

namespace vesk::engine::splits {
namespace splits_test {

using graph::EdgeCategory;
using graph::NodeKind;
using split_testing::SplitFixture;

// Two services, a and b, of two modules each: each pair of modules calls back and forth, and
// one call crosses from a to b.
SplitFixture two_services() {
  // module_fn puts the module at the given id and its function at id + 1, so the functions here
  // are 11, 21, 31 and 41. Tests that add edges by number rely on this.
  SplitFixture f;
  const uint64_t a1 = f.module_fn(10, "a::one", "a/one.py"), a2 = f.module_fn(20, "a::two", "a/two.py");
  const uint64_t b1 = f.module_fn(30, "b::one", "b/one.py"), b2 = f.module_fn(40, "b::two", "b/two.py");
  for (auto [x, y] : {std::pair{a1, a2}, {a2, a1}, {b1, b2}, {b2, b1}}) f.edge(x, y, EdgeCategory::CALLS);
  // A second function in a::one. The call to it stays inside one unit, so it adds a member but
  // nothing to any cut.
  f.node(12, NodeKind::FUNCTION, "a::one::g", "a/one.py", 10);
  f.edge(a1, 12, EdgeCategory::CALLS);
  // Evidence lines are 0-based: the 6 stored here is reported as 7 in the cut edge row.
  SplitFixture::evidence(f.edge(a2, b1, EdgeCategory::CALLS), "a/two.py", 6);
  return f;
}

TEST(Splits, GlobalSplitFollowsTheServices) {
  SplitFixture f = two_services();
  // Empty options mean module units, two parts, a minimum share of 0.1 and seed 42, as the
  // query_text checks further down show.
  const SplitsResult r = splits(f.answer(), f.labels, {});
  ASSERT_FALSE(r.absence);
  EXPECT_EQ(r.mode, "global");
  EXPECT_EQ(r.units, 4u);
  ASSERT_EQ(r.parts.size(), 2u);
  EXPECT_EQ(r.parts[0].label, "a");
  EXPECT_EQ(r.parts[0].modules, (std::vector<std::string>{"a::one", "a::two"}));
  EXPECT_EQ(r.parts[1].label, "b");
  // One CALLS edge weighs 4 and it is the only link between the services, while the modules within
  // a service are joined by calls both ways. The cheapest cut is therefore that single edge.
  EXPECT_EQ(r.cut_weight, 4u);
  EXPECT_EQ(r.global_min_weight, 4u);
  EXPECT_TRUE(r.balanced);
  ASSERT_EQ(r.cut_edges.size(), 1u);
  // The row reads: from, to, category, part of each end, weight, file, 1-based line and the basis
  // of the position.
  EXPECT_EQ(r.cut_edges[0], (CutEdgeRow{"a::two::f", "b::one::f", "CALLS", 0, 1, 4, "a/two.py", 7, "site"}));
  ASSERT_EQ(r.arch.size(), 2u);
  // Aligned needs both directions to hold: the part contains service a alone, and a appears in no
  // other part.
  EXPECT_EQ(r.arch[0].verdict, "aligned");
  EXPECT_EQ(r.arch[0].services, (std::vector<std::string>{"a"}));
  // Only one direction crosses the cut so far, so the parts form no circle.
  EXPECT_TRUE(r.cycles.empty());
  EXPECT_EQ(r.tier, "heuristic");
  // A call back from b to a makes the two parts a circle, with one witness per direction.
  f.edge(41, 11, EdgeCategory::USES);
  // answer() has to be called again: it rebuilds the view, index and projection from the graph,
  // and the earlier ones do not hold the new edge.
  const SplitsResult c = splits(f.answer(), f.labels, {});
  ASSERT_EQ(c.cycles.size(), 1u);
  EXPECT_EQ(c.cycles[0].parts, (std::vector<uint32_t>{0, 1}));
  ASSERT_EQ(c.cycles[0].witness.size(), 2u);
  EXPECT_EQ(c.cycles[0].witness[0].category, "CALLS");
  EXPECT_EQ(c.cycles[0].witness[1].category, "USES");
  // The USES edge was added without evidence, so its position falls back to that of the node it
  // starts from.
  EXPECT_EQ(c.cycles[0].witness[1].basis, "from_node");
}

// A request that cannot be met comes back as an absence with a note, not as an error. The units
// field still tells how far the work got: 0 when the quotient itself was refused, otherwise the
// number of units found in scope.
TEST(Splits, RefusalsAreAbsences) {
  SplitFixture f = two_services();
  struct Case {
    const char* name;
    SplitsOptions o;
    std::string quotient, mode, note;
    uint64_t units;
  };
  SplitsOptions files, lone, sink_only, unknown_source;
  files.quotient = "files";
  // The scope is a path, and a::one is the only module located there. One unit cannot be split in
  // two.
  lone.scope = "a/one.py";
  // Setting either end alone is enough to choose the st mode, so the refusal reports st and not
  // global.
  sink_only.sink = "b";
  // A blank source is set but names nothing, which is a different refusal from a source that was
  // never set. It is trimmed before being quoted in the note.
  unknown_source.source = "  ", unknown_source.sink = "b";
  const Case cases[] = {
      {"unknown quotient", files, "none", "global", "no split quotient is named `files`; use module or community", 0},
      {"one unit", lone, "module", "global", "fewer than two units in scope: 1 module unit(s) under `a/one.py`", 1},
      {"sink alone", sink_only, "module", "st", "an s-t split needs both a source and a sink; the source is not set", 4},
      {"blank source", unknown_source, "module", "st",
       "source `` names no unit in scope: no member is located under it as a path, and no node it names has a unit", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SplitsResult r = splits(f.answer(), f.labels, c.o);
    ASSERT_TRUE(r.absence);
    EXPECT_EQ(r.absence->note, c.note);
    EXPECT_EQ(r.absence->reason, "no_match");
    EXPECT_EQ(r.absence->mechanisms.size(), 24u);
    EXPECT_EQ(r.quotient, c.quotient);
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_EQ(r.units, c.units);
    EXPECT_TRUE(r.parts.empty());
    EXPECT_FALSE(r.balanced);
  }
  SplitsOptions q;
  // Source and sink are trimmed in the text, and a zero share prints as a bare 0.
  q.min_share = 0, q.source = " api", q.sink = "db ";
  EXPECT_EQ(query_text(q), "quotient=module parts=2 min_share=0 seed=42 source=api sink=db");
  // The reset clears source and sink, and unset fields leave no key behind in the text.
  q = {}, q.scope = "services/billing";
  EXPECT_EQ(query_text(q), "quotient=module parts=2 min_share=0.1 seed=42 scope=services/billing");
  EXPECT_EQ(share_text(0.25), "0.25");
  // The spelling is fixed as NaN, whereas the C library's own formatting would give nan.
  EXPECT_EQ(share_text(std::nan("")), "NaN");
}

TEST(Splits, SourceAndSink) {
  SplitFixture f = two_services();
  SplitsOptions o;
  // The two ends are named in different ways: a is a path prefix covering both of its modules,
  // while b::two::f is a function that stands for the unit it belongs to.
  o.source = "a", o.sink = "b::two::f";
  const SplitsResult r = splits(f.answer(), f.labels, o);
  ASSERT_FALSE(r.absence);
  EXPECT_EQ(r.mode, "st");
  ASSERT_EQ(r.parts.size(), 2u);
  EXPECT_EQ(r.parts[0].label, "a");
  // Between a::two and b::two the chain can be cut at the single cross call, weight 4, or inside
  // b, where calls run both ways. The cross call is cheaper.
  EXPECT_EQ(r.cut_weight, 4u);

  // Seven modules under svc/db: a source of svc and a sink of svc/db share all seven.
  SplitFixture s;
  // The id 1000 keeps clear of the loop below, which uses 100 to 161. This module lies outside
  // svc, so it is not among the shared units.
  uint64_t prev = s.module_fn(1000, "other::m", "other/m.py");
  for (int i = 0; i < 7; ++i) {
    // Each pass links the previous function to the new one, giving a chain from other::m through
    // db::m0 to db::m6.
    const uint64_t fn = s.module_fn(100 + 10 * i, "db::m" + std::to_string(i), "svc/db/m" + std::to_string(i) + ".py");
    s.edge(prev, fn, EdgeCategory::CALLS);
    prev = fn;
  }
  // Everything under svc/db is also under svc, so both ends resolve to the same seven units and no
  // cut can separate them.
  o.source = "svc", o.sink = "svc/db";
  const SplitsResult shared = splits(s.answer(), s.labels, o);
  ASSERT_TRUE(shared.absence);
  // The note names the first five shared units and counts the others: 7 - 5 = 2 more.
  EXPECT_EQ(shared.absence->note,
            "source `svc` and sink `svc/db` share 7 unit(s): db::m0, db::m1, db::m2, db::m3, db::m4 (+2 more)");
}

TEST(Splits, CommunityUnits) {
  SplitFixture f = two_services();
  SplitsOptions o;
  // The quotient name is trimmed, matched without regard to case and accepted in the plural. The
  // result reports the canonical community.
  o.quotient = " Communities ";
  const SplitsResult r = splits(f.answer(), f.labels, o);
  ASSERT_FALSE(r.absence);
  EXPECT_EQ(r.quotient, "community");
  // The number of communities is up to the detection, so only the least that a split needs is
  // checked.
  EXPECT_GE(r.units, 2u);
  EXPECT_EQ(r.parts.size(), 2u);
}

// An entity is reported when at least two parts write it. Readers alone do not bring a row about,
// but once there is one, the reading parts are listed in it as well.
TEST(Splits, SharedWrites) {
  struct Case {
    const char* name;
    const char* modes[3];
    size_t rows;
    std::string tier;
  };
  // In each case the three modes belong to the functions of m0, m1 and m2 in that order, and an
  // empty string means no mode is recorded. The tier drops from derived to heuristic when the
  // writes are only assumed.
  const Case cases[] = {
      {"two writers and a reader", {"write", "write", "read"}, 1, "derived"},
      {"one writer", {"write", "read", "read"}, 0, ""},
      {"unrecognised modes count as writes", {"", "", "read"}, 1, "heuristic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SplitFixture f;
    uint64_t fns[3];
    // Functions get ids 11, 21 and 31, each in a module of its own.
    for (int i = 0; i < 3; ++i) fns[i] = f.module_fn(10 * (i + 1), "m" + std::to_string(i), "m" + std::to_string(i) + ".py");
    f.edge(fns[0], fns[1], EdgeCategory::CALLS);
    f.edge(fns[1], fns[2], EdgeCategory::CALLS);
    f.node(99, NodeKind::DATA_ENTITY, "table:T");
    for (int i = 0; i < 3; ++i) {
      graph::Edge& e = f.edge(fns[i], 99, EdgeCategory::ACCESSES_DATA);
      // An empty mode adds no cell at all, so the edge reaches the analysis with its access mode
      // missing.
      if (*c.modes[i]) e.cells.push_back(graph::text_cell(graph::CellType::ACCESS_MODE, c.modes[i]));
    }
    SplitsOptions o;
    // Three parts for three units put each module in its own part, so every access comes from a
    // different part.
    o.parts = 3;
    const SplitsResult r = splits(f.answer(), f.labels, o);
    ASSERT_EQ(r.parts.size(), 3u);
    EXPECT_EQ(r.parts[0].label, "m0");
    ASSERT_EQ(r.shared_writes.size(), c.rows);
    // With no row expected there is nothing to index below.
    if (!c.rows) continue;
    const SharedWriteRow& w = r.shared_writes[0];
    EXPECT_EQ(w.entity.qname, "table:T");
    EXPECT_EQ(w.kind, "DATA_ENTITY");
    // Part 2 only reads, yet it is listed beside the two writing parts.
    EXPECT_EQ(w.parts, (std::vector<uint32_t>{0, 1, 2}));
    // A missing mode is shown as unknown in the row, even though it counts as a write.
    const std::string first = *c.modes[0] ? c.modes[0] : "unknown";
    EXPECT_EQ(w.modes[0], (std::pair<uint32_t, std::string>{0, first}));
    EXPECT_EQ(w.modes[2], (std::pair<uint32_t, std::string>{2, "read"}));
    EXPECT_EQ(w.writers_total, 2u);
    EXPECT_EQ(w.tier, c.tier);
  }
}

// Module rows are not kept sorted: members of equal weight and equal qname, and writers of
// one part with equal qnames, still come in the key's order (here the file), not the view's.
TEST(Splits, EqualQnamesTieByTheRowKey) {
  SplitFixture f;
  f.node(10, NodeKind::MODULE, "m", "m.py");
  // Node 13 is added before 12 but lies in b.py, while 12 lies in a.py. Ordering by file must
  // therefore turn the two around.
  f.node(13, NodeKind::FUNCTION, "m::f", "b.py", 10);  // first in the view
  f.node(12, NodeKind::FUNCTION, "m::f", "a.py", 10);
  f.node(14, NodeKind::FUNCTION, "m::g", "m.py", 10);
  const uint64_t other = f.module_fn(20, "n", "n.py");
  f.node(99, NodeKind::DATA_ENTITY, "table:T");
  // m::g takes part in three calls and ranks first. Nodes 13 and 12 have one call and one write
  // each, so their weights tie and only the row key can order them.
  f.edge(13, 14, EdgeCategory::CALLS);
  f.edge(12, 14, EdgeCategory::CALLS);
  f.edge(14, other, EdgeCategory::CALLS);
  // The write edges are also added with 13 ahead of 12, so insertion order cannot pass for the
  // expected one. The casts give the braced list a single element type.
  for (uint64_t from : {uint64_t(13), uint64_t(12), other})
    f.edge(from, 99, EdgeCategory::ACCESSES_DATA).cells.push_back(graph::text_cell(graph::CellType::ACCESS_MODE, "write"));
  const SplitsResult r = splits(f.answer(), f.labels, {});
  ASSERT_FALSE(r.absence);
  ASSERT_EQ(r.parts.size(), 2u);
  // Three members, not four: the MODULE node 10 has no weighted edge and is left out.
  ASSERT_EQ(r.parts[0].top_members.size(), 3u);
  EXPECT_EQ(r.parts[0].top_members[0].qname, "m::g");
  EXPECT_EQ(r.parts[0].top_members[1].id, 12u);
  EXPECT_EQ(r.parts[0].top_members[2].id, 13u);
  ASSERT_EQ(r.shared_writes.size(), 1u);
  ASSERT_EQ(r.shared_writes[0].writers.size(), 3u);
  EXPECT_EQ(r.shared_writes[0].writers[0].id, 12u);
  EXPECT_EQ(r.shared_writes[0].writers[1].id, 13u);
}

TEST(Splits, UnitsSpreadToRowsOutsideModules) {
  // `loose` has no module: it calls both modules with equal weight and takes the smaller unit;
  // `far` is two hops away and takes its unit in the second wave.
  SplitFixture f;
  const uint64_t x = f.module_fn(10, "x", "x.py"), y = f.module_fn(20, "y", "y.py");
  f.node(30, NodeKind::FUNCTION, "loose", "z.py");
  f.node(31, NodeKind::FUNCTION, "far", "z.py");
  f.node(32, NodeKind::DATABASE, "db:main");
  f.edge(30, x, EdgeCategory::CALLS);
  f.edge(30, y, EdgeCategory::CALLS);
  f.edge(31, 30, EdgeCategory::USES);
  f.edge(x, 32, EdgeCategory::ACCESSES_DATA);
  f.edge(y, 32, EdgeCategory::ACCESSES_DATA);
  f.edge(x, y, EdgeCategory::TESTS);
  const auto a = f.answer();
  // The module step is called directly, with an empty scope, to see the unit of each node before
  // any split is made.
  const SplitState s = module_units(a, f.labels, edge_ends(a.view), "");
  ASSERT_EQ(s.labels, (std::vector<std::string>{"x", "y"}));
  std::map<std::string_view, uint32_t> unit;
  for (const SplitNode& n : s.nodes) unit[n.qname] = n.unit;
  // Both neighbours pull equally, so the tie goes to the lower unit number, 0, which is x.
  EXPECT_EQ(unit.at("loose"), 0u);
  // The only neighbour of far is loose, which has no unit until the first wave is done.
  EXPECT_EQ(unit.at("far"), 0u);
  EXPECT_FALSE(unit.contains("db:main"));  // a store is never a member
  EXPECT_FALSE(unit.contains("x"));        // the module node itself has no weighted edge
  // Unit 0 holds x::f, loose and far; unit 1 holds y::f alone.
  EXPECT_EQ(s.sizes, (std::vector<uint64_t>{3, 1}));
}

TEST(Splits, GlobalSplitBalanceAndParts) {
  namespace cm = activation::algo::community;
  const std::vector<std::string> labels{"u0", "u1", "u2"};
  // 90 and 10 nodes: no cut keeps a fifth on the smaller side.
  const cm::WeightedPair one[] = {{0, 1, 5}};
  // A share of 0.2 asks for 20 of the 100 nodes and the smaller side has 10. The split is still
  // returned, only marked as not balanced.
  PartsResult r = global_split(cm::view_from_pairs(2, one), std::vector<uint64_t>{90, 10}, labels, 2, 0.2);
  EXPECT_EQ(r.parts.size(), 2u);
  EXPECT_FALSE(r.balanced);
  EXPECT_EQ(r.global_min_weight, 5u);
  // At 0.1 the smaller side needs exactly 10 and has 10, so the bound is inclusive.
  r = global_split(cm::view_from_pairs(2, one), std::vector<uint64_t>{90, 10}, labels, 2, 0.1);
  EXPECT_TRUE(r.balanced);
  // Four parts asked of three units: three parts, and 9 clamps to 8.
  const cm::WeightedPair chain[] = {{0, 1, 2}, {1, 2, 3}};
  // A chain 0-1-2 with weights 2 and 3. Units are never divided, so their number caps the number
  // of parts.
  r = global_split(cm::view_from_pairs(3, chain), std::vector<uint64_t>{1, 1, 1}, labels, 4, 0.1);
  EXPECT_EQ(r.parts, (std::vector<std::vector<uint32_t>>{{0}, {1}, {2}}));
  r = global_split(cm::view_from_pairs(3, chain), std::vector<uint64_t>{1, 1, 1}, labels, 9, 0.1);
  EXPECT_EQ(r.parts.size(), 3u);
  // The cheapest cut per node leaves two parts of size 2: the one holding label u0 comes first.
  r = global_split(cm::view_from_pairs(3, chain), std::vector<uint64_t>{2, 1, 1}, labels, 2, 0);
  // Cutting 0-1 costs 2 and leaves sizes 2 and 2; cutting 1-2 costs 3 and leaves 3 and 1. The
  // first wins, and since its sides are equal in size the label decides their order.
  EXPECT_EQ(r.parts, (std::vector<std::vector<uint32_t>>{{0}, {1, 2}}));
}

// A label is the longest run of leading name segments that all groups share. When they share none,
// it is the first segment with the largest total count.
TEST(Splits, PartLabels) {
  using G = std::vector<std::pair<std::string_view, uint64_t>>;
  struct Case {
    const char* name;
    G groups;
    std::string label;
  };
  // For equal heads, app is both listed first and smaller by name, so this case does not tell
  // which of the two settles the tie.
  const Case cases[] = {
      {"shared prefix", {{"app::billing::invoice", 3}, {"app::billing::tax", 1}}, "app::billing"},
      {"one module", {{"svc::orders", 4}}, "svc::orders"},
      {"heads by count", {{"app::a", 1}, {"lib::b", 2}}, "lib"},
      {"equal heads", {{"app::a", 2}, {"lib::b", 2}}, "app"},
      {"no groups", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(part_label(c.groups), c.label);
  }
}

TEST(Splits, ArchVerdicts) {
  // Fills in only the id and the service counts, which is all these verdicts need.
  auto part = [](uint32_t id, std::vector<std::pair<std::string, uint64_t>> services) {
    PartSummary p;
    p.id = id, p.services = std::move(services);
    return p;
  };
  const std::vector<PartSummary> parts{part(0, {{"a", 3}, {"b", 1}}), part(1, {{"b", 2}}), part(2, {})};
  const auto rows = arch_verdict(parts);
  ASSERT_EQ(rows.size(), 3u);
  // Service b is also divided between parts 0 and 1, but holding two services takes precedence in
  // the verdict for part 0.
  EXPECT_EQ(rows[0].verdict, "spans_services");
  EXPECT_EQ(rows[0].services, (std::vector<std::string>{"a", "b"}));
  // Part 1 holds b alone, yet part 0 has a node of b too, so the service is split.
  EXPECT_EQ(rows[1].verdict, "splits_service");
  // No member of part 2 belongs to a service, so there is nothing to compare.
  EXPECT_EQ(rows[2].verdict, "unplaced");
}

TEST(Splits, JsonKeysInOrder) {
  SplitFixture f = two_services();
  const std::string j = splits_json(splits(f.answer(), f.labels, {}));
  // rfind with position 0 can match only at the start, so this checks the prefix and with it the
  // key order.
  EXPECT_EQ(j.rfind("{\"mode\":\"global\",\"quotient\":\"module\",\"units\":4,\"parts\":[{\"id\":0,", 0), 0u);
  // The absence key is written as null when there is none, not left out.
  EXPECT_NE(j.find("\"tier\":\"heuristic\",\"absence\":null}"), std::string::npos);
}

}  // namespace
}  // namespace vesk::engine::splits

namespace vesk::engine::splits {
namespace splits_test {

// The row order: heads that end on, before and after a multiple of eight, embedded zero
// bytes, proper prefixes, and rows of equal qnames that the kind, file, repository label and
// id tell apart, against a plain sort by the same key.
TEST(Splits, RowOrderMatchesAPlainSortByTheKey) {
  using namespace std::string_literals;
  // The s suffix keeps embedded zero bytes, which a plain literal would end at. The bytes \xff and
  // \x01 catch a comparison that treats characters as signed.
  static const std::vector<std::string> kQnames = {
      "",          "a",          "a\0"s,        "a\0b"s,          "ab",          "test::te",
      "test::te\0"s, "test::test", "test::test_x", "test::test_x::A", "test::test_x::B", "test::test_y",
      "0123456701234567", "01234567012345670", "0123456701234566", "\xff\xfe", "\x01",
  };
  // The labels sort opposite to the repository ids, web for 1 and api for 2, so ordering by id in
  // place of label would show up.
  const code_domain::RepoLabels labels{{1, "web"}, {2, "api"}};
  static const std::vector<std::string> kFiles = {"b.py", "a.py", "a.py\0"s};
  std::vector<SplitNode> rows;
  // The fixed seed gives the same rows on every run.
  activation::algo::community::SplitMix64 rng{11};
  for (uint64_t id = 1; id <= 400; ++id) {
    SplitNode n;
    n.qname = kQnames[rng.below(kQnames.size())];
    // About a third of the rows keep no kind, and likewise no file below, to test where missing
    // values sort.
    if (rng.below(3)) n.kind = rng.below(2) ? NodeKind::FUNCTION : NodeKind::MODULE;
    if (rng.below(3)) n.file = kFiles[rng.below(kFiles.size())];
    n.repo = 1 + rng.below(3);  // 3 has no label
    // Ids fall from 999 to 600 as rows are added, so input order never agrees with the final
    // tie-break.
    n.id = 1000 - id;
    n.row = uint32_t(id);
    rows.push_back(n);
  }
  auto label = [&](graph::RepoId r) {
    // A repository without a label compares as the empty string and so comes before api and web.
    auto it = labels.find(r);
    return it == labels.end() ? std::string() : it->second;
  };
  std::vector<SplitNode> want = rows;
  // The reference order: qname, kind, file, repository label, id, with a missing kind or file
  // before any present one. Ids are unique, so no two rows are equal and the unstable std::sort
  // has one possible result.
  std::sort(want.begin(), want.end(), [&](const SplitNode& x, const SplitNode& y) {
    if (x.qname != y.qname) return x.qname < y.qname;
    if (x.kind != y.kind) return !x.kind || (y.kind && *x.kind < *y.kind);
    if (x.file != y.file) return !x.file || (y.file && *x.file < *y.file);
    if (label(x.repo) != label(y.repo)) return label(x.repo) < label(y.repo);
    return x.id < y.id;
  });
  std::vector<SplitNode> got = rows;
  std::sort(got.begin(), got.end(), [&](const SplitNode& x, const SplitNode& y) { return row_less(x, y, labels); });
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    // The row number identifies each row without being part of the key, so it shows that the very
    // same row landed in this place.
    EXPECT_EQ(got[i].row, want[i].row);
  }
}

}  // namespace
}  // namespace vesk::engine::splits
