// The Scala parse entry and declaration walk: module node, package and import clauses,
// classes, objects, traits, functions and members.
#include "vesk/parsers/code/scala/parse_file.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "vesk/parsers/code/debug_switch.hpp"
#include "vesk/parsers/code/decl_cells.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/scala/language.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"
#include "walk.hpp"

namespace vesk::parsers::code::scala {

namespace {

std::string qualify(std::string_view scope, std::string_view name) {
  if (scope.empty()) return std::string(name);
  return std::string(scope) + "::" + std::string(name);
}

struct FileCtx {
  std::string_view src, path, module;
  RepoId repo = 0;
  NodeId module_id = 0;
  ScalaWalk& walk;
  graph::CellData::Buffer text;  // `src` held once: declaration CODE cells are pieces of it
  std::string package;  // the package the walk stands in, "::"-joined ("cats::data")
};

void add_import(TSNode n, std::string_view path_text, FileCtx& f) {
  f.walk.out.imports.push_back(graph::ImportStmt{
      std::string(f.module), graph::ImportModule{std::string(path_text), std::nullopt}, row(n)});
}

std::string_view strip_keyword(std::string_view t, std::string_view keyword) {
  t = trim_ws(t);
  while (t.starts_with(keyword)) t.remove_prefix(keyword.size());
  return trim_ws(t);
}

bool walk_type_definition(TSNode node, std::string_view enclosing, NodeId parent,
                          graph::NodeKind kind_of_node, FileCtx& f);

// A function of a type body (METHOD) or of the file (FUNCTION), with its calls.
void walk_function(TSNode fn, std::string_view qname_scope, NodeId parent, graph::NodeKind k,
                   BareCall bare, FileCtx& f) {
  TSNode name = field(fn, "name");
  if (!present(name)) return;
  std::string_view n = text(name, f.src);
  NodeId id = add_node(f.walk.out, f.repo, k, n, qualify(qname_scope, n), parent,
                       decl_cells(fn, f.src, f.text, f.path));
  add_edge(f.walk.out, parent, id, graph::EdgeCategory::DEFINES);
  context_parameter_refs(fn, id, f.module_id, f.src, f.walk);
  if (TSNode body = field(fn, "body"); present(body)) {
    collect_call_sites(body, f.src, id, bare, f.walk);
    f.walk.client_endpoint_count += http_client_calls(body, f.src, id, f.repo, f.path, f.walk);
  }
}

// One definition at file level (or in the braces of a package clause). Returns whether it
// was a named type.
bool walk_top_level(TSNode c, std::string_view type_scope, FileCtx& f);

void walk_package_body(TSNode body, std::string_view type_scope, FileCtx& f, uint64_t& types) {
  // Braced packages nest; each level is walked in source order like the file itself,
  // with an explicit stack of open levels.
  struct Level {
    std::vector<TSNode> kids;
    size_t next = 0;
    std::string package;  // a clause without braces adds to the package of what follows it
  };
  auto within = [](const std::string& outer, std::string_view name) {
    std::string inner = outer.empty() ? std::string() : outer + "::";
    for (char c : name) {
      if (c == '.') inner += "::";
      else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') inner += c;
    }
    return inner;
  };
  std::vector<Level> stack;
  stack.push_back({named_children_through_errors(body), 0, {}});
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next == top.kids.size()) {
      stack.pop_back();
      continue;
    }
    TSNode c = top.kids[top.next++];
    if (kind(c) == "package_clause") {
      TSNode inner = field(c, "body");
      TSNode name = field(c, "name");
      if (!present(inner)) {
        add_import(c, strip_keyword(text(c, f.src), "package "), f);
        if (present(name)) top.package = within(top.package, text(name, f.src));
        continue;
      }
      if (present(name)) add_import(c, text(name, f.src), f);
      std::string package = present(name) ? within(top.package, text(name, f.src)) : top.package;
      stack.push_back({named_children_through_errors(inner), 0, std::move(package)});
      continue;
    }
    f.package = top.package;
    if (walk_top_level(c, type_scope, f)) ++types;
  }
}

// Whether `params` (a "type_parameters" node) names the parameter `name`.
bool type_parameter(TSNode params, std::string_view name, std::string_view src) {
  if (!present(params)) return false;
  for (TSNode p : named_children_through_errors(params)) {
    if (kind(p) == "identifier" && text(p, src) == name) return true;
    if (kind(p) == "covariant_type_parameter" || kind(p) == "contravariant_type_parameter")
      for (TSNode q : named_children_through_errors(p))
        if (kind(q) == "identifier" && text(q, src) == name) return true;
  }
  return false;
}

// An alias to a named type, `type T[A] = q.U[A]` in `owner` (a package, or a package object
// by its full path), is recorded on the module as a FactTypeAlias (name: the alias's full
// path, "cats::Hash"; shape: the type path as written, "cats.kernel.Hash"), which an import
// of the alias follows to U's declaration. It makes no node.
void type_alias(TSNode m, const std::string& owner, FileCtx& f) {
  TSNode alias = field(m, "name"), type = field(m, "type");
  if (!present(alias) || !present(type)) return;
  if (kind(type) == "generic_type") type = field(type, "type");
  if (!present(type) || (kind(type) != "stable_type_identifier" && kind(type) != "type_identifier")) return;
  std::string_view target = text(type, f.src);
  // `type Id[A] = A` stands for its own parameter, no declaration.
  if (target.empty() || type_parameter(field(m, "type_parameters"), target, f.src)) return;
  graph::add_nav_fact(f.walk.out.nav, f.module_id,
                      graph::FactTypeAlias{qualify(owner, text(alias, f.src)), std::string(target)});
}

// `package object p { ... }`: its aliases are the package p's. The object makes no node.
void package_object_aliases(TSNode object, FileCtx& f) {
  TSNode name = field(object, "name");
  TSNode body = field(object, "body");
  if (!present(name) || !present(body)) return;
  const std::string owner = qualify(f.package, text(name, f.src));
  for (TSNode m : named_children_through_errors(body))
    if (kind(m) == "type_definition") type_alias(m, owner, f);
}

bool walk_top_level(TSNode c, std::string_view type_scope, FileCtx& f) {
  std::string_view k = kind(c);
  if (k == "import_declaration") {
    add_import(c, strip_keyword(text(c, f.src), "import "), f);
  } else if (k == "class_definition" || k == "object_definition") {
    return walk_type_definition(c, type_scope, f.module_id, graph::NodeKind::CLASS, f);
  } else if (k == "trait_definition") {
    return walk_type_definition(c, type_scope, f.module_id, graph::NodeKind::INTERFACE, f);
  } else if (k == "function_definition" || k == "val_definition" || k == "var_definition") {
    walk_function(c, f.module, f.module_id, graph::NodeKind::FUNCTION, BareCall::Bare, f);
  } else if (k == "package_object") {
    package_object_aliases(c, f);
  } else if (k == "type_definition") {
    type_alias(c, f.package, f);
  }
  return false;
}

bool walk_type_definition(TSNode node, std::string_view enclosing, NodeId parent,
                          graph::NodeKind kind_of_node, FileCtx& f) {
  TSNode name = field(node, "name");
  if (!present(name) || f.walk.type_depth >= kMaxTypeNesting) return false;
  ++f.walk.type_depth;
  struct Leave {
    uint32_t& depth;
    ~Leave() { --depth; }
  } leave{f.walk.type_depth};
  std::string_view n = text(name, f.src);
  std::string qname = qualify(enclosing, n);
  NodeId id = add_node(f.walk.out, f.repo, kind_of_node, n, qname, parent,
                       decl_cells(node, f.src, f.text, f.path));
  add_edge(f.walk.out, parent, id, graph::EdgeCategory::DEFINES);
  add_supertype_refs(node, id, f.module_id, f.src, f.walk);
  class_injection_refs(node, id, n, f.module_id, f.src, f.walk);
  TSNode body = field(node, "body");
  if (!present(body)) return true;
  for (TSNode m : named_children_through_errors(body)) {
    std::string_view k = kind(m);
    if (k == "class_definition" || k == "object_definition") {
      walk_type_definition(m, qname, id, graph::NodeKind::CLASS, f);
    } else if (k == "trait_definition") {
      walk_type_definition(m, qname, id, graph::NodeKind::INTERFACE, f);
    } else if (k == "function_definition" || k == "val_definition" || k == "var_definition") {
      if (TSNode value = field(m, "value"); present(value))
        wire_injection_ref(value, id, f.module_id, f.src, f.walk);
      walk_function(m, qname, id, graph::NodeKind::METHOD, BareCall::SelfMethod, f);
    }
  }
  return true;
}

}  // namespace

ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch) {
  ParseScratch own;
  auto parser = scratch_parser(scratch ? *scratch : own, tree_sitter_scala());
  if (!parser) return std::unexpected(parser.error());
  // One budget for every parse of this file.
  const ParseBudget budget = file_parse_budget(source.size());
  auto tree = parse_source(*parser, source, budget);
  if (!tree) return std::unexpected(tree.error());
  TSNode root = ts_tree_root_node(tree->get());

  ScalaWalk walk;
  const std::string_view type_scope = module_directory(module_qname);
  graph::CellData::Buffer text = source_buffer(source, scratch);
  NodeId module_id = add_module_node(walk.out, repo, root, source, text, path, module_qname);
  FileCtx f{source, path, module_qname, repo, module_id, walk, std::move(text), {}};

  uint64_t types = 0;
  walk_package_body(root, type_scope, f, types);
  if (types != 0 && qname_debug_enabled())
    report_line(walk.out, fmt::format("[qname] scala: {} top-level types scoped to {} (file stem "
                                      "dropped) file={}",
                                      types, type_scope, path));
  scan_routes(source, repo, walk);
  if (walk.client_endpoint_count != 0)
    report_line(walk.out, fmt::format("[scala-http-client] {} endpoints in {}",
                                      walk.client_endpoint_count, path));
  return std::move(walk.out);
}

}  // namespace vesk::parsers::code::scala
