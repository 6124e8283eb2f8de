// The Rust graph pass over small parsed repositories: how uses, path calls, typed receivers
// and enum variants bind, which rule each edge names, and the pass's count lines.
#include <gtest/gtest.h>

#include <map>

#include "build/lang_build.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/parsers/code/rust/parse_file.hpp"

namespace vesk::engine::build {
namespace rust_pass_test {

// The same id goes to parse_file and to the graph item, so the ids the parsed files carry belong
// to the repository being built.
constexpr graph::RepoId kRustRepo = 11;

struct Built {
  graph::RepoGraph graph;
  std::vector<std::string> lines;
  uint64_t receiver_calls = 0;

  // An id without a name gives "?" and does not throw, so an edge to an unnamed node still appears
  // in a failed comparison.
  std::string qname(graph::NodeId id) const {
    auto it = graph.nav.qnames.find(id);
    return it == graph.nav.qnames.end() ? "?" : it->second;
  }
  // "CATEGORY from -> to rule" of every edge the pass's emitter made.
  std::vector<std::string> pass_edges() const {
    // Edges from other emitters, and edges whose evidence cannot be read, are left out. An empty
    // list therefore means that this pass made no edge, not that the graph has none. Duplicates
    // are kept, so an edge emitted twice fails an exact comparison.
    std::vector<std::string> out;
    for (const auto& e : graph.edges) {
      auto ev = code_domain::evidence_of(e.cells);
      if (!ev || ev->emitter != "graph:rust_paths") continue;
      out.push_back(std::string(graph::category_name(e.category)) + " " + qname(e.from) + " -> " +
                    qname(e.to) + " " + ev->rule.value_or(""));
    }
    // Sorting frees the tests from emission order. Expected lists must be written in plain string
    // order, category first.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string line(std::string_view head) const {
    for (const auto& l : lines)
      if (l.starts_with(head)) return l;
    return "<no line>";
  }
};

// Drops the last extension and turns each slash into "::": "src/a.rs" gives "src::a". Crate roots
// get no special treatment, so "src/lib.rs" is "src::lib", the spelling the expected edges use.
std::string module_of_path(std::string_view path) {
  std::string q(path.substr(0, path.rfind('.')));
  std::string out;
  for (char c : q) out += c == '/' ? std::string("::") : std::string(1, c);
  return out;
}

// Parses the sources in path order, since they come from a map, and runs the language build on
// them. The item holds a pointer to crates, which is this function's own parameter and so outlives
// the build_lang_graph call.
Built build(const std::map<std::string, std::string>& files, std::vector<CargoCrate> crates = {}) {
  LangGraphItem item;
  for (const auto& [path, src] : files) {
    auto fp = parsers::code::rust::parse_file(src, path, module_of_path(path), kRustRepo);
    // A file that fails to parse marks the test failed but does not stop it; the build goes on
    // with the remaining files.
    EXPECT_TRUE(fp.has_value()) << path;
    if (fp) item.files.push_back(std::move(*fp));
  }
  item.language = "rust";
  item.repo = kRustRepo;
  item.crates = &crates;
  LangGraphOutcome out = build_lang_graph(std::move(item));
  EXPECT_TRUE(out.graph.has_value()) << out.error;
  // After a failed build the tests get an empty graph to look at, so their later checks fail
  // normally instead of reading an absent optional.
  return Built{out.graph ? std::move(*out.graph) : graph::RepoGraph{}, std::move(out.lines),
               out.receiver_calls};
}

using V = std::vector<std::string>;

TEST(RustPass, UsesReexportsConflictsAndFallbacks) {
  Built b = build({
      {"src/lib.rs", "pub mod a; pub mod b; pub mod x;"},
      {"src/a.rs", "pub use inner::Thing;\nmod inner { pub struct Thing; }\n"},
      {"src/b.rs", "use crate::a::Thing;\nuse std::collections::HashMap;\nuse foo::bar as _;\n"},
      {"src/x.rs", "use crate::a::Thing;\nuse crate::b::Thing as T2;\nuse crate::a::Thing as T2;\n"},
  });
  // The four bound names are Thing in a, Thing in b, and Thing and T2 in x. The std and foo paths
  // lead outside the repository and make up unresolved=2.
  EXPECT_EQ(b.line("[rust-uses]"),
            "[rust-uses] scopes=3 bindings=4 (reexport_hops=4 alias=2 fn_scoped=0 glob=0) "
            "unresolved=2 imports_edges=4");
  // x binds T2 to one Thing through both statements: the same node, so no conflict.
  auto x = b.graph.modules_by_qname.at("src::x");
  EXPECT_EQ(b.qname(b.graph.import_bindings.at(x).at("T2")), "src::a::inner::Thing");
  // An import edge ends at the module the path names, not at the one that defines the item: b
  // points to src::a although Thing lives in src::a::inner. Two statements of x go through a, yet
  // they share one edge.
  EXPECT_EQ(b.pass_edges(), (V{"IMPORTS src::a -> src::a::inner child",
                               "IMPORTS src::b -> src::a crate",
                               "IMPORTS src::x -> src::a crate",
                               "IMPORTS src::x -> src::b crate"}));
}

// Two different functions compete for the name run in x, so neither wins: the name stays unbound
// and the call in f gets no edge from this pass.
TEST(RustPass, ConflictingBindingsBindNothing) {
  Built b = build({
      {"src/lib.rs", "pub mod p; pub mod q; pub mod x;"},
      {"src/p.rs", "pub fn run() {}"},
      {"src/q.rs", "pub fn run() {}"},
      {"src/x.rs", "use crate::p::run;\nuse crate::q::run;\nfn f() { run(); }\n"},
  });
  auto x = b.graph.modules_by_qname.at("src::x");
  // contains(x) is tested first because at(x) throws when the module has no bindings. A missing
  // module entry and a missing name both satisfy the check.
  EXPECT_FALSE(b.graph.import_bindings.contains(x) && b.graph.import_bindings.at(x).contains("run"));
  for (const auto& e : b.pass_edges()) EXPECT_FALSE(e.starts_with("CALLS")) << e;
}

TEST(RustPass, CallRules) {
  Built b = build({
      {"src/lib.rs",
       "pub mod db; pub mod util;\n"
       "mod inner { use super::util::tally; fn f() { tally(); } }\n"
       "pub struct Logger;\nimpl Logger { pub fn log(&self) {} }\n"
       "pub fn g() { crate::db::connect(); Logger.log(); }\n"},
      {"src/db.rs", "pub fn connect() {}\n"},
      {"src/util.rs", "pub fn tally() {}\n"},
      {"src/missing.rs", "use crate::nowhere::Name;\n"},
      {"src/names.rs", "pub struct Name;\n"},
  });
  // The last word of an edge is the rule that bound it. The use inside the inline module gives an
  // import edge from the file's module src::lib, while the call keeps src::lib::inner::f as its
  // source. crate::nowhere does not exist, but a single Name does, so the import falls back to
  // tail_unique.
  EXPECT_EQ(b.pass_edges(),
            (V{"CALLS src::lib::g -> src::db::connect crate",
               "CALLS src::lib::inner::f -> src::util::tally mod_use",
               "IMPORTS src::lib -> src::util super",
               "IMPORTS src::missing -> src::names::Name tail_unique"}));
  // Only crate::db::connect() is counted as a path call; the bare tally() bound through its use is
  // not part of 1/1.
  EXPECT_EQ(b.line("[rust-paths]"),
            "[rust-paths] path calls resolved 1/1 (crate=1 self=0 super=0 Self=0 import=0 child=0 "
            "type=0 crate_name=0 unique_in_crate=0) crates=0 receiver_skipped=1");
}

TEST(RustPass, TypedReceiversAndVariants) {
  Built b = build({
      {"src/lib.rs", "pub mod color; pub mod store; pub mod svc; pub mod svc_impl;"},
      {"src/color.rs",
       "pub enum Color { Red, Blue }\nimpl Color { pub fn hex(&self) {} }\n"},
      {"src/store.rs", "pub struct Store;\nimpl Store { pub fn get(&self) {} }\n"},
      {"src/svc.rs", "use crate::store::Store;\npub struct Service { store: Store }\n"},
      {"src/svc_impl.rs",
       "use crate::color::Color;\nuse crate::svc::Service;\n"
       "impl Service {\n fn run(&self) { self.store.get(); let c: Color = pick(); c.hex(); c.is_red();\n"
       "  match c { Color::Red => {}, Color::Purple => {} } }\n}\n"
       "impl Color { fn is_red(&self) { Self::Red; } }\n"},
  });
  // The edges are searched, not compared as a whole, so additional edges do not fail this test.
  V edges = b.pass_edges();
  EXPECT_TRUE(std::count(edges.begin(), edges.end(),
                         "CALLS src::svc_impl::Service::run -> src::store::Store::get receiver_type"));
  EXPECT_TRUE(std::count(edges.begin(), edges.end(),
                         "USES src::svc_impl::Color::is_red -> src::color::Color::Red enum_variant"));
  EXPECT_EQ(b.line("[rust-recv]"),
            "[rust-recv] typed receivers via hook: impl_elsewhere=0 cross_file_self_field=1 "
            "enum_member=1");
  // c.hex() the binder types itself; c.is_red() lives in an impl of another file.
  EXPECT_EQ(b.receiver_calls, 3u);
  // Purple is no variant of Color: its reference stays unresolved.
  EXPECT_NE(b.line("[rust-items]").find("enum_variants=2 variant_uses=2/3"), std::string::npos)
      << b.line("[rust-items]");
}

// Both crates have an impl Store with a get method. The caller sits in crate one, so the edge must
// end at one's method. The last field of a crate entry is its root module, spelled as
// module_of_path gives it for that lib.rs.
TEST(RustPass, ImplMethodsPickTheCallersCrate) {
  std::vector<CargoCrate> crates = {
      {"one", "one", {}, "one::src::lib"},
      {"two", "two", {}, "two::src::lib"},
  };
  Built b = build(
      {
          {"one/src/lib.rs", "pub mod s; pub mod m;"},
          {"one/src/s.rs", "pub struct Store;"},
          {"one/src/m.rs", "use crate::s::Store;\nimpl Store { fn get(&self) {} }\n"
                           "fn use_it(st: Store) { st.get(); }\n"},
          {"two/src/lib.rs", "pub mod m;"},
          {"two/src/m.rs", "impl Store { fn get(&self) {} }\n"},
      },
      crates);
  V edges = b.pass_edges();
  EXPECT_TRUE(std::count(edges.begin(), edges.end(),
                         "CALLS one::src::m::use_it -> one::src::m::Store::get receiver_type"))
      << ::testing::PrintToString(edges);
}

// With no files the item counts are still printed as zeros, while the uses line is left out
// altogether.
TEST(RustPass, EmptyRepositoryStillCountsItems) {
  Built b = build({});
  EXPECT_EQ(b.line("[rust-items]"),
            "[rust-items] inline_mods=0 fns_in_inline_mods=0 enum_variants=0 variant_uses=0/0 "
            "enum_self_calls=0 mod_scoped_calls=0");
  EXPECT_EQ(b.line("[rust-uses]"), "<no line>");
}

}  // namespace
}  // namespace vesk::engine::build
