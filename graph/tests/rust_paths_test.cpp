// The Rust pass's path pieces over hand-made module graphs: path splitting, the field-access
// test, crate roots, module folders and parent modules.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "rust_paths/rust_paths.hpp"
#include "vesk/graph/build/name_indexes.hpp"

namespace vesk::graph::testing {
namespace rust_paths_test {

using namespace rust_paths;

// Puts a split result into one comparable text: "none" for no result, otherwise the segments with
// a bar between them.
std::string joined(const std::optional<std::vector<std::string>>& segs) {
  if (!segs) return "none";
  std::string out;
  for (const auto& s : *segs) out += (out.empty() ? "" : "|") + s;
  return out;
}

TEST(RustPaths, SplitRustPath) {
  // Generic arguments are dropped with or without the :: before them, and a leading ::, the r#
  // mark and outer spaces vanish. Text that is no plain path gives no result at all: a dot, an
  // arrow, a leading <T as Trait> or an angle bracket without its partner.
  const std::pair<const char*, const char*> cases[] = {
      {"Vec::<u8>::new", "Vec|new"}, {"::std::io", "std|io"},   {"r#type::f", "type|f"},
      {"a.b", "none"},              {"Vec<u8>::new", "Vec|new"}, {"Fn() -> u8", "none"},
      {"<T as Trait>::f", "none"},  {"::", "none"},             {"a<b", "none"},
      {"a>b", "none"},              {" crate :: x ", "crate|x"}, {"", "none"},
      {"данные::f", "данные|f"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(joined(split_rust_path(text)), want) << text;
}

TEST(RustPaths, TextHasAccess) {
  struct Case {
    const char *text, *sep;
    bool want;
  };
  // Both names must match as whole words, so MyLogger and logs fail, while spaces around the
  // separator are allowed. In the last row the first hit is part of xLogger, and the search has to
  // go on to the second one.
  const Case cases[] = {
      {"Logger.log(m)", ".", true},     {"Logger . log(m)", ".", true},
      {"Logger.logs(m)", ".", false},   {"MyLogger.log(m)", ".", false},
      {"Logger::log(m)", "::", true},   {"Logger.log", ".", true},
      {"xLogger.log() Logger.log()", ".", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text_has_access(c.text, "Logger", c.sep, "log"), c.want) << c.text;
}

// Builds an indexed graph holding one module per given name. They share a single file, so the
// tests depend on the qualified names and not on file paths. The name indexes are built last, from
// the finished graph.
RepoGraph modules_graph(std::initializer_list<const char*> qnames) {
  FileBuilder f("x.rs");
  for (const char* q : qnames) f.module(rust_last_segment(q), q);
  std::vector<FileParse> files;
  files.push_back(f.take());
  RepoGraph g = build_repo_graph(kRepo, std::move(files)).graph;
  build_name_indexes(g);
  return g;
}

// Reads r.root just when a root was found; the other two outcomes get marks that cannot be
// mistaken for a module name.
std::string root_text(const CrateRootLookup& r) {
  if (r.kind == RootLookup::Found) return r.root;
  return r.kind == RootLookup::NoRoot ? "<none>" : "<ambiguous>";
}

TEST(RustPaths, CrateRootsAndFolders) {
  RepoGraph g = modules_graph({"app::src::lib", "app::src::main", "app::src::net::tcp",
                               "app::tests::a", "app::tests::b", "app::tests::common::mod",
                               "tools::gen::main", "tools::gen::util", "top", "src::main"});
  // The crate lies in folder app and has a library plus three more roots: one main and two tests.
  const CargoCrate app{"app", "app", {"app::src::main", "app::tests::a", "app::tests::b"},
                       "app::src::lib"};
  RustModuleTree t = build_module_tree(g, std::span(&app, 1));
  // Under app::src the library wins over main, so net::tcp belongs to lib. In app::tests both a
  // and b are roots, so common::mod cannot be assigned to one. No crate covers tools::gen, and
  // there the main module beside util serves as the root.
  const std::pair<const char*, const char*> roots[] = {
      {"app::src::net::tcp", "app::src::lib"},
      {"app::src::main", "app::src::main"},
      {"app::tests::common::mod", "<ambiguous>"},
      {"app::other::x", "<ambiguous>"},
      {"tools::gen::util", "tools::gen::main"},
      {"top", "<none>"},
  };
  for (const auto& [q, want] : roots) EXPECT_EQ(root_text(crate_root_of(t, g, q)), want) << q;
  // This module lies outside the app folder, so no manifest speaks for it and its name alone makes
  // it a root.
  EXPECT_TRUE(t.is_crate_root("src::main"));
  // An ordinary module's children live in a folder of its own name, while those of a mod file or a
  // crate root live in the folder that holds it. A top-level mod therefore gives the empty folder.
  EXPECT_EQ(module_dir(t, "a::b"), "a::b");
  EXPECT_EQ(module_dir(t, "a::b::mod"), "a::b");
  EXPECT_EQ(module_dir(t, "app::src::lib"), "app::src");
  EXPECT_EQ(module_dir(t, "mod"), "");
  // A crate at the top that does not list src::main makes it an ordinary module.
  const CargoCrate top{"top", "", {}, "lib"};
  RustModuleTree t2 = build_module_tree(g, std::span(&top, 1));
  EXPECT_FALSE(t2.is_crate_root("src::main"));
}

TEST(RustPaths, ParentModules) {
  RepoGraph g = modules_graph({"src::lib", "src::util", "src::net::mod", "src::net::tcp", "tool"});
  const CargoCrate c{"c", "", {}, "src::lib"};
  RustModuleTree t = build_module_tree(g, std::span(&c, 1));
  // Gives the parent as text: "none" for no parent, "<root>" for a target without a module node,
  // otherwise the parent's name. module_node is dereferenced unchecked, so pass names that are in
  // g.
  auto parent_q = [&](const char* q) -> std::string {
    auto p = parent_module(t, g, *module_node(g, q));
    if (!p) return "none";
    if (p->kind == PathTarget::Kind::Root) return "<root>";
    return *qname_of(g.nav, p->node);
  };
  // The folder src::net is represented by its mod module, which is the parent of tcp. One level
  // up, util falls to the crate root, and the root itself has no parent.
  EXPECT_EQ(parent_q("src::net::tcp"), "src::net::mod");
  EXPECT_EQ(parent_q("src::util"), "src::lib");
  EXPECT_EQ(parent_q("src::lib"), "none");
  RepoGraph loose = modules_graph({"tool"});
  RustModuleTree none = build_module_tree(loose, {});
  // Without any crate the parent of a top-level module is still given, as a target of kind Root.
  // That differs from the empty result a known crate root gets.
  auto p = parent_module(none, loose, *module_node(loose, "tool"));
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->kind, PathTarget::Kind::Root);
}

}  // namespace
}  // namespace vesk::graph::testing
