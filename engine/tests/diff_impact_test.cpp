// Diff impact in the text mode over small hand-built graphs: the diff reader, the seed choice,
// the order independence of the seeds and the absence of a diff that places nothing.
#include <gtest/gtest.h>

#include "frozen_answers.hpp"
#include "vesk/engine/diff_impact.hpp"
#include "vesk/engine/signal.hpp"
#include "vesk/graph/ids.hpp"

namespace vesk::engine::diff_impact {
namespace diff_impact_test {

using graph::CellType;
using graph::NodeId;
using graph::NodeKind;

TEST(DiffImpactRead, HeaderPaths) {
  struct Case {
    const char* rest;
    const char* prefix;
    const char* path;
  };
  // The path ends at the tab, which drops the time stamp, and outer spaces go before the prefix is
  // tested. The prefix is cut only when it is there in full: "b" is shorter than "b/" and stays,
  // as does "/dev/null".
  const Case cases[] = {
      {"b/src/app.py\t2024-01-01 10:00", "b/", "src/app.py"},
      {"  a/x.py  ", "a/", "x.py"},
      {"\"b/q u.py\"", "b/", "\"b/q u.py\""},  // quotes stay, the b/ inside them too
      {"/dev/null", "b/", "/dev/null"},
      {"b", "b/", "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rest);
    EXPECT_EQ(header_path(c.rest, c.prefix), c.path);
  }
}

TEST(DiffImpactRead, DiffFiles) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::pair<std::string, bool>> files;  // path, has hunks
  };
  // Text without diff headers is read as a list of files: src/a.py is kept without its spaces and
  // carriage return, while Makefile and README are dropped. In a diff the path comes from the +++
  // line, except for a deleted file, where +++ is /dev/null and the --- line gives gone.py. Files
  // with no added line are still listed, but without hunks.
  const Case cases[] = {
      {"empty", "", {}},
      {"file list", "Makefile\n  src/a.py  \r\n\nREADME\n", {{"src/a.py", true}}},
      {"added lines", "diff --git a/x.py b/x.py\n--- a/x.py\n+++ b/x.py\r\n@@ -1 +1 @@\r\n+y\r\n", {{"x.py", true}}},
      {"deletion only", "--- a/x.py\n+++ b/x.py\n@@ -1,2 +1 @@\n-y\n z\n", {{"x.py", false}}},
      {"deleted file", "--- a/gone.py\n+++ /dev/null\n@@ -1 +0,0 @@\n-y\n", {{"gone.py", false}}},
      {"new file", "--- /dev/null\n+++ b/new.py\n@@ -0,0 +1 @@\n+y\n", {{"new.py", true}}},
      {"two files", "+++ b/a.py\n@@ -1 +1 @@\n+a\n+++ b/b.py\n@@ -1 +1 @@\n+b\n", {{"a.py", true}, {"b.py", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, bool>> got;
    // Only the presence of hunks is compared; the line ranges in them are left to the tests that
    // resolve lines to nodes.
    for (const auto& f : diff_files(c.text)) got.emplace_back(f.path, f.hunks.has_value());
    EXPECT_EQ(got, c.files);
  }
}

// g must come before r, since r is bound to the repo that the constructor adds to g.
struct G {
  graph::Graph g;
  graph::RepoGraph& r;
  G() : r(g.repos.emplace_back()) { r.repo = 1; }
  // The id is derived from repo, kind and qname, so the same three give the same id again. The
  // node must be entered in nav, nodes and node_ids alike for lookups by name and by id to agree.
  NodeId at(NodeKind kind, std::string qname, std::string file, uint32_t s, uint32_t e) {
    graph::Node n;
    n.id = graph::node_id(r.repo, kind, qname);
    n.repo = r.repo;
    n.cells.push_back(graph::json_cell(CellType::POSITION, "{\"file\":\"" + file + "\",\"start_line\":" +
                                                               std::to_string(s) + ",\"end_line\":" + std::to_string(e) + "}"));
    graph::define(r.nav, n.id, qname, qname, kind, std::nullopt);
    r.nodes.push_back(n);
    r.node_ids.insert(n.id);
    return n.id;
  }
};

using testing_support::Frozen;

struct Shop {
  G g;
  NodeId m, f, b;
  Shop() {
    // The module's span encloses that of f in the same file, so a line in f lies in both and the
    // finer node has to win. b is alone in its file.
    m = g.at(NodeKind::MODULE, "src::m", "src/m.py", 0, 20);
    f = g.at(NodeKind::FUNCTION, "src::m::f", "src/m.py", 2, 5);
    b = g.at(NodeKind::FUNCTION, "lib::b", "lib/b.py", 0, 3);
  }
};

std::vector<std::string> seed_qnames(const DiffImpact& d) {
  std::vector<std::string> out;
  for (const auto& s : d.impact.seeds) out.push_back(s.node.qname);
  return out;
}

TEST(DiffImpact, SeedsDoNotDependOnFileOrder) {
  Shop s;
  Frozen fz(s.g.g);
  const std::string m_hunk = "+++ b/src/m.py\n@@ -4 +4 @@\n+x\n";
  const std::string b_hunk = "+++ b/lib/b.py\n@@ -1 +1 @@\n+y\n";
  answers::LiveSet live;
  testing::internal::CaptureStderr();
  auto one = diff_impact(fz.a(), live, m_hunk + b_hunk, {});
  auto two = diff_impact(fz.a(), live, b_hunk + m_hunk, {});
  std::string err = testing::internal::GetCapturedStderr();
  // The seeds are sorted by name: in the first run src/m.py comes first in the diff, yet lib::b
  // leads.
  EXPECT_EQ(seed_qnames(one), (std::vector<std::string>{"lib::b", "src::m::f"}));
  EXPECT_EQ(seed_qnames(one), seed_qnames(two));
  ASSERT_EQ(two.changed.size(), 2u);
  EXPECT_EQ(two.changed[0].node.qname, "lib::b");  // hit order, not seed order
  // The closing space in the expected text keeps "seeds=2" from also matching a number such as 20.
  EXPECT_NE(err.find("[diff-impact] mode=diff base=- changed=2 seeds=2 "), std::string::npos);
}

TEST(DiffImpact, AModuleIsNoSeedBesideAFinerNodeOfItsFile) {
  Shop s;
  Frozen fz(s.g.g);
  // m gives way to f, a finer node of src/m.py, and b stays for lib/b.py. The graph holds no node
  // 99, so it is kept under the label "(unknown:99)", which sorts first because "(" comes before
  // letters.
  auto seeds = select_seeds(fz.a(), std::vector<NodeId>{s.m, s.f, s.b, 99});
  std::vector<std::string> q;
  for (const auto& [query, id] : seeds) q.push_back(query);
  EXPECT_EQ(q, (std::vector<std::string>{"(unknown:99)", "lib::b", "src::m::f"}));
}

TEST(DiffImpact, NothingPlacedGivesTheAbsence) {
  Shop s;
  Frozen fz(s.g.g);
  answers::LiveSet live;
  struct Case {
    const char* name;
    std::string text;
    std::string query, note;
    std::vector<std::string> unresolved;
  };
  // Makefile is not taken as a file at all, so the query is a bare "diff" and nothing is listed as
  // unresolved. The deletion names src/m.py but adds no line, so the file appears in the query,
  // the note and the unresolved list.
  const Case cases[] = {
      {"no file", "Makefile\n", "diff", "the diff resolved to no node", {}},
      {"deletion only", "--- a/src/m.py\n+++ b/src/m.py\n@@ -3,2 +3 @@\n-x\n", "diff: src/m.py",
       "the diff resolved to no node: no added line of src/m.py sits in a node of this graph (a deletion-only "
       "hunk, a deleted file, or a file vesk does not parse)",
       {"src/m.py"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    auto d = diff_impact(fz.a(), live, c.text, {});
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(d.changed.empty());
    EXPECT_EQ(d.unresolved_diff_files, c.unresolved);
    ASSERT_TRUE(d.impact.absence);
    EXPECT_EQ(d.impact.absence->query, c.query);
    EXPECT_EQ(d.impact.absence->note, c.note);
  }
}

// A run of added lines resolves as each line alone does: nested and tied spans, a file of
// the same base name elsewhere, lines outside every span.
TEST(DiffImpact, AddedLinesResolveAsOneByOne) {
  G g;
  g.at(NodeKind::MODULE, "src::m", "src/m.py", 0, 40);
  g.at(NodeKind::CLASS, "src::m::C", "src/m.py", 5, 30);
  g.at(NodeKind::METHOD, "src::m::C::a", "src/m.py", 6, 9);
  g.at(NodeKind::METHOD, "src::m::C::b", "src/m.py", 6, 9);  // a tie: the first stays
  g.at(NodeKind::METHOD, "src::m::C::c", "src/m.py", 12, 12);
  g.at(NodeKind::FUNCTION, "other::m::far", "other/m.py", 45, 50);
  Frozen fz(g.g);
  const uint32_t lines[] = {13, 1, 8, 8, 60, 13, 31, 46, 7, 0, 41, 10};
  std::string text = "+++ b/src/m.py\n";
  std::vector<NodeId> want;
  graph::signal::ResolveCounts c;
  // Builds the expected list from single lookups, keeping each node at its first hit. Each line
  // also becomes its own hunk, where "+N" without a count means one line.
  for (uint32_t l : lines) {
    text += "@@ -1 +" + std::to_string(l) + " @@\n+x\n";
    if (auto id = graph::signal::located_node_at(fz.a(), c, "src/m.py", l);
        id && std::find(want.begin(), want.end(), *id) == want.end())
      want.push_back(*id);
  }
  testing::internal::CaptureStderr();
  auto got = graph::signal::resolve_signal(fz.a(), text, "diff");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(got, want);
  EXPECT_EQ(want.size(), 5u);  // c, m, a, C, far
}

// A hostile diff: a million added lines, NUL bytes and lone carriage returns read in one pass.
TEST(DiffImpact, LargeAndOddTextIsReadWhole) {
  Shop s;
  Frozen fz(s.g.g);
  std::string text = "+++ b/src/m.py\n@@ -1 +1 @@\n";
  // A million lines of three bytes plus the last six bytes fit in this reserve, so the text does
  // not grow by reallocation.
  text.reserve(text.size() + 3'000'010);
  for (int i = 0; i < 1'000'000; ++i) text += "+\r\n";
  // The length is given because the text holds a NUL; without it the string would end after the
  // "+".
  text += std::string("+\0x\rq\n", 6);
  answers::LiveSet live;
  testing::internal::CaptureStderr();
  auto d = diff_impact(fz.a(), live, text, {});
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(seed_qnames(d), (std::vector<std::string>{"src::m::f"}));
}

}  // namespace
}  // namespace vesk::engine::diff_impact
