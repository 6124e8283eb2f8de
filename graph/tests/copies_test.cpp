// Members defined in several files on hand-built graphs: a call bound to any definition
// reaches those nearest its caller, every one of them where none is nearer.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "fixture.hpp"
#include "vesk/graph/build/copies.hpp"

namespace vesk::graph::testing {
namespace copies_test {

void copies_node(RepoGraph& g, NodeKind k, const std::string& qname, std::initializer_list<std::string_view> files,
                 std::string_view code = {}) {
  Node n{nid(k, qname), kRepo, Confidence::Strong, {}};
  if (!code.empty()) n.cells.push_back(text_cell(CellType::CODE, std::string(code)));
  for (std::string_view f : files) n.cells.push_back(json_cell(CellType::POSITION, position(f)));
  g.nodes.push_back(std::move(n));
  g.nav.qnames[nid(k, qname)] = qname;
  g.nav.kinds[nid(k, qname)] = k;
  g.nav.names[nid(k, qname)] = "m";
}

// A function in `file` calling `to`, as the binder drew it; returns the function's id.
NodeId copies_caller(RepoGraph& g, const std::string& qname, std::string_view file, const std::string& to) {
  copies_node(g, NodeKind::FUNCTION, qname, {file});
  const NodeId caller = nid(NodeKind::FUNCTION, qname);
  g.edges.push_back(Edge{caller, nid(NodeKind::METHOD, to), EdgeCategory::CALLS, Confidence::Strong, {}});
  return caller;
}

std::set<std::string> copies_targets(const RepoGraph& g, NodeId from) {
  std::set<std::string> out;
  for (const Edge& e : g.edges)
    if (e.from == from && e.category == EdgeCategory::CALLS) out.insert(g.nav.qnames.at(e.to));
  return out;
}

TEST(Copies, CallsReachTheDefinitionsNearestTheirCaller) {
  // F::open is declared in include/f.hpp (its node keeps the qname and the unix body) and
  // defined again for windows; every caller's call was bound to the first.
  const std::string open = "include::F::open", win = "include::F::open @src/win/f.cpp";
  struct Case {
    const char* file;  // the caller's file
    std::set<std::string> want;
  };
  const Case kCases[] = {
      {"src/load.cpp", {open, win}},       // as near to both: both
      {"tests/f_test.cpp", {open, win}},   // far from both: both
      {"src/win/f.cpp", {win}},            // its own file's
      {"src/win/sock.cpp", {win}},         // its own folder's
      {"src/unix/f.cpp", {open}},          // the first's own file: unchanged
      {"include/other.hpp", {open}},       // beside the declaration the first holds
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    RepoGraph g;
    g.repo = kRepo;
    copies_node(g, NodeKind::METHOD, open, {"include/f.hpp", "src/unix/f.cpp"});
    copies_node(g, NodeKind::METHOD, win, {"src/win/f.cpp"});
    const NodeId caller = copies_caller(g, std::string("caller::") + c.file, c.file, open);
    copies::spread_calls(g);
    EXPECT_EQ(copies_targets(g, caller), c.want);
  }
}

TEST(Copies, OnlyCopiesNamedWithTheirOwnFileSpread) {
  // A qname holding " @" for another reason (a trait's method) is no copy, and a call to a
  // member defined once stays as it was drawn.
  RepoGraph g;
  g.repo = kRepo;
  copies_node(g, NodeKind::METHOD, "T::from", {"src/a.rs"});
  copies_node(g, NodeKind::METHOD, "T::from @From<A>", {"src/b.rs"});
  const NodeId caller = copies_caller(g, "main", "tests/t.rs", "T::from");
  EXPECT_EQ(copies::spread_calls(g), copies::CopyCalls{});
  EXPECT_EQ(copies_targets(g, caller), std::set<std::string>{"T::from"});
  EXPECT_EQ(copies::report({}), std::nullopt);
}

TEST(Copies, OverloadsInOtherFilesStayReachable) {
  // A qname carries no signature: a definition that takes other parameters is an overload the
  // call may mean, so it stays reachable however far; one that takes the same is the same
  // function written for another place, and the nearer one answers.
  struct Case {
    const char* name;
    const char* code_x;  // A::m in x/a.cpp
    const char* code_y;  // its copy in y/a.cpp
    std::set<std::string> want;  // from y/b.cpp
  };
  const Case kCases[] = {
      {"same parameters", "void A::m(int n) {}", "void A::m(int  n) {}", {"A::m @y/a.cpp"}},
      {"other parameters", "void A::m(int n) {}", "void A::m(const char* s) {}", {"A::m", "A::m @y/a.cpp"}},
      {"swift labels", "@inlinable func m(with e: Error) -> Self {", "func m(_ v: Validation) -> Self {",
       {"A::m", "A::m @y/a.cpp"}},
      {"templated", "template <class T> void A::m<T>(T t) {}", "void A::m(T t) {}", {"A::m @y/a.cpp"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RepoGraph g;
    g.repo = kRepo;
    copies_node(g, NodeKind::METHOD, "A::m", {"x/a.cpp"}, c.code_x);
    copies_node(g, NodeKind::METHOD, "A::m @y/a.cpp", {"y/a.cpp"}, c.code_y);
    const NodeId caller = copies_caller(g, "y::b.cpp::f", "y/b.cpp", "A::m");
    copies::spread_calls(g);
    EXPECT_EQ(copies_targets(g, caller), c.want);
  }
}

TEST(Copies, TheCountsSayWhatMoved) {
  RepoGraph g;
  g.repo = kRepo;
  copies_node(g, NodeKind::METHOD, "A::m", {"x/a.cpp"});
  copies_node(g, NodeKind::METHOD, "A::m @y/a.cpp", {"y/a.cpp"});
  copies_node(g, NodeKind::METHOD, "A::m @z/a.cpp", {"z/a.cpp"});
  const NodeId near = copies_caller(g, "y::b.cpp::f", "y/b.cpp", "A::m");
  const NodeId far = copies_caller(g, "t::main", "t/main.cpp", "A::m");
  const copies::CopyCalls got = copies::spread_calls(g);
  EXPECT_EQ(got, (copies::CopyCalls{1, 2}));
  EXPECT_EQ(copies_targets(g, near), std::set<std::string>{"A::m @y/a.cpp"});
  EXPECT_EQ(copies_targets(g, far),
            (std::set<std::string>{"A::m", "A::m @y/a.cpp", "A::m @z/a.cpp"}));
  EXPECT_EQ(copies::report(got),
            "[copies] calls into members defined in several files: 1 moved to the definition nearest the caller, 2 "
            "added to the others as near");
}

}  // namespace
}  // namespace vesk::graph::testing
