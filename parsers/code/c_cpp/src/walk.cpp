// The file-level declaration walk: namespaces, linkage blocks, live preprocessor branches,
// includes, prototypes, using declarations, types with their members, templates and function
// definitions. One explicit stack replaces the recursion a nested input would need; deferred
// steps are pushed beneath the children they follow, so the order is that of a depth-first
// walk.
#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <fmt/format.h>

#include "c_cpp.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/parsers/code/decl_cells.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/one_branch.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::c_cpp {
namespace {

using graph::NodeKind;

enum class WalkOp : uint8_t {
  Declaration,  // walk_declaration of `node`
  Member,       // walk_member of `node` in class `klass`
  Prototypes,   // the prototype facts of the declaration `node`
  FieldTypes,   // the member types of the field declaration `node`
  PopTemplate,  // template parameters back to depth `mark`
  // The namespace scope `scope` opens, from text body `mark`: its PACKAGE node, made from
  // `node` unless the segment that opened it made it already.
  OpenNamespace,
};

struct WalkItem {
  WalkOp op;
  TSNode node;
  uint32_t scope;  // index into the scope list
  int32_t klass;   // index into the class list; -1 outside a class
  size_t mark;
};

struct DeclWalk {
  CppParseState& st;
  std::vector<CppScope> scopes;
  std::vector<ClassContext> classes;
  std::vector<WalkItem> stack;
  std::vector<TSNode> kids;  // scratch for pushing children in reverse
  // Per scope, the scope around it (a namespace or linkage body's or an error region's
  // opener; the root's is itself), so a segment read again can leave bodies the text closes.
  std::vector<uint32_t> outer;
  std::vector<std::pair<size_t, SegmentPlace>> places;  // scratch for push_list
  std::vector<uint32_t> kid_scopes;                     // scratch for push_list
  // Test bodies met by the walk, with their scopes, walked once the rest of the file is.
  std::vector<std::pair<TSNode, uint32_t>> deferred_tests;
  bool walking_tests = false;
  std::unordered_set<NodeId> test_ids;  // the nodes tests made
  // Per qname a test took, how many tests of the file took it: a title given twice
  // (`TEST_CASE("issue19")` again further down) is another test with its own body.
  std::unordered_map<std::string, uint32_t> test_titles;

  // Pushes `op` for every named child of `n` (those `keep` accepts) so they pop in order.
  template <class Keep>
  void push_children(TSNode n, WalkOp op, uint32_t scope, int32_t klass, Keep keep) {
    const size_t base = kids.size();
    const uint32_t count = ts_node_named_child_count(n);
    if (count == 0) return;
    each_named_child(st.cursor, n, [&](TSNode c) {
      if (keep(c)) kids.push_back(c);
    });
    for (size_t i = kids.size(); i > base; --i) stack.push_back({op, kids[i - 1], scope, klass, 0});
    kids.resize(base);
  }
  void push_children(TSNode n, WalkOp op, uint32_t scope, int32_t klass) {
    push_children(n, op, scope, klass, [](TSNode) { return true; });
  }
  // The children of a declaration list, read again where an error swallowed declarations;
  // each segment read again is walked in the scope the text's braces place it in.
  void push_list(TSNode n, uint32_t scope) {
    const size_t base = kids.size();
    places.clear();
    list_children(n, st, kids, places);
    if (places.empty()) {
      for (size_t i = kids.size(); i > base; --i)
        stack.push_back({WalkOp::Declaration, kids[i - 1], scope, -1, 0});
      kids.resize(base);
      return;
    }
    kid_scopes.assign(kids.size() - base, scope);
    std::vector<WalkItem> opens;  // per place, the namespaces it opens, pushed with its first child
    std::vector<std::pair<size_t, size_t>> open_at;  // (child, end of its items in `opens`)
    for (size_t p = 0; p < places.size(); ++p) {
      const size_t first = places[p].first - base;
      const size_t last = p + 1 < places.size() ? places[p + 1].first - base : kid_scopes.size();
      if (first >= last) continue;
      const uint32_t at = place_scope(scope, places[p].second, kids[base + first], opens);
      for (size_t i = first; i < last; ++i) kid_scopes[i] = at;
      open_at.emplace_back(first, opens.size());
    }
    size_t next_open = open_at.size();
    for (size_t i = kids.size(); i > base; --i) {
      const size_t at = i - 1 - base;
      stack.push_back({WalkOp::Declaration, kids[i - 1], kid_scopes[at], -1, 0});
      if (next_open > 0 && open_at[next_open - 1].first == at) {
        const size_t end = open_at[next_open - 1].second;
        const size_t begin = next_open > 1 ? open_at[next_open - 2].second : 0;
        for (size_t o = end; o > begin; --o) stack.push_back(opens[o - 1]);
        --next_open;
      }
    }
    kids.resize(base);
  }
  uint32_t add_scope(CppScope s, uint32_t around) {
    scopes.push_back(std::move(s));
    outer.push_back(around);
    return static_cast<uint32_t>(scopes.size() - 1);
  }
  uint32_t place_scope(uint32_t scope, const SegmentPlace& place, TSNode first, std::vector<WalkItem>& opens);
  void open_namespace(const WalkItem& it);

  void run();
  void drain();
  void declaration(const WalkItem& it);
  void member(const WalkItem& it);
  void prototypes(TSNode decl, uint32_t scope);
  void field_types(TSNode field, int32_t klass);
  void type_aliases(TSNode node, NodeId holder);
  void declare_enum(TSNode node, uint32_t scope, int32_t klass);
  void declare_class(TSNode node, uint32_t scope, int32_t klass);
  void record_bases(TSNode node, NodeId id);
  void walk_template(TSNode node, uint32_t scope, int32_t klass);
  void function_definition(TSNode node, uint32_t scope_idx);
  void inline_method(TSNode node, uint32_t scope, int32_t klass);
  void include(TSNode node);
  void error_region(TSNode node, uint32_t scope);
  void count_type(const CppScope& scope, bool in_class, bool is_union);
};

bool is_preproc_block(std::string_view k) {
  return k == "preproc_if" || k == "preproc_ifdef" || k == "preproc_else" ||
         k == "preproc_elif" || k == "preproc_elifdef";
}

bool is_inline_namespace(TSNode node) {
  const TSNode first = ts_node_child(node, 0);
  return !ts_node_is_null(first) && !ts_node_is_named(first) && std::string_view(ts_node_type(first)) == "inline";
}

bool is_class_like(std::string_view k) {
  return k == "class_specifier" || k == "union_specifier" || k == "struct_specifier";
}

// The branch of a preprocessor conditional whose named children are walked: `#if 0` gives its
// alternative (or nothing); every other conditional is walked itself, both branches included.
TSNode live_preproc_branch(TSNode node, const CppParseState& st) {
  if (is_kind(node, "preproc_if") && trim_ws(cc_text(cc_field(node, st.f.condition), st)) == "0")
    return cc_field(node, st.f.alternative);
  return node;
}

bool is_extern_c(TSNode value, const CppParseState& st) {
  std::string_view t = cc_text(value, st);
  while (!t.empty() && t.front() == '"') t.remove_prefix(1);
  while (!t.empty() && t.back() == '"') t.remove_suffix(1);
  return t == "C";
}

// A definition whose declarator chain ends in a bare name without any function declarator is
// no function: the grammar reads `class EXPORT_MACRO Name : Base {...}` that way.
bool names_no_function(TSNode declarator, const CppParseState& st) {
  for (TSNode d = declarator; !ts_node_is_null(d);) {
    std::string_view k = kind(d);
    if (k == "function_declarator") return false;
    if (k == "identifier" || k == "field_identifier") return true;
    TSNode next = cc_field(d, st.f.declarator);
    d = ts_node_is_null(next) && k == "reference_declarator" ? cc_first_named(d) : next;
  }
  return false;
}

uint32_t clamp_row(TSNode n) { return ts_node_start_point(n).row; }

// Defined below: whether a typeless definition is a macro's block of declarations.
bool opens_declaration_block(TSNode node, CppParseState& st);

void DeclWalk::run() {
  drain();
  walking_tests = true;
  for (const auto& [node, scope] : deferred_tests) function_definition(node, scope);
}

void DeclWalk::drain() {
  while (!stack.empty()) {
    WalkItem it = stack.back();
    stack.pop_back();
    if ((it.op == WalkOp::Declaration || it.op == WalkOp::Member) && st.clipped(it.node)) continue;
    switch (it.op) {
      case WalkOp::Declaration: declaration(it); break;
      case WalkOp::Member: member(it); break;
      case WalkOp::Prototypes: prototypes(it.node, it.scope); break;
      case WalkOp::FieldTypes: field_types(it.node, it.klass); break;
      case WalkOp::PopTemplate: st.template_params.resize(it.mark); break;
      case WalkOp::OpenNamespace: open_namespace(it); break;
    }
  }
}

void DeclWalk::declaration(const WalkItem& it) {
  TSNode node = it.node;
  std::string_view k = kind(node);
  if (k == "declaration") {
    // The types a declaration defines come first, then its prototypes.
    stack.push_back({WalkOp::Prototypes, node, it.scope, -1, 0});
    push_children(node, WalkOp::Declaration, it.scope, -1,
                  [](TSNode c) { return is_class_like(kind(c)); });
  } else if (k == "type_definition") {
    // typedef struct node {...} node_t; defines struct node as a declaration would.
    TSNode t = cc_field(node, st.f.type);
    if (is_class_like(kind(t))) declare_class(t, it.scope, -1);
    type_aliases(node, scopes[it.scope].parent);
  } else if (k == "alias_declaration") {
    type_aliases(node, scopes[it.scope].parent);
  } else if (k == "function_definition" && opens_declaration_block(node, st)) {
    // Its declarations are the enclosing namespace's, as an inline namespace's would be: the
    // name the macro gives (if any) is not known.
    if (scopes[it.scope].depth >= kMaxScopeNesting) {
      ++st.deep_scopes;
      return;
    }
    // Its head line is read; what the grammar could not read inside it is named item by item.
    st.declared_rows.emplace_back(ts_node_start_point(node).row, ts_node_start_point(node).row);
    CppScope inner = scopes[it.scope];
    ++inner.depth;
    push_list(cc_field(node, st.f.body), add_scope(std::move(inner), it.scope));
  } else if (k == "function_definition") {
    // A type its return type defines is declared too (`struct S {...} f() {...}`), also where
    // a syntax error made the grammar read a class up to a member as that member's type.
    TSNode t = cc_field(node, st.f.type);
    if (is_kind(t, "placeholder_type_specifier")) t = cc_first_named(t);
    if (is_class_like(kind(t))) declare_class(t, it.scope, -1);
    function_definition(node, it.scope);
  } else if (k == "enum_specifier") {
    declare_enum(node, it.scope, -1);
  } else if (is_class_like(k)) {
    declare_class(node, it.scope, -1);
  } else if (k == "template_declaration") {
    walk_template(node, it.scope, -1);
  } else if (k == "namespace_definition") {
    TSNode name = cc_field(node, st.f.name);
    TSNode body = cc_field(node, st.f.body);
    if (scopes[it.scope].depth >= kMaxScopeNesting) {
      ++st.deep_scopes;
      return;
    }
    if (!ts_node_is_null(name) && is_inline_namespace(node)) {
      // `inline namespace v12 {`: its members are the enclosing namespace's, as callers name
      // them (`fmt::format`), so it opens no scope of its own.
      if (ts_node_is_null(body)) return;
      CppScope inner = scopes[it.scope];
      ++inner.depth;
      push_list(body, add_scope(std::move(inner), it.scope));
    } else if (!ts_node_is_null(name)) {
      std::string_view n = cc_text(name, st);
      const CppScope& scope = scopes[it.scope];
      std::string qname = join_path(scope.file_prefix, n);
      auto [id, fresh] = add_cpp_node(st, NodeKind::PACKAGE, n, qname, scope.parent, node,
                                      graph::EdgeCategory::CONTAINS);
      (void)fresh;
      if (ts_node_is_null(body)) return;
      CppScope inner{std::move(qname), join_path(scope.ns, n), id, scope.in_anon_ns,
                     scope.in_extern_c, scope.depth + 1};
      push_list(body, add_scope(std::move(inner), it.scope));
    } else if (!ts_node_is_null(body)) {
      CppScope inner = scopes[it.scope];
      inner.in_anon_ns = true;
      ++inner.depth;
      push_list(body, add_scope(std::move(inner), it.scope));
    }
  } else if (k == "linkage_specification") {
    TSNode body = cc_field(node, st.f.body);
    if (ts_node_is_null(body)) return;
    TSNode value = cc_field(node, st.f.value);
    const bool extern_c = !ts_node_is_null(value) && is_extern_c(value, st);
    if (is_kind(body, "declaration_list")) {
      // A body of its own, so a segment read again inside it can leave it as its brace does.
      CppScope inner = scopes[it.scope];
      inner.in_extern_c = inner.in_extern_c || extern_c;
      push_list(body, add_scope(std::move(inner), it.scope));
    } else {
      uint32_t scope = it.scope;
      if (!scopes[scope].in_extern_c && extern_c) {
        CppScope inner = scopes[scope];
        inner.in_extern_c = true;
        scope = add_scope(std::move(inner), it.scope);
      }
      stack.push_back({WalkOp::Declaration, body, scope, -1, 0});
    }
  } else if (k == "preproc_include") {
    include(node);
  } else if (k == "using_declaration") {
    record_using(node, scopes[it.scope].ns, st);
  } else if (k == "namespace_alias_definition") {
    record_namespace_alias(node, scopes[it.scope].ns, st);
  } else if (is_preproc_block(k)) {
    TSNode b = live_preproc_branch(node, st);
    if (!ts_node_is_null(b)) push_list(b, it.scope);
  } else if (ts_node_is_error(node)) {
    error_region(node, it.scope);
  }
}

// A region the grammar could not close (an unterminated #ifdef, a macro it misreads, a stray
// brace) still holds the declarations it built: they belong to the scope around it, in the
// namespaces the text's braces (and the macros that open and close namespaces) place them in
// against the region's start: a `namespace name {` left loose inside it opens that namespace
// for what follows, and a `}` the grammar buried in a piece it misread still closes it.
void DeclWalk::error_region(TSNode node, uint32_t scope) {
  std::vector<WalkItem> items, opens;
  const uint32_t ref = ts_node_start_byte(node);
  SegmentPlace placed;
  uint32_t at = scope;
  std::vector<TSNode> named;
  each_named_child(st.cursor, node, [&](TSNode c) { named.push_back(c); });
  for (TSNode c : named) {
    SegmentPlace here = text_place(st, ref, ts_node_start_byte(c));
    if (here != placed) {
      placed = std::move(here);
      opens.clear();
      at = place_scope(scope, placed, c, opens);
      items.insert(items.end(), opens.begin(), opens.end());
    }
    items.push_back({WalkOp::Declaration, c, at, -1, 0});
  }
  for (size_t i = items.size(); i > 0; --i) stack.push_back(items[i - 1]);
}

// The scope of a segment at `place` against the list's `scope`: up through the bodies it
// lies outside of, then into those it lies inside of; each namespace entered gets an
// OpenNamespace item in `opens`, walked before the segment's first child `first`.
uint32_t DeclWalk::place_scope(uint32_t scope, const SegmentPlace& place, TSNode first,
                               std::vector<WalkItem>& opens) {
  uint32_t at = scope;
  for (uint32_t i = 0; i < place.leave && outer[at] != at; ++i) at = outer[at];
  for (uint32_t b : place.enter) {
    if (b >= st.text_bodies.size() || scopes[at].depth >= kMaxScopeNesting) break;
    const TextBody& body = st.text_bodies[b];
    CppScope inner = scopes[at];
    ++inner.depth;
    if (body.kind == TextBody::Kind::Anonymous) {
      inner.in_anon_ns = true;
    } else if (body.kind == TextBody::Kind::Linkage) {
      inner.in_extern_c = inner.in_extern_c || body.extern_c;
    } else if (body.is_inline) {
      // Its members are the enclosing namespace's, as lookups and callers name them.
      at = add_scope(std::move(inner), at);
      continue;
    } else {
      inner.file_prefix = join_path(inner.file_prefix, body.name);
      inner.ns = join_path(inner.ns, body.name);
      inner.parent = graph::node_id(st.repo, NodeKind::PACKAGE, inner.file_prefix);
    }
    at = add_scope(std::move(inner), at);
    if (body.kind == TextBody::Kind::Namespace) opens.push_back({WalkOp::OpenNamespace, first, at, -1, b});
  }
  return at;
}

void DeclWalk::open_namespace(const WalkItem& it) {
  const CppScope& scope = scopes[it.scope];
  if (st.node_index.contains(scope.parent)) return;
  const std::string name = st.text_bodies[it.mark].name;
  const std::string qname = scope.file_prefix;
  add_cpp_node(st, NodeKind::PACKAGE, name, qname, scopes[outer[it.scope]].parent, it.node,
               graph::EdgeCategory::CONTAINS);
}

void DeclWalk::include(TSNode node) {
  TSNode p = cc_field(node, st.f.path);
  if (ts_node_is_null(p)) return;
  std::string_view t = cc_text(p, st);
  std::string path;
  if (!t.empty() && t.front() == '"') {
    while (!t.empty() && t.front() == '"') t.remove_prefix(1);
    while (!t.empty() && t.back() == '"') t.remove_suffix(1);
    path = std::string(t);
  } else if (is_kind(p, "system_lib_string") && t.size() >= 2 && t.front() == '<' &&
             t.back() == '>') {
    // Angle includes keep their brackets: the resolver looks them up only through the
    // search roots, never beside the includer.
    std::string_view inner = trim_ws(t.substr(1, t.size() - 2));
    if (inner.empty()) return;
    path = fmt::format("<{}>", inner);
  } else {
    return;
  }
  st.out.imports.push_back(graph::ImportStmt{st.module_path, graph::ImportModule{std::move(path), std::nullopt},
                                             clamp_row(node)});
}

void DeclWalk::prototypes(TSNode decl, uint32_t scope_idx) {
  const CppScope& scope = scopes[scope_idx];
  const bool is_local = scope.in_anon_ns || has_static_storage(decl, st);
  TSTreeCursor cur = ts_tree_cursor_new(decl);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      if (ts_tree_cursor_current_field_id(&cur) != st.f.declarator) continue;
      TSNode d = function_declarator_below(ts_tree_cursor_current_node(&cur), st);
      if (ts_node_is_null(d)) continue;
      TSNode id = cc_field(d, st.f.declarator);
      std::string_view ik = kind(id);
      if (ik != "identifier" && ik != "operator_name" && ik != "field_identifier" &&
          ik != "template_function")
        continue;
      std::string name = strip_template_args(cc_text(id, st));
      if (name.empty() || name.find("::") != std::string::npos) continue;
      graph::NavFact fact = is_local ? graph::NavFact{graph::FactInternalFn{name}}
                                     : graph::NavFact{graph::FactDeclaresFn{scope.ns, name}};
      st.declared_rows.emplace_back(ts_node_start_point(decl).row, ts_node_end_point(decl).row);
      if (add_module_fact(st, std::move(fact))) {
        if (scope.in_anon_ns) ++st.counters.anon_ns;
        if (scope.in_extern_c) ++st.counters.extern_c;
        ++st.counters.prototypes;
      }
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  ts_tree_cursor_delete(&cur);
}

void DeclWalk::count_type(const CppScope& scope, bool in_class, bool is_union) {
  QnameCounters& c = st.counters;
  if (in_class) {
    ++c.nested;
  } else {
    if (st.is_header)
      ++(scope.ns.empty() ? c.dir_scoped : c.ns_scoped);
    else
      ++c.file_local;
    if (scope.in_anon_ns) ++c.anon_ns;
    if (scope.in_extern_c) ++c.extern_c;
  }
  if (is_union) ++c.unions;
}

void DeclWalk::declare_enum(TSNode node, uint32_t scope_idx, int32_t klass) {
  TSNode body = cc_field(node, st.f.body);
  TSNode name_node = cc_field(node, st.f.name);
  if (ts_node_is_null(body) || ts_node_is_null(name_node)) return;
  std::string name = declared_type_name(name_node, st);
  if (name.empty()) return;
  const CppScope& scope = scopes[scope_idx];
  std::string qname = klass >= 0 ? join_path(classes[klass].qname, name)
                                 : scoped_type_qname(st, scope, name);
  NodeId parent = klass >= 0 ? classes[klass].id : scope.parent;
  auto [id, fresh] = add_cpp_node(st, NodeKind::ENUM, name, qname, parent, node,
                                  graph::EdgeCategory::DEFINES);
  (void)id;
  if (fresh) count_type(scope, klass >= 0, false);
}

void DeclWalk::declare_class(TSNode node, uint32_t scope_idx, int32_t klass) {
  TSNode body = cc_field(node, st.f.body);
  TSNode name_node = cc_field(node, st.f.name);
  if (ts_node_is_null(body) || ts_node_is_null(name_node)) return;
  std::string name = declared_type_name(name_node, st);
  if (name.empty()) return;
  const std::string_view k = kind(node);
  const NodeKind node_kind = k == "class_specifier" ? NodeKind::CLASS : NodeKind::STRUCT;
  const CppScope& scope = scopes[scope_idx];
  std::string qname, local_path;
  NodeId parent;
  if (klass >= 0) {
    const ClassContext& outer = classes[klass];
    qname = join_path(outer.qname, name);
    local_path = join_path(outer.local_path, name);
    parent = outer.id;
  } else {
    qname = scoped_type_qname(st, scope, name);
    local_path = join_path(scope.ns, name);
    parent = scope.parent;
  }
  auto [id, fresh] = add_cpp_node(st, node_kind, name, qname, parent, node,
                                  graph::EdgeCategory::DEFINES);
  if (fresh) count_type(scope, klass >= 0, k == "union_specifier");
  // A class defined once per conditional branch is one node; the bases of each definition
  // are its own (`class Mutex {` for one platform, `class Mutex : public MutexBase {` for
  // another).
  record_bases(node, id);
  st.class_paths.try_emplace(local_path, id, qname);
  classes.push_back(ClassContext{std::move(qname), std::move(local_path), id});
  push_children(body, WalkOp::Member, scope_idx, static_cast<int32_t>(classes.size() - 1));
}

// Every base a class names (`: public a::B, virtual C<T>`), as written without its template
// arguments, for the graph's scope lookup to bind: a base named `ns::B` is the attribute
// (ns, B), one named `::B` (``, B). A template parameter of the class is no type to look up.
void DeclWalk::record_bases(TSNode node, NodeId id) {
  TSNode clause{};
  each_named_child(st.list_cursor, node, [&](TSNode c) {
    if (is_kind(c, "base_class_clause")) clause = c;
  });
  if (ts_node_is_null(clause)) return;
  each_named_child(st.list_cursor, clause, [&](TSNode b) {
    const std::string_view bk = kind(b);
    if (bk != "type_identifier" && bk != "qualified_identifier" && bk != "template_type") return;
    std::string path = strip_template_args(cc_text(b, st));
    path.erase(std::remove_if(path.begin(), path.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }),
               path.end());
    if (path.empty() || !st.recorded_bases.emplace(id, path).second) return;
    const size_t sep = path.rfind("::");
    graph::CallQualifier q;
    if (sep == std::string::npos) {
      if (std::find(st.template_params.begin(), st.template_params.end(), path) != st.template_params.end())
        return;
      q = graph::QBare{path};
    } else {
      if (sep + 2 == path.size()) return;
      q = graph::QAttribute{path.substr(0, sep), path.substr(sep + 2)};
    }
    st.out.unresolved.push_back(
        graph::UnresolvedRef{id, st.module_id, std::move(q), graph::EdgeCategory::INHERITS_FROM, clamp_row(b)});
  });
}

void DeclWalk::member(const WalkItem& it) {
  TSNode node = it.node;
  std::string_view k = kind(node);
  if (k == "enum_specifier") {
    declare_enum(node, it.scope, it.klass);
  } else if (is_class_like(k)) {
    declare_class(node, it.scope, it.klass);
  } else if (k == "field_declaration") {
    TSNode type = cc_field(node, st.f.type);
    if (ts_node_is_null(type)) return;
    // The field's own types after the types it defines (struct Inner {...} member;).
    stack.push_back({WalkOp::FieldTypes, node, it.scope, it.klass, 0});
    std::string_view tk = kind(type);
    if (tk == "enum_specifier")
      declare_enum(type, it.scope, it.klass);
    else if (is_class_like(tk))
      declare_class(type, it.scope, it.klass);
  } else if (k == "type_definition" || k == "alias_declaration") {
    TSNode t = cc_field(node, st.f.type);
    if (is_class_like(kind(t))) declare_class(t, it.scope, it.klass);
    type_aliases(node, classes[it.klass].id);
  } else if (k == "function_definition") {
    inline_method(node, it.scope, it.klass);
  } else if (k == "template_declaration") {
    walk_template(node, it.scope, it.klass);
  } else if (k == "friend_declaration") {
    // A friend defined in the class body (`friend bool operator==(const It&, const It&) {…}`)
    // is a function of the namespace around the class, with its calls.
    TSNode body{};
    each_named_child(st.list_cursor, node, [&](TSNode c) {
      if (is_kind(c, "function_definition")) body = c;
    });
    if (!ts_node_is_null(body)) function_definition(body, it.scope);
  } else if (is_preproc_block(k)) {
    TSNode b = live_preproc_branch(node, st);
    if (!ts_node_is_null(b)) push_children(b, WalkOp::Member, it.scope, it.klass);
  } else if (ts_node_is_error(node)) {
    push_children(node, WalkOp::Member, it.scope, it.klass);
  }
}

void DeclWalk::field_types(TSNode field, int32_t klass) {
  std::optional<std::string> t = type_text(cc_field(field, st.f.type), st);
  // A pointer to a function (`int (*helper)(int);`) is a field too, whatever it returns.
  if (!t) t = std::string();
  const NodeId owner = classes[klass].id;
  TSTreeCursor cur = ts_tree_cursor_new(field);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      if (ts_tree_cursor_current_field_id(&cur) != st.f.declarator) continue;
      const TSNode d = ts_tree_cursor_current_node(&cur);
      auto n = t->empty() ? function_pointer_name(d, st) : declarator_identifier(d, st);
      if (!n || n->empty()) continue;
      // The first type written for a member name stays.
      auto members = st.out.nav.member_types.find(owner);
      if (members == st.out.nav.member_types.end() || !members->second.contains(std::string(*n)))
        graph::add_member_type(st.out.nav, owner, *n, *t);
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  ts_tree_cursor_delete(&cur);
}

// The names a `typedef` or `using X = …;` gives, each with the type it names on the node of
// the scope holding it, so a path through the name (`Plain::Iterator`) is followed to that
// type, or to none: an alias of a built-in or a standard type is no class of the repository.
void DeclWalk::type_aliases(TSNode node, NodeId holder) {
  const bool alias = is_kind(node, "alias_declaration");
  TSNode type = cc_field(node, st.f.type);
  if (alias && is_kind(type, "type_descriptor")) type = cc_field(type, st.f.type);
  if (ts_node_is_null(type)) return;
  const std::string target = type_text(type, st).value_or(std::string());
  auto add = [&](std::string_view name) {
    if (!name.empty()) graph::add_nav_fact(st.out.nav, holder, graph::FactTypeAlias{std::string(name), target});
  };
  if (alias) {
    TSNode name = cc_field(node, st.f.name);
    if (!ts_node_is_null(name)) add(cc_text(name, st));
    return;
  }
  TSTreeCursor cur = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      if (ts_tree_cursor_current_field_id(&cur) != st.f.declarator) continue;
      // The name a typedef's declarator gives (`Bucket`, `*NodePtr`); a function type none.
      TSNode d = ts_tree_cursor_current_node(&cur);
      for (int steps = 0; steps < 8 && !ts_node_is_null(d); ++steps) {
        const std::string_view dk = kind(d);
        if (dk == "type_identifier" || dk == "primitive_type") {
          add(cc_text(d, st));
          break;
        }
        if (dk != "pointer_type_declarator" && dk != "reference_type_declarator" &&
            dk != "array_type_declarator" && dk != "attributed_type_declarator")
          break;
        TSNode next = cc_field(d, st.f.declarator);
        d = ts_node_is_null(next) ? cc_first_named(d) : next;
      }
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  ts_tree_cursor_delete(&cur);
}

void DeclWalk::inline_method(TSNode node, uint32_t scope_idx, int32_t klass) {
  TSNode d = cc_field(node, st.f.declarator);
  if (ts_node_is_null(d) || names_no_function(d, st)) return;
  std::string name = definition_name(node, d, st);
  if (name.empty()) return;
  const ClassContext& c = classes[klass];
  std::string qname = join_path(c.qname, name);
  auto [id, fresh] = add_cpp_node(st, NodeKind::METHOD, name, qname, c.id, node,
                                  graph::EdgeCategory::DEFINES);
  (void)fresh;
  walk_function_body(node, id, scopes[scope_idx].ns, st);
}

void DeclWalk::walk_template(TSNode node, uint32_t scope_idx, int32_t klass) {
  const size_t mark = st.template_params.size();
  TSNode params = cc_field(node, st.f.parameters);
  if (!ts_node_is_null(params)) {
    const uint32_t n = ts_node_named_child_count(params);
    for (uint32_t i = 0; i < n; ++i) {
      TSNode p = ts_node_named_child(params, i);
      std::string_view pk = kind(p);
      if (pk != "type_parameter_declaration" && pk != "optional_type_parameter_declaration" &&
          pk != "variadic_type_parameter_declaration" &&
          pk != "template_template_parameter_declaration")
        continue;
      TSNode name = cc_field(p, st.f.name);
      if (ts_node_is_null(name)) {
        if (auto ti = child_of_kind(p, "type_identifier")) name = *ti;
      }
      if (!ts_node_is_null(name)) st.template_params.emplace_back(cc_text(name, st));
    }
  }
  ++st.counters.templates;
  stack.push_back({WalkOp::PopTemplate, node, scope_idx, klass, mark});
  if (klass >= 0) {
    push_children(node, WalkOp::Member, scope_idx, klass,
                  [](TSNode c) { return !is_kind(c, "template_parameter_list"); });
  } else {
    push_children(node, WalkOp::Declaration, scope_idx, -1, [](TSNode c) {
      std::string_view ck = kind(c);
      return ck == "declaration" || is_class_like(ck) || ck == "function_definition" ||
             ck == "template_declaration";
    });
  }
}

// A test body a test macro opens (`TEST(Suite, Name) { ... }`, `TEST_CASE("adds") { ... }`,
// read as a definition with no type): its name, so each test of a file is its own node, and
// the fixture whose member the body is (a class derived from it holds the body), if any.
struct TestMacro {
  std::string name, fixture;
  std::string spelled;  // the macro with its title (`TEST_CASE("to_hex")`): a name no code declares
};

bool plain_name(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) {
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

// The title of the first string literal in `t`, escapes kept, joined with the literals
// adjacent to it (`"Parse a value with "` / `"invalid default"`, as a formatter splits a long
// title): one literal alone would merge two titles that begin alike. Only blanks and comments
// may stand between them; none without a literal.
std::optional<std::string> title_literal(std::string_view t) {
  size_t open = t.find('"');
  if (open == std::string_view::npos) return std::nullopt;
  std::string out;
  for (bool first = true;; first = false) {
    size_t close = std::string_view::npos;
    for (size_t k = open + 1; k < t.size() && t[k] != '\n'; ++k) {
      if (t[k] == '\\') {
        ++k;
        continue;
      }
      if (t[k] == '"') {
        close = k;
        break;
      }
    }
    if (close == std::string_view::npos) {
      if (first) return std::nullopt;
      break;
    }
    out.append(t.substr(open + 1, close - open - 1));
    size_t next = close + 1;
    while (next < t.size()) {
      const char c = t[next];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
        ++next;
      } else if (c == '/' && next + 1 < t.size() && (t[next + 1] == '/' || t[next + 1] == '*')) {
        next = std::max(next + 1, literal_end(t, next, ConditionalSyntax::C));
      } else {
        break;
      }
    }
    if (next >= t.size() || t[next] != '"') break;
    open = next;
  }
  return out;
}

std::optional<TestMacro> test_macro(TSNode node, TSNode d, std::string_view name, const CppParseState& st) {
  // gtest's: suite (or fixture) and name, "Suite.Name".
  static constexpr std::string_view kNamed[] = {"TEST", "TEST_F", "TEST_P", "TYPED_TEST", "TYPED_TEST_P"};
  // Catch2's and doctest's, named by a literal; the fixture forms name their fixture first.
  static constexpr std::string_view kLiteral[] = {
      "TEST_CASE",          "SCENARIO",         "TEMPLATE_TEST_CASE",        "TEMPLATE_TEST_CASE_SIG",
      "TEMPLATE_PRODUCT_TEST_CASE", "TEMPLATE_LIST_TEST_CASE", "TEST_CASE_TEMPLATE", "TEST_CASE_TEMPLATE_DEFINE"};
  static constexpr std::string_view kFixture[] = {"TEST_CASE_METHOD",          "SCENARIO_METHOD",
                                                  "TEST_CASE_FIXTURE",         "TEMPLATE_TEST_CASE_METHOD",
                                                  "TEMPLATE_LIST_TEST_CASE_METHOD", "TEMPLATE_PRODUCT_TEST_CASE_METHOD"};
  // Boost.Test's: the test's name, then (for the fixture form) its fixture.
  static constexpr std::string_view kBoost[] = {"BOOST_AUTO_TEST_CASE", "BOOST_FIXTURE_TEST_CASE"};
  auto in = [&](const auto& list) { return std::find(std::begin(list), std::end(list), name) != std::end(list); };
  const bool named = in(kNamed), fixture = in(kFixture), boost = in(kBoost);
  if (!named && !fixture && !boost && !in(kLiteral)) return std::nullopt;
  if (!ts_node_is_null(cc_field(node, st.f.type))) return std::nullopt;
  TSNode params = cc_field(d, st.f.parameters);
  if (ts_node_is_null(params)) return std::nullopt;
  const uint32_t count = ts_node_named_child_count(params);
  if (boost) {
    if (count != (name == kBoost[0] ? 1u : 2u)) return std::nullopt;
    std::string_view test = trim_ws(cc_text(ts_node_named_child(params, 0), st));
    std::string_view with = count == 2 ? trim_ws(cc_text(ts_node_named_child(params, 1), st)) : std::string_view();
    if (!plain_name(test) || (count == 2 && !plain_name(with))) return std::nullopt;
    return TestMacro{std::string(test), std::string(with), fmt::format("{}({})", name, test)};
  }
  if (named) {
    if (count != 2) return std::nullopt;
    std::string parts[2];
    for (uint32_t i = 0; i < 2; ++i) {
      std::string_view t = trim_ws(cc_text(ts_node_named_child(params, i), st));
      if (!plain_name(t)) return std::nullopt;
      parts[i] = std::string(t);
    }
    const bool on_fixture = name != "TEST";
    return TestMacro{parts[0] + "." + parts[1], on_fixture ? parts[0] : std::string(),
                     fmt::format("{}({}, {})", name, parts[0], parts[1])};
  }
  // The list as written: the grammar read it blanked, the literal naming the test kept.
  auto literal = title_literal(cc_text(params, st));
  if (!literal || literal->empty()) return std::nullopt;
  TestMacro out;
  // A qname's parts are cut at "::": a name holding it keeps one part.
  std::string title;
  for (size_t k = 0; k < literal->size(); ++k) {
    if (literal->substr(k, 2) == "::") {
      title += '.';
      ++k;
      continue;
    }
    title += (*literal)[k];
  }
  out.name = name.starts_with("SCENARIO") ? "Scenario: " + title : title;
  out.spelled = fmt::format("{}(\"{}\")", name, title);
  if (fixture) {
    if (count < 1) return std::nullopt;
    std::string t(trim_ws(cc_text(ts_node_named_child(params, 0), st)));
    t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return c == ' ' || c == '\t'; }), t.end());
    if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c == ':' || plain_name({&c, 1}); }))
      return std::nullopt;
    out.fixture = std::move(t);
  }
  return out;
}

// A macro's spelling: capitals, digits and underscores, two capitals and an underscore at least.
bool macro_spelt(std::string_view n) {
  size_t caps = 0;
  for (char c : n) {
    if (c >= 'A' && c <= 'Z') ++caps;
    else if (c != '_' && !(c >= '0' && c <= '9')) return false;
  }
  return caps >= 2 && n.find('_') != std::string_view::npos;
}

// A macro's use that opens a block of declarations (`MSGPACK_API_VERSION_NAMESPACE(v1) {`, its
// expansion out of reach), read by the grammar as a definition with no type named by the
// macro: a name spelt as a macro with an underscore, no test macro, and a body of declarations
// alone (types, prototypes, usings), not one statement, or holding what only a namespace may.
// A function-defining macro (`TEST(Suite, Name) {`, `ISR(TIMER0_vect) {`) holds statements.
bool opens_declaration_block(TSNode node, CppParseState& st) {
  if (!ts_node_is_null(cc_field(node, st.f.type))) return false;
  TSNode d = cc_field(node, st.f.declarator);
  if (!is_kind(d, "function_declarator")) return false;
  TSNode name = cc_field(d, st.f.declarator);
  if (!is_kind(name, "identifier")) return false;
  const std::string_view n = cc_text(name, st);
  if (!macro_spelt(n) || test_macro(node, d, n, st)) return false;
  TSNode body = cc_field(node, st.f.body);
  if (!is_kind(body, "compound_statement")) return false;
  static constexpr std::string_view kDeclarations[] = {
      "declaration",       "template_declaration", "namespace_definition", "linkage_specification",
      "class_specifier",   "struct_specifier",     "union_specifier",      "enum_specifier",
      "type_definition",   "alias_declaration",    "using_declaration",    "namespace_alias_definition",
      "concept_definition"};
  // Declarations a function body holds as often as a namespace does: names for types and
  // namespaces, and variables. A body of these alone (a test macro's `using T = ...; const T
  // h{}; ASSERT_X(...)`) is a function's, so its node stays.
  static constexpr std::string_view kLocalDeclarations[] = {"alias_declaration", "namespace_alias_definition"};
  // Passed over: what a function body may hold too, a typeless definition (another macro's
  // block) and what the grammar could not read (read again as declarations when it is one).
  static constexpr std::string_view kNeutral[] = {
      "comment",        "static_assert_declaration", "preproc_if",          "preproc_ifdef", "preproc_def",
      "preproc_function_def", "preproc_call",       "preproc_include"};
  // What no function body holds: a template, a namespace, a linkage block or a function with
  // its type. With one, statements beside it are pieces of declarations the grammar misread.
  bool declarations = false, statements = false, only_outside = false;
  // The body's items, and those of its live preprocessor branches, a few levels down.
  std::vector<std::pair<TSNode, int>> pending{{body, 0}};
  while (!pending.empty()) {
    const auto [list, level] = pending.back();
    pending.pop_back();
    for_each_child(list, [&](TSNode c, TSFieldId field) {
    // A branch's condition or tested name is no item of it.
    if (!ts_node_is_named(c) || (level > 0 && (field == st.f.condition || field == st.f.name))) return;
    const std::string_view k = kind(c);
    if (is_preproc_block(k) && level < 4) {
      TSNode b = live_preproc_branch(c, st);
      if (!ts_node_is_null(b)) pending.emplace_back(b, level + 1);
      return;
    }
    auto in = [&](const auto& list) { return std::find(std::begin(list), std::end(list), k) != std::end(list); };
    if (k == "template_declaration" || k == "namespace_definition" || k == "linkage_specification") {
      declarations = only_outside = true;
    } else if (k == "function_definition") {
      const bool typed = !ts_node_is_null(cc_field(c, st.f.type));
      declarations = declarations || typed;
      only_outside = only_outside || typed;
    } else if (k == "declaration" || k == "type_definition") {
      // `GEN_TEST(char);` reads as a prototype: a macro's use, which a body may hold too.
      TSNode f = cc_field(c, st.f.declarator);
      while (is_kind(f, "pointer_declarator") || is_kind(f, "reference_declarator")) {
        TSNode inner = cc_field(f, st.f.declarator);
        if (ts_node_is_null(inner)) inner = ts_node_named_child(f, ts_node_named_child_count(f) - 1);
        f = inner;
      }
      TSNode fname = is_kind(f, "function_declarator") ? cc_field(f, st.f.declarator) : TSNode{};
      // A variable is local as often as not; a prototype (or a type declared with it) is not.
      const bool prototype = is_kind(f, "function_declarator") &&
                             (!is_kind(fname, "identifier") || !macro_spelt(cc_text(fname, st)));
      const bool declares_type = !ts_node_is_null(cc_field(c, st.f.type)) &&
                                 !ts_node_is_null(cc_field(cc_field(c, st.f.type), st.f.body));
      declarations = declarations || prototype || declares_type;
    } else if (in(kLocalDeclarations)) {
      // Passed over, as a function body holds these too.
    } else if (in(kDeclarations)) {
      declarations = true;
    } else if (!in(kNeutral) && !ts_node_is_error(c)) {
      statements = true;
    }
    });
  }
  return only_outside || (declarations && !statements);
}

void DeclWalk::function_definition(TSNode node, uint32_t scope_idx) {
  const CppScope& scope = scopes[scope_idx];
  TSNode d = cc_field(node, st.f.declarator);
  if (ts_node_is_null(d) || names_no_function(d, st)) return;
  std::string name = definition_name(node, d, st);
  if (name.empty()) return;
  std::string fixture;
  auto test = test_macro(node, d, name, st);
  // Tests are walked after the file's other declarations, so a function of a title's name
  // (`void constexpr_for()` beside `TEST_CASE("constexpr_for")`) keeps its own node wherever
  // it stands.
  if (test && !walking_tests) {
    deferred_tests.emplace_back(node, scope_idx);
    return;
  }
  if (test) name = std::move(test->name), fixture = std::move(test->fixture);
  const size_t sep = fixture.empty() ? name.rfind("::") : std::string::npos;
  if (sep == std::string::npos || sep == 0 || sep + 2 == name.size()) {
    std::string qname = join_path(scope.file_prefix, name);
    // A test's node is its own: a declaration of its title's name keeps that qname, and the
    // test takes its macro as written.
    if (test && !test_ids.contains(graph::node_id(st.repo, NodeKind::FUNCTION, qname)) &&
        st.node_index.contains(graph::node_id(st.repo, NodeKind::FUNCTION, qname)))
      qname = join_path(scope.file_prefix, test->spelled);
    // The same title again: the next free "#2", "#3"... after it, so the later body keeps
    // its calls.
    if (test) {
      uint32_t& seen = test_titles[qname];
      const std::string title = qname;
      while (seen > 0 && st.node_index.contains(graph::node_id(st.repo, NodeKind::FUNCTION, qname)))
        qname = fmt::format("{}#{}", title, ++seen);
      seen = std::max<uint32_t>(seen, 1);
    }
    auto [id, fresh] = add_cpp_node(st, NodeKind::FUNCTION, name, qname, scope.parent, node,
                                    graph::EdgeCategory::DEFINES);
    // A title is a literal, never a name code calls: the binders leave the node out of every
    // name they look up, and it stays a caller and a test.
    if (test && test_ids.insert(id).second) graph::add_nav_fact(st.out.nav, id, graph::FactTestCase{});
    if (fresh) {
      if (scope.in_anon_ns) ++st.counters.anon_ns;
      if (scope.in_extern_c) ++st.counters.extern_c;
    }
    // The body is a member of a class derived from its fixture: the graph's scope binding
    // looks its calls up in the fixture as a member's, through this reference to it.
    if (!fixture.empty() && st.recorded_bases.emplace(id, fixture).second) {
      const size_t cut = fixture.rfind("::");
      graph::CallQualifier q = cut == std::string::npos
                                   ? graph::CallQualifier{graph::QBare{fixture}}
                                   : graph::CallQualifier{graph::QAttribute{fixture.substr(0, cut), fixture.substr(cut + 2)}};
      st.out.unresolved.push_back(graph::UnresolvedRef{id, st.module_id, std::move(q),
                                                       graph::EdgeCategory::INHERITS_FROM, clamp_row(node)});
    }
    if (scope.in_anon_ns || has_static_storage(node, st))
      add_module_fact(st, graph::FactInternalFn{name});
    walk_function_body(node, id, scope.ns, st);
    return;
  }
  const std::string_view qual = std::string_view(name).substr(0, sep);
  const std::string_view short_name = std::string_view(name).substr(sep + 2);
  // The class by its local path: innermost namespace first, then the name as written.
  const std::pair<NodeId, std::string>* found = nullptr;
  std::string_view ns = scope.ns;
  while (!ns.empty() && found == nullptr) {
    auto hit = st.class_paths.find(join_path(ns, qual));
    if (hit != st.class_paths.end()) found = &hit->second;
    const size_t cut = ns.rfind("::");
    ns = cut == std::string_view::npos ? std::string_view{} : ns.substr(0, cut);
  }
  if (found == nullptr) {
    auto hit = st.class_paths.find(std::string(qual));
    if (hit != st.class_paths.end()) found = &hit->second;
  }
  std::string qname, nav_name;
  NodeId parent;
  if (found != nullptr) {
    ++st.counters.bound_in_file;
    qname = join_path(found->second, short_name);
    nav_name = std::string(short_name);
    parent = found->first;
  } else {
    // Named as the class's header would name it, for the graph's member pass to place.
    ++st.counters.provisional;
    std::string base = join_path(scope.ns, qual);
    if (base.find("::") == std::string::npos && !st.dir_prefix.empty())
      base = join_path(st.dir_prefix, base);
    qname = join_path(base, short_name);
    nav_name = name;
    parent = scope.parent;
  }
  auto [id, fresh] = add_cpp_node(st, NodeKind::METHOD, nav_name, qname, parent, node,
                                  graph::EdgeCategory::DEFINES);
  (void)fresh;
  walk_function_body(node, id, scope.ns, st);
}

}  // namespace

namespace {

// A declaration under `template <...>`: its parent in the tree, or, where a syntax error made
// the grammar read the head apart (`private: template<class C> T f()` as one return type, a
// declaration read again without it), a line `template <...>` just before its declarator.
bool is_template(TSNode decl, const CppParseState& st) {
  if (is_kind(ts_node_parent(decl), "template_declaration")) return true;
  TSNode d = cc_field(decl, st.f.declarator);
  const size_t to = std::min<size_t>(ts_node_start_byte(ts_node_is_null(d) ? decl : d), st.source.size());
  size_t from = std::min<size_t>(ts_node_start_byte(decl), to);
  // From the line before the declaration's own.
  for (int breaks = 0; from > 0 && breaks < 2; --from)
    if (st.source[from - 1] == '\n' && ++breaks == 2) break;
  for (std::string_view rest = st.source.substr(from, to - from); !rest.empty();) {
    const size_t eol = rest.find('\n');
    std::string_view line = trim_ws(rest.substr(0, eol));
    if (line.starts_with("template") && line.ends_with(">")) return true;
    if (eol == std::string_view::npos) break;
    rest.remove_prefix(eol + 1);
  }
  return false;
}

}  // namespace

std::pair<NodeId, bool> add_cpp_node(CppParseState& st, graph::NodeKind kind, std::string_view name,
                                     std::string_view qname, NodeId parent, TSNode decl,
                                     graph::EdgeCategory edge) {
  const NodeId id = graph::node_id(st.repo, kind, qname);
  std::vector<graph::Cell> cells = decl_cells(decl, st.source, st.text, st.path);
  if (kind != graph::NodeKind::PACKAGE)
    st.declared_rows.emplace_back(ts_node_start_point(decl).row, ts_node_end_point(decl).row);
  auto [at, fresh] = st.node_index.try_emplace(id, st.out.nodes.size());
  // A call written with template arguments reaches only a template.
  if (kind != graph::NodeKind::PACKAGE && is_template(decl, st))
    graph::add_nav_fact(st.out.nav, id, graph::FactTemplate{});
  if (!fresh) {
    auto& into = st.out.nodes[at->second].cells;
    for (graph::Cell& c : cells) into.push_back(std::move(c));
    return {id, false};
  }
  st.out.nodes.push_back(graph::Node{id, st.repo, graph::Confidence::Strong, std::move(cells)});
  st.out.edges.push_back(graph::Edge{parent, id, edge, graph::Confidence::Strong, {}});
  graph::define(st.out.nav, id, name, qname, kind, parent);
  return {id, true};
}

bool add_module_fact(CppParseState& st, graph::NavFact fact) {
  st.module_facts.id = st.module_id;
  return graph::add_nav_fact(st.out.nav, st.module_facts, std::move(fact));
}

void walk_translation_unit(TSNode root, const CppScope& root_scope, CppParseState& st) {
  DeclWalk w{st, {}, {}, {}, {}, {}, {}, {}, {}, false, {}, {}};
  w.add_scope(root_scope, 0);
  w.push_list(root, 0);
  w.run();
}

}  // namespace vesk::parsers::code::c_cpp
