// The PHP parse entry, its debug switches and summary lines, the declaration walk
// (namespaces, enums, interfaces, functions; classes go to visit_class) and the pass that
// tells which classes are Eloquent models.
#include "vesk/parsers/code/php/parse_file.hpp"

#include <fmt/format.h>

#include "state.hpp"
#include "vesk/parsers/code/debug_switch.hpp"
#include "vesk/parsers/code/decl_cells.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/php/language.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::php {
namespace {

// Joins with "::", so scope "App::Models" and name "Status" give "App::Models::Status". An empty
// scope yields the bare name instead of one that begins with "::".
std::string qualify(std::string_view scope, std::string_view name) {
  if (scope.empty()) return std::string(name);
  return std::string(scope) + "::" + std::string(name);
}

// Written without a leading backslash, the form resolved names are compared against, ignoring
// ASCII case. The list matters for bases whose last segment is not "Model", such as User or Pivot.
constexpr std::string_view kModelBases[] = {
    "Illuminate\\Database\\Eloquent\\Model",
    "Illuminate\\Foundation\\Auth\\User",
    "Illuminate\\Database\\Eloquent\\Relations\\Pivot",
    "Illuminate\\Database\\Eloquent\\Relations\\MorphPivot",
};

// Judges a class by its own extends clause alone. A class that extends a project class such as
// BaseModel is not matched through that parent, even when the parent is itself a model. Abstract
// classes and classes without a base are turned down first.
bool is_model_class(TSNode cls, const NamespaceScope& scope, std::string_view src) {
  bool abstract = false;
  TSNode base{};
  for_each_child(cls, [&](TSNode c, TSFieldId) {
    std::string_view k = ts_node_type(c);
    if (k == "abstract_modifier") abstract = true;
    if (k == "base_clause" && !present(base)) base = c;
  });
  if (abstract || !present(base)) return false;
  for (TSNode b : named_children(base)) {
    std::string_view t = trim_ws(text(b, src));
    // The short name is tested before any resolution, so every base whose last segment is "model"
    // in any case passes, whatever its namespace and whether or not it was imported.
    if (eq_ascii_ci(after_last_backslash(t), "model")) return true;
    std::string r = resolve_class_name(scope, t);
    for (std::string_view m : kModelBases)
      if (eq_ascii_ci(r, m)) return true;
  }
  return false;
}

// One level of the declaration walk: the named children of the root or of a named braced
// namespace's body, with the scopes and parent they are named under.
struct Level {
  // The node whose statements are in `kids`; use declarations are handed it along with their own
  // node.
  TSNode walked;
  std::vector<TSNode> kids;
  // Index of the next child to visit, which lets a level resume after a nested namespace body has
  // been walked.
  size_t next = 0;
  // At file level these differ: functions are named under the module, types under its directory.
  // Inside a braced namespace both hold the namespace's qname.
  std::string fn_scope, type_scope;
  NodeId parent = 0;
};

// Walks depth first in source order: a braced namespace's body is finished before the statements
// that follow it. Each declaration is linked to the parent held by its level, which is the module
// at the root and the package node inside a namespace.
void walk_declarations(TSNode root, std::string_view fn_scope, std::string_view type_scope,
                       PhpParseState& st) {
  // Namespaces may nest in broken or generated code: one frame per open body, not per call.
  std::vector<Level> stack;
  stack.push_back({root, level_statements(root), 0, std::string(fn_scope), std::string(type_scope),
                   st.module_id});
  while (!stack.empty()) {
    if (stack.back().next == stack.back().kids.size()) {
      stack.pop_back();
      continue;
    }
    Level& lv = stack.back();
    // `next` moves on before the child is handled, so a level that gets another pushed above it
    // continues with the following sibling.
    TSNode c = lv.kids[lv.next++];
    const NodeId parent = lv.parent;
    // Taken before anything can grow the stack, since a push may reallocate it and leave `lv`
    // dangling. False only where the type and function scopes differ, which is what the
    // `types_scoped` counter measures.
    const bool same_scopes = lv.fn_scope == lv.type_scope;
    std::string_view k = kind(c);
    if (k == "namespace_definition") {
      TSNode name = field(c, "name");
      if (!present(name)) {
        // `namespace { … }` is read as no namespace: what it declares makes no node.
        if (TSNode body = field(c, "body"); present(body))
          count_unread(body, UnreadForm::UnnamedNamespace, UnreadForm::UnnamedNamespace, st);
        continue;
      }
      std::string qname = namespace_to_qname(text(name, st.src));
      size_t cut = qname.rfind("::");
      // For "App::Models" the cut is 3, so the short name starts at 5 and reads "Models". It is a
      // view into `qname`, which must stay unchanged while the view is used.
      std::string_view short_name =
          cut == std::string::npos ? std::string_view(qname) : std::string_view(qname).substr(cut + 2);
      // The qname comes from the namespace's own text and is not joined to the enclosing scope;
      // nesting shows only in the parent and the CONTAINS edge.
      NodeId id = add_node(st.out, st.repo, graph::NodeKind::PACKAGE, short_name, qname, parent,
                           decl_cells(c, st.src, st.text, st.path));
      add_edge(st.out, parent, id, graph::EdgeCategory::CONTAINS);
      // Only a body opens a new level. After a namespace without braces, later statements stay in
      // the current level and keep its scopes and parent.
      if (TSNode body = field(c, "body"); present(body)) {
        stack.push_back({body, level_statements(body), 0, qname, qname, id});
      } else if (parent == st.module_id) {
        // `namespace App\Models;` declares the file's classes into that namespace, which a
        // `use App\Models\User` names and whose other files see them without one.
        graph::add_nav_fact(st.out.nav, st.module_id, graph::FactPackage{qname});
      }
    } else if (k == "enum_declaration" || k == "interface_declaration") {
      TSNode name = field(c, "name");
      if (!present(name)) {
        count_unread(c, UnreadForm::Unnamed, UnreadForm::Unnamed, st);
        continue;
      }
      std::string_view n = text(name, st.src);
      const bool is_enum = k == "enum_declaration";
      const graph::NodeKind nk = is_enum ? graph::NodeKind::ENUM : graph::NodeKind::INTERFACE;
      NodeId id = add_node(st.out, st.repo, nk, n, qualify(lv.type_scope, n), parent,
                           decl_cells(c, st.src, st.text, st.path));
      add_edge(st.out, parent, id, graph::EdgeCategory::DEFINES);
      if (!same_scopes) ++st.types_scoped;
      // The type is a node, its methods are not.
      if (TSNode body = field(c, "body"); present(body))
        count_unread(body, UnreadForm::InFunctions,
                     is_enum ? UnreadForm::EnumMethods : UnreadForm::InterfaceMethods, st);
    } else if (k == "class_declaration") {
      std::string scope = lv.type_scope;  // `lv` may move while the class is visited
      // A false result is counted as an unnamed declaration, and only a visited class adds to
      // `types_scoped`.
      if (visit_class(c, scope, parent, st)) {
        if (!same_scopes) ++st.types_scoped;
      } else {
        count_unread(c, UnreadForm::Unnamed, UnreadForm::Unnamed, st);
      }
    } else if (k == "trait_declaration") {
      count_unread(c, UnreadForm::InFunctions, UnreadForm::TraitMethods, st);
    } else if (k == "function_definition") {
      TSNode name = field(c, "name");
      if (!present(name)) {
        count_unread(c, UnreadForm::Unnamed, UnreadForm::Unnamed, st);
        continue;
      }
      std::string_view n = text(name, st.src);
      // Functions take the function scope: in module "app::helpers", a top-level `slug` becomes
      // "app::helpers::slug", while an enum `Status` there becomes "app::Status".
      NodeId id = add_node(st.out, st.repo, graph::NodeKind::FUNCTION, n,
                           std::string(lv.fn_scope) + "::" + std::string(n), parent,
                           decl_cells(c, st.src, st.text, st.path));
      add_edge(st.out, parent, id, graph::EdgeCategory::DEFINES);
      walk_body(c, id, st);
    } else if (k == "namespace_use_declaration") {
      use_declaration(c, lv.walked, st);
    } else {
      // A statement the walk does not enter (try, a loop, switch, an expression): what it
      // declares makes no node.
      count_unread(c, UnreadForm::InStatements, UnreadForm::InStatements, st);
    }
  }
}

}  // namespace

// The switch is read from the environment on the first call and kept for the life of the process,
// so changing the variable later has no effect.
bool qname_debug_enabled() {
  static const bool on = env_switch_on("VESK_QNAME_DEBUG");
  return on;
}

bool debug_enabled() {
  static const bool on = env_switch_on("VESK_PHP_DEBUG");
  return on;
}

// Each entry pairs a class node with an index into `st.scopes`; an index past the end is skipped.
void detect_models(const std::vector<std::pair<TSNode, size_t>>& classes, PhpParseState& st) {
  for (const auto& [cls, scope] : classes) {
    if (scope >= st.scopes.size()) continue;
    if (!is_model_class(cls, st.scopes[scope], st.src)) continue;
    // Models are recorded twice: by node id, which identifies the class within this tree, and by
    // lower-cased name in its scope, because PHP class names ignore case. A class without a name
    // gets only the first.
    st.model_classes.insert(cls.id);
    if (TSNode name = field(cls, "name"); present(name))
      st.scopes[scope].models.insert(ascii_lower(text(name, st.src)));
  }
}

// Runs the passes over one shared state, in an order that matters: scopes and models first, then
// the module node, the declaration walk, and finally the reports and route scan. A failed parse
// returns its error before any state is built. `tree` must outlive every pass, since the nodes
// point into it.
ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch) {
  auto tree = parse_in_scratch(scratch, tree_sitter_php(), source);
  if (!tree) return std::unexpected(tree.error());
  TSNode root = ts_tree_root_node(tree->get());

  PhpParseState st;
  st.src = source;
  st.path = path;
  st.module = module_qname;
  st.repo = repo;
  st.text = source_buffer(source, scratch);
  // Seeds index 0, so a scope exists before the first pass runs.
  st.scopes.push_back(NamespaceScope{});

  // The inner call finishes first, so `detect_models` sees the scopes that the returned indexes
  // refer to.
  detect_models(scope_pass(root, st), st);
  own_types_pass(root, st);
  // Must precede the walk and the route scan: the walk uses this id as the root parent and to
  // recognise file-level namespaces, and route handler references carry it.
  st.module_id = add_module_node(st.out, repo, root, source, st.text, path, module_qname);
  const std::string_view dir = module_directory(module_qname);
  walk_declarations(root, module_qname, dir, st);

  // The counters are final only once the walk is over, so the summary lines come after it.
  if (st.types_scoped != 0 && qname_debug_enabled())
    report_line(st.out, fmt::format("[qname] php: {} top-level types scoped to {} (file stem "
                                    "dropped) file={}",
                                    st.types_scoped, dir, path));
  if (st.braced_uses != 0 && debug_enabled())
    report_line(st.out, fmt::format("[php-use] {} braced-namespace uses bound to the file module "
                                    "{} file={}",
                                    st.braced_uses, module_qname, path));
  if (st.shadowed_uses != 0 && debug_enabled())
    report_line(st.out, fmt::format("[php-use] {} use clauses shadowed by the file's own type "
                                    "name skipped file={}",
                                    st.shadowed_uses, path));
  report_unread_declarations(st);
  // Adds its routes to the same output and returns no status, so a route it cannot read does not
  // fail the parse.
  laravel_route_scan(root, st);
  if (!st.endpoint_ids.empty())
    report_line(st.out, fmt::format("[php-http-client] {} endpoints in {}", st.endpoint_ids.size(),
                                    path));
  if (st.models + st.queries != 0)
    report_line(st.out, fmt::format("[orm-eloquent] models={} table_cells={} queries={} in {}",
                                    st.models, st.table_cells, st.queries, path));
  // `st.out` is a member, not a local variable, so without the explicit move the whole output
  // would be copied.
  return std::move(st.out);
}

}  // namespace vesk::parsers::code::php
