// Moved-file re-identification over two hand-made graphs.
#include <gtest/gtest.h>

#include <functional>

#include "fixture.hpp"
#include "vesk/graph/build/moves.hpp"

namespace vesk::graph {
namespace moves_test {

using namespace vesk::graph::testing;

// "src/a/util.ts" -> "src::a::util", as a parser would name the module.
std::string to_qname(std::string path) {
  path = path.substr(0, path.rfind('.'));
  std::string q;
  for (char c : path) {
    if (c == '/') {
      q += "::";
    } else {
      q += c;
    }
  }
  return q;
}

const std::string kBody = "export function util(a, b) { return a * b + 1000000 }";

// One file: a module for `path` holding the named functions (qname = module::name, unless
// `fixed` gives a qname that ignores the path).
void add_file(RepoGraph& r, const std::string& path, std::vector<std::string> members,
              const std::string& code = "", const std::string& fixed = "") {
  std::string mq = to_qname(path);
  NodeId m = nid(NodeKind::MODULE, mq);
  Node mod{m, r.repo, Confidence::Strong, {json_cell(CellType::POSITION, position(path))}};
  if (!code.empty()) mod.cells.push_back(text_cell(CellType::CODE, code));
  r.nodes.push_back(std::move(mod));
  define(r.nav, m, mq.substr(mq.rfind(':') + 1), mq, NodeKind::MODULE, std::nullopt);
  for (const auto& name : members) {
    std::string q = fixed.empty() ? mq + "::" + name : fixed;
    NodeId f = nid(NodeKind::FUNCTION, q);
    r.nodes.push_back(Node{f, r.repo, Confidence::Strong, {}});
    define(r.nav, f, name, q, NodeKind::FUNCTION, m);
  }
}
Graph graph_with(std::function<void(RepoGraph&)> fill, RepoId repo = kRepo) {
  Graph g;
  g.repos.emplace_back();
  g.repos[0].repo = repo;
  fill(g.repos[0]);
  return g;
}

MoveReport run(const Graph& a, const Graph& b,
               std::vector<std::pair<std::string, std::string>> declared, std::string* line) {
  ::testing::internal::CaptureStderr();
  MoveReport r = reidentify_moved_files(a, b, declared);
  *line = ::testing::internal::GetCapturedStderr();
  return r;
}

// The same modules on both sides: nothing can have moved, whatever changed inside the files
// and whatever renames are declared.
TEST(Moves, SameModulesMoveNothing) {
  Graph a = graph_with([](RepoGraph& r) {
    add_file(r, "src/a/util.ts", {"f", "g"}, kBody);
    add_file(r, "src/b/io.ts", {"h"});
  });
  Graph b = graph_with([](RepoGraph& r) {
    add_file(r, "src/a/util.ts", {"f", "k"}, kBody + " ");
    add_file(r, "src/b/io.ts", {"h", "i"});
  });
  std::string line;
  MoveReport m = run(a, b, {{"src/a/util.ts", "src/b/io.ts"}}, &line);
  EXPECT_TRUE(m.files.empty());
  EXPECT_TRUE(m.nodes.empty());
  EXPECT_EQ(line,
            "[moves] files=0 (declared=0 identical=0 same-name=0 rejected=0) nodes=0 prior=5 "
            "current=6\n");
}

TEST(Moves, DeclaredMove) {
  Graph a = graph_with([](RepoGraph& r) { add_file(r, "src/a/util.ts", {"f", "g"}); });
  Graph b = graph_with([](RepoGraph& r) { add_file(r, "src/b/util.ts", {"f", "g"}); });
  std::string line;
  MoveReport m = run(a, b, {{" ./src/a/util.ts", "src\\b\\util.ts"}}, &line);
  ASSERT_EQ(m.files.size(), 1u);
  EXPECT_EQ(m.files[0], (FileMove{"src/a/util.ts", "src/b/util.ts", MoveMethod::DECLARED}));
  ASSERT_EQ(m.nodes.size(), 3u);
  EXPECT_EQ(m.nodes[0].prior_qname, "src::a::util");
  EXPECT_EQ(m.nodes[0].current_id, nid(NodeKind::MODULE, "src::b::util"));
  EXPECT_EQ(
      m.nodes[1],
      (NodeMove{"src::a::util::f", "src::b::util::f", nid(NodeKind::FUNCTION, "src::a::util::f"),
                nid(NodeKind::FUNCTION, "src::b::util::f"), NodeKind::FUNCTION}));
  EXPECT_EQ(line,
            "[moves] files=1 (declared=1 identical=0 same-name=0 rejected=0) nodes=3 prior=3 "
            "current=3\n");
}

TEST(Moves, IdenticalContent) {
  Graph a = graph_with([](RepoGraph& r) { add_file(r, "x/one.ts", {"f"}, kBody); });
  Graph b = graph_with([](RepoGraph& r) { add_file(r, "y/two.ts", {"h"}, "  " + kBody + "\n"); });
  std::string line;
  MoveReport m = run(a, b, {}, &line);
  ASSERT_EQ(m.files.size(), 1u);
  EXPECT_EQ(m.files[0].method, MoveMethod::IDENTICAL);
  EXPECT_EQ(m.nodes.size(), 1u);  // the module only: no member key in common

  // Two vanished copies and one appeared: no identical pair; different base names, so no
  // same-name pair either.
  Graph c = graph_with([](RepoGraph& r) {
    add_file(r, "x/one.ts", {"f"}, kBody);
    add_file(r, "x/other.ts", {"f"}, kBody);
  });
  EXPECT_TRUE(run(c, b, {}, &line).files.empty());
}

TEST(Moves, SameNameNeedsHalfTheMembers) {
  Graph a = graph_with([](RepoGraph& r) { add_file(r, "old/svc.py", {"a", "b", "c", "d"}); });
  Graph half = graph_with([](RepoGraph& r) { add_file(r, "new/svc.py", {"a", "b", "x"}); });
  Graph quarter = graph_with([](RepoGraph& r) { add_file(r, "new/svc.py", {"a", "y", "z"}); });
  std::string line;
  MoveReport m = run(a, half, {}, &line);
  ASSERT_EQ(m.files.size(), 1u);
  EXPECT_EQ(m.files[0].method, MoveMethod::SAME_NAME);
  EXPECT_EQ(m.nodes.size(), 3u);  // module, a, b
  m = run(a, quarter, {}, &line);
  EXPECT_TRUE(m.files.empty());
  EXPECT_EQ(m.rejected, 1u);
  EXPECT_EQ(line,
            "[moves] files=0 (declared=0 identical=0 same-name=0 rejected=1) nodes=0 prior=5 "
            "current=4\n");
}

TEST(Moves, UnmovedFilesReposAndStableQnames) {
  // Same module qname on both sides: never takes part, even with changed content.
  Graph a = graph_with([](RepoGraph& r) { add_file(r, "a/x.ts", {"f"}, kBody); });
  Graph b = graph_with([](RepoGraph& r) { add_file(r, "a/x.ts", {"g"}, kBody + "!"); });
  std::string line;
  EXPECT_TRUE(run(a, b, {}, &line).files.empty());
  EXPECT_EQ(line,
            "[moves] files=0 (declared=0 identical=0 same-name=0 rejected=0) nodes=0 prior=2 "
            "current=2\n");

  // A copy of a file that stays, even one git declares a rename of, is no move: no module
  // vanished.
  Graph copied = graph_with([](RepoGraph& r) {
    add_file(r, "a/x.ts", {"f"}, kBody);
    add_file(r, "a/y.ts", {"f"}, kBody);
  });
  EXPECT_TRUE(run(a, copied, {{"a/x.ts", "a/y.ts"}}, &line).files.empty());
  EXPECT_EQ(line,
            "[moves] files=0 (declared=0 identical=0 same-name=0 rejected=0) nodes=0 prior=2 "
            "current=4\n");
  EXPECT_TRUE(run(copied, a, {}, &line).files.empty());

  // A member whose qname ignores the path keeps its id: no NodeMove for it.
  Graph c = graph_with([](RepoGraph& r) { add_file(r, "p/m.ts", {"f"}, "", "global::f"); });
  Graph d = graph_with([](RepoGraph& r) { add_file(r, "q/m.ts", {"f"}, "", "global::f"); });
  MoveReport m = run(c, d, {{"p/m.ts", "q/m.ts"}}, &line);
  ASSERT_EQ(m.files.size(), 1u);
  EXPECT_EQ(m.nodes.size(), 1u);

  // A move into another repository is never paired.
  Graph e = graph_with([](RepoGraph& r) { add_file(r, "q/m.ts", {"f"}); }, kRepo + 1);
  EXPECT_TRUE(run(c, e, {{"p/m.ts", "q/m.ts"}}, &line).files.empty());
}

}  // namespace
}  // namespace vesk::graph
