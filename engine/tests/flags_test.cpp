// The stale feature-flag report over hand-made graphs: dead, undefined, single-site and
// quiet findings, site locations from evidence, providers from ENV cells, scope and order.
#include <gtest/gtest.h>

#include "split_fixture.hpp"
#include "vesk/engine/flags.hpp"

namespace vesk::engine::flags {
namespace flags_test {

using graph::CellType;
using graph::EdgeCategory;
using graph::NodeKind;
using split_testing::SplitFixture;

// Both the JSON and the text form of an ENV cell give their source, so "unleash" appears twice:
// duplicates stay, in cell order. A numeric source, an empty one, text that is not JSON and a cell
// of another type are passed over without an error.
TEST(Flags, EnvSources) {
  const graph::Cell cells[] = {
      graph::json_cell(CellType::ENV, R"({"source":"unleash"})"), graph::text_cell(CellType::ENV, R"({"source":"unleash"})"),
      graph::json_cell(CellType::ENV, R"({"source":7})"),         graph::json_cell(CellType::ENV, R"({"source":""})"),
      graph::text_cell(CellType::ENV, "not json"),                graph::json_cell(CellType::ATTN, R"({"source":"x"})"),
      graph::json_cell(CellType::ENV, R"({"source":"flipt"})")};
  EXPECT_EQ(env_sources(cells), (std::vector<std::string>{"unleash", "unleash", "flipt"}));
}

// Builds flag nodes and their sites in repository 1. Tests pick flag ids by hand as small numbers,
// while site nodes count up from 100, so a hand-picked id must stay below 100 to avoid a clash.
struct FlagGraph {
  SplitFixture f;
  uint64_t next = 100;
  void flag(uint64_t id, const std::string& key, const char* source = nullptr) {
    f.node(id, NodeKind::CONFIG_KEY, "config:flag:" + key);
    // The provider cell goes on nodes.back(), so it must follow the node call directly. Without a
    // source the flag has no ENV cell and so no provider.
    if (source)
      f.g.repos[0].nodes.back().cells.push_back(
          graph::json_cell(CellType::ENV, std::string(R"({"source":")") + source + "\"}"));
  }
  // A defining or reading node `qname` at file:line (0-based), and its edge to the flag.
  uint64_t site(uint64_t flag, EdgeCategory c, const std::string& qname, const std::string& file, int line,
                std::optional<std::string> evidence_file = std::nullopt) {
    f.node(next, NodeKind::FUNCTION, qname, file, 0, line);
    graph::Edge& e = f.edge(next, flag, c);
    // Evidence here names a file without a line. The reported location then comes wholly from the
    // evidence, and the line of the site node is not mixed in.
    if (evidence_file) SplitFixture::evidence(e, *evidence_file, std::nullopt);
    return next++;
  }
};

// Four flags cover the finding rules: old-banner and triple are defined but never read,
// beta-search is read once and never defined, and two-readers has a definition and two readers, so
// it gets no finding.
TEST(Flags, Findings) {
  FlagGraph g;
  g.flag(1, "old-banner", "flipt");
  g.site(1, EdgeCategory::DEFINES_CONFIG, "flags::old-banner", "x.yaml", 3, "flags.yaml");
  g.flag(2, "triple");
  for (int i = 0; i < 3; ++i) g.site(2, EdgeCategory::DEFINES_CONFIG, "d" + std::to_string(i), "defs.yaml", i);
  g.flag(3, "beta-search", "launchdarkly");
  g.site(3, EdgeCategory::READS_CONFIG, "views::show", "views.py", 9);
  g.flag(4, "two-readers");
  g.site(4, EdgeCategory::READS_CONFIG, "a::f", "a.py", 1);
  g.site(4, EdgeCategory::READS_CONFIG, "b::g", "b.py", 1);
  g.site(4, EdgeCategory::DEFINES_CONFIG, "flags::two", "flags.yaml", 0);
  FlagsResult r = flags(g.f.answer(), {});
  std::vector<std::string> keys;
  for (const FlagRow& row : r.flags) keys.push_back(row.key);
  // Rows with findings first, then by key.
  EXPECT_EQ(keys, (std::vector<std::string>{"beta-search", "old-banner", "triple", "two-readers"}));
  // The fixed indexes below rely on the row order just checked.
  const FlagRow& dead = r.flags[1];
  EXPECT_EQ(dead.providers, (std::vector<std::string>{"flipt"}));
  ASSERT_EQ(dead.definitions.size(), 1u);
  EXPECT_EQ((std::pair{dead.definitions[0].file, dead.definitions[0].line}),
            (std::pair<std::optional<std::string>, std::optional<int64_t>>{"flags.yaml", std::nullopt}));
  EXPECT_EQ(dead.findings, (std::vector<FlagFinding>{{"dead", "derived",
                                                      "defined in flags.yaml; no literal read of the key is extracted "
                                                      "(a key built at runtime is not captured)"}}));
  EXPECT_EQ(r.flags[2].findings.at(0).note.substr(0, 28), "defined in defs.yaml:1 (+2 m");
  const FlagRow& beta = r.flags[0];
  EXPECT_EQ(beta.findings.size(), 2u);
  EXPECT_EQ(beta.findings[0].status, "undefined");
  EXPECT_EQ(beta.findings[1], (FlagFinding{"single_site", "fact", "read only in views::show (views.py:10)"}));
  EXPECT_EQ(r.flags[3].readers, 2u);
  EXPECT_TRUE(r.flags[3].findings.empty());
  // This counts files, not sites: the five definition sites lie in two files.
  EXPECT_EQ(r.definitions_in_graph, 2u);  // flags.yaml and defs.yaml
  // One flag can count under two statuses: beta-search gives both the undefined and the
  // single_site entry. A status without rows keeps its key with zero.
  EXPECT_EQ(r.counts, (std::map<std::string, uint64_t>{{"dead", 2}, {"quiet", 0}, {"single_site", 1}, {"undefined", 1}}));
  // No node here carries a history cell, so the zero for quiet means it was not evaluated, not
  // that the flags were checked and found active.
  EXPECT_FALSE(r.quiet_evaluated);
  EXPECT_FALSE(r.absence);
}

graph::Cell blame(int64_t last) {
  return graph::json_cell(CellType::ATTN, R"({"source":"git-blame","last":)" + std::to_string(last) + R"(,"span_changes":1})");
}

TEST(Flags, QuietAndScope) {
  FlagGraph g;
  g.flag(1, "k");
  g.site(1, EdgeCategory::READS_CONFIG, "a::f", "a/f.py", 1);
  // Indexes, not node references, are kept for the two readers, because each later site call
  // appends to this vector and may move its elements.
  auto& nodes = g.f.g.repos[0].nodes;
  const size_t reader = nodes.size() - 1;
  g.site(1, EdgeCategory::READS_CONFIG, "b::g", "b/g.py", 1);
  const size_t other = nodes.size() - 1;
  // The newest history time of the graph, on a module nobody reads from.
  g.f.node(50, NodeKind::MODULE, "c::m", "c/m.py");
  // The last value 8640000 is 100 * 86400, so the newest change of the graph falls on day 100.
  nodes.back().cells.push_back(graph::json_cell(
      CellType::ATTN, R"({"source":"git","commits":3,"lines_added":1,"lines_deleted":1,"first":1,"last":8640000,"window_commits":9})"));
  nodes[reader].cells.push_back(blame(10 * 86400));
  FlagsRequest rq;
  rq.quiet_days = 30;
  FlagsResult r = flags(g.f.answer(), rq);
  EXPECT_EQ(r.history_now, 100 * 86400);
  EXPECT_TRUE(r.quiet_evaluated);
  // With only one of two readers dated, the newest read change is unknown, so none is given.
  EXPECT_EQ(r.flags[0].last_read_change, std::nullopt) << "one reader has no time";
  nodes[other].cells.push_back(blame(20 * 86400));
  r = flags(g.f.answer(), rq);
  // The later of the readers' days 10 and 20 counts. From day 100 that leaves 80 days, above the
  // 30 asked for, so the flag is quiet.
  EXPECT_EQ(r.flags[0].last_read_change, 20 * 86400);
  // The flag k has no definition either, yet quiet is the sole finding: this graph defines no flag
  // at all, unlike the one in Findings, where beta-search is undefined.
  ASSERT_EQ(r.flags[0].findings.size(), 1u);
  EXPECT_EQ(r.flags[0].findings[0].note,
            "no reading line changed in 80 days before the snapshot's newest change (git blame, not runtime use)");
  // Hostile times at the limits neither overflow nor wrap the day count.
  nodes[reader].cells.back() = blame(INT64_MIN);
  nodes[other].cells.back() = blame(INT64_MIN);
  nodes[other].cells.push_back(blame(INT64_MAX));  // a later ATTN cell is never read
  g.f.node(51, NodeKind::FUNCTION, "c::late", "c/m.py");
  nodes.back().cells.push_back(blame(INT64_MAX));
  r = flags(g.f.answer(), rq);
  // From INT64_MIN to INT64_MAX is 2^64 - 1 seconds, which divided by 86400 gives 213503982334601
  // whole days. The difference does not fit a signed 64-bit value.
  EXPECT_EQ(r.flags[0].findings.at(0).note.substr(0, 46), "no reading line changed in 213503982334601 day");
  // A scope under which no site lies: the scope absence.
  rq.scope = "c";
  r = flags(g.f.answer(), rq);
  EXPECT_TRUE(r.flags.empty());
  ASSERT_TRUE(r.absence);
  rq.scope = "b";
  // One site under the scope is enough to keep the flag, though its other reader lies under a/.
  EXPECT_EQ(flags(g.f.answer(), rq).flags.size(), 1u);
}

TEST(Flags, NoFlags) {
  SplitFixture f;
  f.node(1, NodeKind::FUNCTION, "a::f", "a.py");
  FlagsResult r = flags(f.answer(), {});
  ASSERT_TRUE(r.absence);
  EXPECT_EQ(r.absence->reason, "no_match");
  EXPECT_EQ(r.absence->mechanisms, (std::vector<std::string>{"READS_CONFIG", "DEFINES_CONFIG"}));
  // Only the start of the JSON is pinned, up to the opening of the absence object. It shows the
  // default of 90 quiet days, a null history time and the zero counts written out.
  EXPECT_TRUE(flags_json(r).starts_with(R"({"flags":[],"definitions_in_graph":0,"quiet_evaluated":false,"history_now":null,"quiet_days":90,"counts":{"dead":0,"quiet":0,"single_site":0,"undefined":0},"absence":{)"));
}

}  // namespace
}  // namespace vesk::engine::flags
