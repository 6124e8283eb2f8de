// The Solidity parse entry and its walk: the MODULE node, imports, top-level contracts,
// interfaces, libraries, structs and enums, and inside a contract its inheritance list,
// events, functions (with their call sites and emitted events) and state variables.
#include "vesk/parsers/code/solidity/parse_file.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <limits>

#include "solidity.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/solidity/language.hpp"

namespace vesk::parsers::code::solidity {
namespace {

using graph::EdgeCategory;
using graph::NodeKind;

std::string_view text_of(TSNode n, const SolidityParse& st) { return node_utf8(n, st.source); }

std::string qualify(std::string_view scope, std::string_view name) {
  std::string out;
  out.reserve(scope.size() + 2 + name.size());
  out.append(scope).append("::").append(name);
  return out;
}

// An "expression" wrapper with exactly one named child stands for that child.
TSNode look_through(TSNode n) {
  if (!ts_node_is_null(n) && kind(n) == "expression" && ts_node_named_child_count(n) == 1)
    return ts_node_named_child(n, 0);
  return n;
}

void named_children_into(SolidityParse& st, TSNode n, std::vector<TSNode>& out) {
  out.clear();
  append_named_children(st.cursor, n, out);
}

// Calls visit(node) for `top` and every named node below it in document order; a node for
// which descend(node) is false is visited but not entered. One cursor, no stack of nodes.
template <class Visit, class Descend>
void preorder(TSNode top, SolidityParse& st, Visit&& visit, Descend&& descend) {
  TSTreeCursor* cur = st.cursor.at(top);
  for (;;) {
    TSNode n = ts_tree_cursor_current_node(cur);
    bool named = ts_node_is_named(n);
    if (named) visit(n);
    if (named && descend(n) && ts_tree_cursor_goto_first_child(cur)) continue;
    for (;;) {
      if (ts_tree_cursor_goto_next_sibling(cur)) break;
      if (!ts_tree_cursor_goto_parent(cur)) return;
      if (ts_node_eq(ts_tree_cursor_current_node(cur), top)) return;
    }
  }
}

// Interface names anywhere in the tree. Function bodies are not entered: a body holds
// statements only, and error recovery closes a body before it builds a declaration after it,
// so none sits inside one. Bodies are most of a file's nodes; the full walk cost a tenth of
// the parse.
void collect_interface_names(TSNode root, SolidityParse& st) {
  preorder(
      root, st,
      [&](TSNode n) {
        if (st.g->kind(n) != Kind::InterfaceDeclaration) return;
        TSNode name = field_node(n, "name");
        if (!ts_node_is_null(name)) st.interfaces.emplace(text_of(name, st));
      },
      [&](TSNode n) { return st.g->kind(n) != Kind::FunctionBody; });
}

// The directive's source string without its quotes; a directive without one keeps the
// cleaned text of the whole directive.
void add_import(TSNode directive, SolidityParse& st) {
  std::string_view path;
  if (TSNode src = field_node(directive, "source"); !ts_node_is_null(src)) {
    path = text_of(src, st);
    while (!path.empty() && (path.front() == '"' || path.front() == '\'')) path.remove_prefix(1);
    while (!path.empty() && (path.back() == '"' || path.back() == '\'')) path.remove_suffix(1);
  } else {
    path = text::trim(text_of(directive, st));
    while (path.starts_with("import ")) path.remove_prefix(7);
    while (path.ends_with(';')) path.remove_suffix(1);
    path = text::trim(path);
    while (path.starts_with('"')) path.remove_prefix(1);
    while (path.ends_with('"')) path.remove_suffix(1);
  }
  st.out.imports.push_back(graph::ImportStmt{
      std::string(st.module), graph::ImportModule{std::string(path), std::nullopt},
      start_row(directive)});
}

// A struct or enum under `parent` (the module or a contract).
void add_type(TSNode decl, NodeKind k, const DeclSite& site, std::string_view parent_qname,
              NodeId parent_id, SolidityParse& st) {
  TSNode name = field_node(decl, "name");
  if (ts_node_is_null(name)) return;
  std::string_view n = text_of(name, st);
  NodeId id = add_node(st.out, st.repo, k, n, qualify(parent_qname, n), parent_id,
                       declaration_cells(decl, site, st));
  add_edge(st.out, parent_id, id, EdgeCategory::DEFINES);
}

// An ancestor is an interface when the file declares one of that name, or by the naming
// convention of a capital I before another capital (IERC20, not Index or I).
bool names_interface(std::string_view name, const SolidityParse& st) {
  if (st.interfaces.contains(name)) return true;
  if (name.size() < 2 || name[0] != 'I') return false;
  if (name[1] >= 'A' && name[1] <= 'Z') return true;
  size_t i = 1;
  int32_t cp = text::next_char(name, i);
  return cp > 0x7F && u_isupper(cp);
}

void add_ancestor(TSNode spec, NodeId contract, SolidityParse& st) {
  TSNode ancestor = field_node(spec, "ancestor");
  if (ts_node_is_null(ancestor)) return;
  TSNode last{};
  each_named_child(st.cursor, ancestor, [&](TSNode c) {
    if (kind(c) == "identifier") last = c;
  });
  std::string_view name;
  if (!ts_node_is_null(last)) {
    name = text_of(last, st);
  } else {
    name = text_of(ancestor, st);
    if (size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(dot + 1);
  }
  EdgeCategory cat =
      names_interface(name, st) ? EdgeCategory::IMPLEMENTS : EdgeCategory::INHERITS_FROM;
  st.out.unresolved.push_back(graph::UnresolvedRef{contract, st.module_id,
                                                   graph::QBare{std::string(name)}, cat,
                                                   start_row(ancestor)});
}

// Calls f(node) for `body` and every named node below it, leaving out nested function
// definitions, in the order of a stack walk that pushes each node's children in source order:
// the last statement of a block is met first, and a call nested in another call's arguments
// after that call. That order is the reverse of a left-to-right post-order, which one cursor
// walk collects.
template <class F>
void walk_body(TSNode body, SolidityParse& st, F&& f) {
  std::vector<TSNode>& found = st.stack;
  found.clear();
  std::vector<TSNode> open{body};  // the named nodes entered, innermost last
  TSTreeCursor* cur = st.cursor.at(body);
  // The cursor is on a child of open.back() while at_child holds, else on open.back().
  bool at_child = ts_tree_cursor_goto_first_child(cur);
  for (;;) {
    if (at_child) {
      TSNode n = ts_tree_cursor_current_node(cur);
      if (ts_node_is_named(n) && st.g->kind(n) != Kind::FunctionDefinition) {
        open.push_back(n);
        at_child = ts_tree_cursor_goto_first_child(cur);
        continue;
      }
      if (ts_tree_cursor_goto_next_sibling(cur)) continue;
      ts_tree_cursor_goto_parent(cur);
    }
    TSNode done = open.back();
    open.pop_back();
    Kind k = st.g->kind(done);
    if (k == Kind::CallExpression || k == Kind::EmitStatement || k == Kind::VariableDeclaration)
      found.push_back(done);
    if (open.empty()) break;
    at_child = ts_tree_cursor_goto_next_sibling(cur);
    if (!at_child) ts_tree_cursor_goto_parent(cur);
  }
  for (auto it = found.rbegin(); it != found.rend(); ++it) f(*it);
}

graph::CallQualifier call_qualifier(TSNode callee, const SolidityParse& st) {
  std::string_view k = kind(callee);
  if (k == "identifier") return graph::QSelfMethod{std::string(text_of(callee, st))};
  if (k == "member_expression") {
    std::string_view object = text_of(look_through(field_node(callee, "object")), st);
    std::string_view property = text_of(field_node(callee, "property"), st);
    // super.f() runs the next base's f, never the override it is written in.
    if (object == "super") return graph::QSuperMethod{std::string(property)};
    if (object == "this") return graph::QSelfMethod{std::string(property)};
    return graph::QAttribute{std::string(object), std::string(property)};
  }
  return graph::QComplexReceiver{std::string(text_of(callee, st)), {}};
}

void add_call(TSNode call, NodeId fn, SolidityParse& st) {
  TSNode callee = field_node(call, "function");
  if (ts_node_is_null(callee)) return;
  st.out.calls.push_back(
      graph::CallSite{fn, call_qualifier(look_through(callee), st), start_row(call)});
}

// An event the contract declares gets its EVENT_FLOWS edge; any other (inherited, or named
// through another contract) is left for the graph passes to bind, so no edge points at an id
// that no node carries.
void add_emit(TSNode emit, NodeId fn, std::string_view contract_qname, const NameSet& events,
              SolidityParse& st) {
  TSNode name = look_through(field_node(emit, "name"));
  if (ts_node_is_null(name)) return;
  std::string_view event = text_of(name, st);
  if (event.empty()) return;
  if (events.contains(event)) {
    add_edge(st.out, fn,
             graph::node_id(st.repo, NodeKind::EVENT_EMITTER, qualify(contract_qname, event)),
             EdgeCategory::EVENT_FLOWS);
    return;
  }
  graph::CallQualifier q = graph::QBare{std::string(event)};
  if (kind(name) == "member_expression")
    q = graph::QAttribute{std::string(text_of(look_through(field_node(name, "object")), st)),
                          std::string(text_of(field_node(name, "property"), st))};
  st.out.unresolved.push_back(graph::UnresolvedRef{fn, st.module_id, std::move(q),
                                                   EdgeCategory::EVENT_FLOWS, start_row(emit)});
}

// The contract, interface or library a declared type names (IERC20; Lib.Token is Token), or
// empty for elementary types, mappings and arrays.
std::string_view user_type_name(TSNode type, SolidityParse& st) {
  if (ts_node_is_null(type) || ts_node_named_child_count(type) != 1) return {};
  TSNode u = ts_node_named_child(type, 0);
  if (kind(u) != "user_defined_type") return {};
  TSNode last{};
  each_named_child(st.cursor, u, [&](TSNode c) {
    if (kind(c) == "identifier") last = c;
  });
  return ts_node_is_null(last) ? std::string_view() : text_of(last, st);
}

// A parameter or local variable of a function typed by a contract: calls on it go to that
// contract's functions.
void add_typed_local(TSNode decl, NodeId fn, SolidityParse& st) {
  TSNode name = field_node(decl, "name");
  if (ts_node_is_null(name)) return;
  std::string_view type = user_type_name(field_node(decl, "type"), st);
  if (!type.empty()) graph::add_local_type(st.out.nav, fn, text_of(name, st), type);
}

// Call sites, emitted events and typed locals of one body. Calls and emits fill lists of
// their own, so one walk gives each list the order a walk of its own would.
void walk_function_body(TSNode body, NodeId fn, std::string_view contract_qname,
                        const NameSet& events, SolidityParse& st) {
  walk_body(body, st, [&](TSNode n) {
    Kind k = st.g->kind(n);
    if (k == Kind::CallExpression) add_call(n, fn, st);
    else if (k == Kind::EmitStatement) add_emit(n, fn, contract_qname, events, st);
    else if (k == Kind::VariableDeclaration) add_typed_local(n, fn, st);
  });
}

bool is_literal_kind(std::string_view k) {
  constexpr std::string_view kLiterals[] = {"true",           "false",
                                            "string",         "number_literal",
                                            "string_literal", "boolean_literal",
                                            "hex_string_literal", "unicode_string_literal"};
  for (std::string_view l : kLiterals)
    if (k == l) return true;
  return false;
}

// A member of kind `k` named `name` under the contract, with its DEFINES edge.
NodeId add_member(TSNode decl, NodeKind k, TSNode name, const DeclSite& site,
                  std::string_view contract_qname, NodeId contract, SolidityParse& st) {
  std::string_view n = text_of(name, st);
  NodeId id = add_node(st.out, st.repo, k, n, qualify(contract_qname, n), contract,
                       declaration_cells(decl, site, st));
  add_edge(st.out, contract, id, EdgeCategory::DEFINES);
  return id;
}

void walk_contract(TSNode decl, NodeKind k, const DeclSite& site, SolidityParse& st) {
  TSNode name = field_node(decl, "name");
  if (ts_node_is_null(name)) return;
  std::string_view n = text_of(name, st);
  const std::string qname = qualify(st.module, n);
  NodeId id = add_node(st.out, st.repo, k, n, qname, st.module_id, declaration_cells(decl, site, st));
  add_edge(st.out, st.module_id, id, EdgeCategory::DEFINES);

  std::vector<TSNode> head;
  named_children_into(st, decl, head);
  for (TSNode c : head)
    if (kind(c) == "inheritance_specifier") add_ancestor(c, id, st);

  TSNode body = field_node(decl, "body");
  if (ts_node_is_null(body)) return;
  std::vector<TSNode> before_body;
  for (TSNode c : head)
    if (ts_node_start_byte(c) < ts_node_start_byte(body)) before_body.push_back(c);
  const std::vector<TSNode> kids = named_children_through_errors(body);
  // Emits are checked against every event of the contract, declared before or after them.
  NameSet events;
  for (TSNode c : kids) {
    if (kind(c) != "event_definition") continue;
    TSNode en = field_node(c, "name");
    if (!ts_node_is_null(en)) events.emplace(text_of(en, st));
  }

  for (size_t i = 0; i < kids.size(); ++i) {
    TSNode c = kids[i];
    DeclSite at{std::span<const TSNode>(kids).first(i), body, before_body};
    std::string_view ck = kind(c);
    if (ck == "event_definition") {
      TSNode en = field_node(c, "name");
      if (!ts_node_is_null(en)) add_member(c, NodeKind::EVENT_EMITTER, en, at, qname, id, st);
    } else if (ck == "enum_declaration") {
      add_type(c, NodeKind::ENUM, at, qname, id, st);
    } else if (ck == "struct_declaration") {
      add_type(c, NodeKind::STRUCT, at, qname, id, st);
    } else if (ck == "function_definition") {
      TSNode fname = field_node(c, "name");
      if (ts_node_is_null(fname)) continue;
      NodeId fn = add_member(c, NodeKind::METHOD, fname, at, qname, id, st);
      std::vector<TSNode> params;
      named_children_into(st, c, params);
      for (TSNode prm : params)
        if (kind(prm) == "parameter") add_typed_local(prm, fn, st);
      TSNode fbody = field_node(c, "body");
      if (!ts_node_is_null(fbody)) walk_function_body(fbody, fn, qname, events, st);
    } else if (ck == "state_variable_declaration") {
      TSNode vname = field_node(c, "name");
      if (ts_node_is_null(vname)) continue;
      // A variable typed by a contract (IERC20 token;): calls on it go to that contract.
      if (std::string_view type = user_type_name(field_node(c, "type"), st); !type.empty())
        graph::add_member_type(st.out.nav, id, text_of(vname, st), type);
      // An undocumented literal constant is left out. The grammar wraps every value in an
      // "expression", which is not looked through here, so in practice every variable is kept.
      TSNode value = field_node(c, "value");
      if (!ts_node_is_null(value) && is_literal_kind(kind(value)) &&
          !doc_comment_known(c, at.before, at.parent, at.parent_before, st.source))
        continue;
      add_member(c, NodeKind::STATE_VAR, vname, at, qname, id, st);
    }
  }
}

struct KindRow {
  std::string_view name;
  Kind kind;
};
constexpr KindRow kKinds[] = {
    {"interface_declaration", Kind::InterfaceDeclaration},
    {"function_body", Kind::FunctionBody},
    {"function_definition", Kind::FunctionDefinition},
    {"call_expression", Kind::CallExpression},
    {"emit_statement", Kind::EmitStatement},
    {"variable_declaration", Kind::VariableDeclaration},
};

}  // namespace

const Grammar& grammar() {
  static const Grammar g{symbol_kind_table(tree_sitter_solidity(), kKinds, Kind::Other)};
  return g;
}

ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch) {
  auto tree = parse_in_scratch(scratch, tree_sitter_solidity(), source);
  if (!tree) return std::unexpected(tree.error());
  TSNode root = ts_tree_root_node(tree->get());

  SolidityParse st;
  st.source = source;
  st.path = path;
  st.module = module_qname;
  st.repo = repo;
  st.g = &grammar();
  st.text = source_buffer(source, scratch);
  st.position_head = position_json_head(path);
  collect_interface_names(root, st);
  st.module_id = add_module_node(st.out, repo, root, source, st.text, path, module_qname);

  const std::vector<TSNode> kids = named_children_through_errors(root);
  for (size_t i = 0; i < kids.size(); ++i) {
    TSNode c = kids[i];
    DeclSite at{std::span<const TSNode>(kids).first(i), root, {}};
    std::string_view k = kind(c);
    if (k == "import_directive") add_import(c, st);
    else if (k == "enum_declaration") add_type(c, NodeKind::ENUM, at, st.module, st.module_id, st);
    else if (k == "struct_declaration") add_type(c, NodeKind::STRUCT, at, st.module, st.module_id, st);
    else if (k == "contract_declaration") walk_contract(c, NodeKind::CLASS, at, st);
    else if (k == "interface_declaration") walk_contract(c, NodeKind::INTERFACE, at, st);
    else if (k == "library_declaration") walk_contract(c, NodeKind::PACKAGE, at, st);
  }
  const NatspecStats& s = st.natspec;
  if (s.tags > 0)
    report_line(st.out, fmt::format("[natspec] tags={} (param={} return={} notice={} dev={} "
                                    "other={}) nodes={} path={}",
                                    s.tags, s.param, s.ret, s.notice, s.dev, s.other, s.nodes,
                                    path));
  return std::move(st.out);
}

}  // namespace vesk::parsers::code::solidity
