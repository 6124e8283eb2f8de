// Function bodies: parameter and local variable types, call sites with their qualifiers, and
// the using declarations written in a body. One explicit-stack walk over the body; lambdas and
// local function definitions are not entered, so their calls belong to no one.
#include <algorithm>
#include <cctype>
#include <string>

#include "c_cpp.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::c_cpp {
namespace {

// Two declarations of one local that write its type with and without a qualifier
// (`StringTokenizer st` under a using, `Poco::StringTokenizer st` further down) name one
// type: the longer path stays. Any other two types leave the local's type unknown.
void add_cpp_local_type(CppParseState& st, NodeId fn_id, std::string_view local, std::string_view type) {
  auto in_path = [](std::string_view shorter, std::string_view longer) {
    return longer.size() > shorter.size() + 2 && longer.ends_with(shorter) &&
           longer.substr(longer.size() - shorter.size() - 2, 2) == "::";
  };
  if (auto f = st.out.nav.local_types.find(fn_id); f != st.out.nav.local_types.end() && !type.empty())
    if (auto it = f->second.find(std::string(local)); it != f->second.end() && !it->second.empty()) {
      if (in_path(it->second, type)) it->second = std::string(type);
      if (in_path(it->second, type) || in_path(type, it->second) || it->second == type) return;
    }
  graph::add_local_type(st.out.nav, fn_id, local, type);
}

// A local named in `st.body_locals`, in scope over [from, to).
void name_local(CppParseState& st, std::string_view name, uint32_t from, uint32_t to) {
  if (!name.empty()) st.body_locals.push_back({name, from, to});
}

void record_cpp_parameter(TSNode param, NodeId fn_id, CppParseState& st, uint32_t from, uint32_t to) {
  std::string_view k = kind(param);
  if (k != "parameter_declaration" && k != "optional_parameter_declaration" &&
      k != "variadic_parameter_declaration")
    return;
  TSNode type = cc_field(param, st.f.type);
  TSNode decl = cc_field(param, st.f.declarator);
  if (ts_node_is_null(type) || ts_node_is_null(decl)) return;
  std::optional<std::string> t = type_text(type, st);
  std::optional<std::string_view> n = declarator_identifier(decl, st);
  if (t && n) {
    add_cpp_local_type(st, fn_id, *n, *t);
    name_local(st, *n, from, to);
  } else if (auto f = function_pointer_name(decl, st)) {
    add_cpp_local_type(st, fn_id, *f, "");
    name_local(st, *f, from, to);
  }
}

// The parameters of a list, in scope over [from, to).
void record_cpp_parameters_of(TSNode list, NodeId fn_id, CppParseState& st, uint32_t from, uint32_t to) {
  // record_cpp_parameter reads no child list through the cursor.
  each_named_child(st.list_cursor, list, [&](TSNode p) { record_cpp_parameter(p, fn_id, st, from, to); });
}

std::string remove_whitespace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') out += c;
  return out;
}

// The name a callee is written with, its template arguments left out: `Find<Doc>`, `template
// get<T>` and `make<std::string>` call the member or function `Find`, `get` and `make` as the
// same call without them would.
std::string_view callee_name(TSNode n, const CppParseState& st) {
  if (is_kind(n, "dependent_name")) n = cc_first_named(n);
  if (is_kind(n, "template_method") || is_kind(n, "template_function")) n = cc_field(n, st.f.name);
  return ts_node_is_null(n) ? std::string_view{} : cc_text(n, st);
}

// The casts are operators: no function of the program is called by them.
bool is_cast_keyword(std::string_view name) {
  return name == "static_cast" || name == "dynamic_cast" || name == "const_cast" || name == "reinterpret_cast";
}

graph::CallQualifier call_qualifier(TSNode callee, const CppParseState& st) {
  std::string_view k = kind(callee);
  if (k == "identifier") return graph::QBare{std::string(cc_text(callee, st))};
  if (k == "template_function") {
    // A bare call with template arguments (`get<0>(t)`) keeps its text beside the name it
    // calls: the graph makes it a plain call where a template of that name is there to reach.
    std::string_view name = callee_name(callee, st);
    if (!name.empty() && !is_cast_keyword(name))
      return graph::QComplexReceiver{std::string(cc_text(callee, st)), std::string(name)};
  }
  if (k == "field_expression") {
    TSNode arg = cc_field(callee, st.f.argument);
    std::string_view base = ts_node_is_null(arg) ? std::string_view{} : cc_text(arg, st);
    TSNode field = cc_field(callee, st.f.field);
    std::string name(ts_node_is_null(field) ? std::string_view{} : callee_name(field, st));
    if (base == "this") return graph::QSelfMethod{std::move(name)};
    return graph::QAttribute{std::string(base), std::move(name)};
  }
  if (k == "qualified_identifier") {
    // The innermost qualified name holds the called name; what precedes it is the scope, cut
    // there rather than at the text's last "::", which may sit inside template arguments.
    TSNode q = callee;
    for (TSNode inner = cc_field(q, st.f.name); is_kind(inner, "qualified_identifier");
         inner = cc_field(q, st.f.name))
      q = inner;
    TSNode name = cc_field(q, st.f.name);
    std::string_view t = cc_text(callee, st);
    if (ts_node_is_null(name) || t.find("::") == std::string_view::npos) return graph::QBare{std::string(t)};
    const uint32_t scope_len = ts_node_start_byte(name) - ts_node_start_byte(callee);
    std::string_view scope = t.substr(0, std::min<size_t>(scope_len, t.size()));
    while (!scope.empty() && (scope.back() == ' ' || scope.back() == '\t' || scope.back() == '\n')) scope.remove_suffix(1);
    if (scope.ends_with("::")) scope.remove_suffix(2);
    // `Foo<int>::create` names Foo's member.
    return graph::QAttribute{strip_template_args(scope), std::string(callee_name(name, st))};
  }
  return graph::QComplexReceiver{std::string(cc_text(callee, st)), {}};
}

// The arguments a call's list passes, comments not counted; unknown where an argument is a
// pack expansion (it may pass any number), the call shows no list, or the grammar could not
// read the list (macros it misreads: `f(doc, STR("a") STR("b"))` passes two).
uint16_t argument_count(TSNode list, CppParseState& st) {
  if (ts_node_is_null(list) || ts_node_has_error(list)) return graph::kArgsUnknown;
  uint32_t n = 0;
  bool pack = false;
  each_named_child(st.list_cursor, list, [&](TSNode a) {
    const std::string_view k = kind(a);
    if (k == "comment") return;
    pack = pack || k == "parameter_pack_expansion";
    ++n;
  });
  return pack || n >= graph::kArgsUnknown ? graph::kArgsUnknown : static_cast<uint16_t>(n);
}

// The type an `auto` variable takes from its initialiser; empty when not inferred.
std::string inferred_type(TSNode init, const CppParseState& st) {
  TSNode value = cc_field(init, st.f.value);
  std::string_view vk = kind(value);
  if (vk == "compound_literal_expression" || vk == "new_expression") {
    TSNode type = cc_field(value, st.f.type);
    if (ts_node_is_null(type)) return {};
    return type_text(type, st).value_or(std::string());
  }
  if (vk == "call_expression") {
    TSNode fn = cc_field(value, st.f.function);
    std::string_view fk = kind(fn);
    if (fk == "identifier" || fk == "type_identifier" || fk == "template_type" ||
        fk == "qualified_identifier")
      return type_text(fn, st).value_or(std::string());
    if (fk == "template_function") return std::string(cc_text(cc_field(fn, st.f.name), st));
  }
  return {};
}

// The name a body declaration the grammar reads as a function's gives its object: `Doc
// d(buf, sizeof(buf));` and `IP ip(pkt, len);` build a local of their declared type, as
// `Doc d(buf, 2);` does. A function declared inside a body is rare, and nothing calls a method
// on one.
std::optional<std::string_view> constructed_local_name(TSNode d, const CppParseState& st) {
  TSNode f = function_declarator_below(d, st);
  if (ts_node_is_null(f)) return std::nullopt;
  TSNode name = cc_field(f, st.f.declarator);
  if (!is_kind(name, "identifier")) return std::nullopt;
  return cc_text(name, st);
}

void record_local_declaration(TSNode decl, NodeId fn_id, CppParseState& st) {
  TSNode type = cc_field(decl, st.f.type);
  if (ts_node_is_null(type)) return;
  const uint32_t from = ts_node_start_byte(decl);
  const auto end = st.body_scope_ends.find(from);
  const uint32_t to = end == st.body_scope_ends.end() ? ts_node_end_byte(decl) : end->second;
  const bool is_auto = is_kind(type, "placeholder_type_specifier");
  std::optional<std::string> t;
  if (!is_auto) t = type_text(type, st);
  // declarator_identifier and inferred_type read no child list through the cursor.
  TSTreeCursor* cur = st.list_cursor.at(decl);
  if (ts_tree_cursor_goto_first_child(cur)) {
    do {
      if (ts_tree_cursor_current_field_id(cur) != st.f.declarator) continue;
      TSNode d = ts_tree_cursor_current_node(cur);
      if (!is_auto && !t) {
        // A pointer to a function returning a built-in type (`int (*helper)(int)`).
        if (auto f = function_pointer_name(d, st)) add_cpp_local_type(st, fn_id, *f, ""), name_local(st, *f, from, to);
        continue;
      }
      std::optional<std::string_view> n = declarator_identifier(d, st);
      if (!n && !is_auto) n = constructed_local_name(d, st);
      if (!n) continue;
      if (is_auto) {
        if (!is_kind(d, "init_declarator")) continue;
        add_cpp_local_type(st, fn_id, *n, inferred_type(d, st));
      } else {
        add_cpp_local_type(st, fn_id, *n, *t);
      }
      name_local(st, *n, from, to);
    } while (ts_tree_cursor_goto_next_sibling(cur));
  }
}

// The bare calls of one body (`st.out.calls` from `first`, starting at `bytes`) that name a
// local or a parameter in scope where they stand: a local declared further down or in a
// block the call is outside of hides nothing.
void mark_local_calls(CppParseState& st, size_t first, const std::vector<uint32_t>& bytes) {
  auto& locals = st.body_locals;
  if (locals.empty()) return;
  // By name: each bare call reads the few scopes of its own name.
  std::sort(locals.begin(), locals.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  for (size_t i = 0; i < bytes.size() && first + i < st.out.calls.size(); ++i) {
    graph::CallSite& c = st.out.calls[first + i];
    const auto* bare = std::get_if<graph::QBare>(&c.qualifier);
    if (!bare) continue;
    const std::string_view name = bare->name;
    auto at = std::lower_bound(locals.begin(), locals.end(), name, [](const auto& l, std::string_view n) { return l.name < n; });
    for (; at != locals.end() && at->name == name && !c.names_local; ++at)
      c.names_local = at->from <= bytes[i] && bytes[i] < at->to;
  }
}

}  // namespace

void record_using(TSNode node, std::string_view within, CppParseState& st) {
  bool directive = false;
  TSNode path_node{};
  bool stop = false;
  for_each_child(node, [&](TSNode c, TSFieldId) {
    std::string_view k = kind(c);
    if (k == "enum") {  // using enum E;
      stop = true;
      return false;
    }
    if (k == "namespace") directive = true;
    if (k == "identifier" || k == "type_identifier" || k == "qualified_identifier" ||
        k == "namespace_identifier")
      path_node = c;
    return true;
  });
  if (stop || ts_node_is_null(path_node)) return;
  std::string path = remove_whitespace(cc_text(path_node, st));
  auto drop_root = [](std::string_view s) {
    while (s.starts_with("::")) s.remove_prefix(2);
    return std::string(s);
  };
  graph::NavFact fact;
  if (directive) {
    std::string ns = drop_root(path);
    if (ns.empty()) return;
    fact = graph::FactUsingNamespace{std::string(within), std::move(ns)};
  } else {
    const size_t sep = path.rfind("::");
    if (sep == std::string::npos || sep + 2 == path.size()) return;
    fact = graph::FactUsingName{std::string(within), drop_root(std::string_view(path).substr(0, sep)),
                                path.substr(sep + 2)};
  }
  if (add_module_fact(st, std::move(fact))) ++st.counters.usings;
}

namespace {

// `namespace q = acme::queue;`: the alias and the namespace it names.
std::optional<std::pair<std::string, std::string>> namespace_alias_of(TSNode node, const CppParseState& st) {
  TSNode name = cc_field(node, st.f.name);
  if (ts_node_is_null(name)) return std::nullopt;
  // The namespace is what stands between `=` and `;`.
  std::string_view text = cc_text(node, st);
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string ns = remove_whitespace(text.substr(eq + 1));
  while (!ns.empty() && ns.back() == ';') ns.pop_back();
  while (ns.starts_with("::")) ns.erase(0, 2);
  std::string alias(cc_text(name, st));
  if (ns.empty() || alias.empty() ||
      !std::all_of(ns.begin(), ns.end(), [](char c) { return c == ':' || c == '_' || std::isalnum(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  return std::pair{std::move(alias), std::move(ns)};
}

// An alias a body declares, over the bytes [from, to) that follow it in its block.
struct BodyAlias {
  std::string name, ns;
  uint32_t from = 0, to = 0;
};

// A call qualified through an alias of its body (`q::push()` after `namespace q = acme::queue;`)
// is the call qualified by the namespace: the alias is no name outside that block.
void expand_body_alias(graph::CallQualifier& q, uint32_t at, const std::vector<BodyAlias>& aliases) {
  auto* attr = std::get_if<graph::QAttribute>(&q);
  if (attr == nullptr) return;
  const std::string_view base = attr->base;
  const std::string_view head = base.substr(0, base.find("::"));
  const BodyAlias* best = nullptr;
  for (const BodyAlias& a : aliases)
    if (a.name == head && a.from <= at && at < a.to && (best == nullptr || a.from > best->from)) best = &a;
  if (best != nullptr) attr->base = best->ns + std::string(base.substr(head.size()));
}

}  // namespace

void record_namespace_alias(TSNode node, std::string_view within, CppParseState& st) {
  if (auto a = namespace_alias_of(node, st))
    add_module_fact(st, graph::FactNamespaceAlias{std::string(within), std::move(a->first), std::move(a->second)});
}

void walk_function_body(TSNode definition, NodeId fn_id, std::string_view ns, CppParseState& st) {
  st.body_locals.clear();
  st.body_scope_ends.clear();
  // Parameters: down the declarator chain to the function declarator.
  for (TSNode d = cc_field(definition, st.f.declarator); !ts_node_is_null(d);) {
    if (is_kind(d, "reference_declarator")) {
      d = cc_first_named(d);
    } else if (is_kind(d, "function_declarator")) {
      TSNode params = cc_field(d, st.f.parameters);
      if (!ts_node_is_null(params)) record_cpp_parameters_of(params, fn_id, st, 0, UINT32_MAX);
      break;
    } else if (TSNode inner = misread_return_type(d, st); !ts_node_is_null(inner)) {
      d = inner;
    } else {
      d = cc_field(d, st.f.declarator);
    }
  }
  TSNode body = cc_field(definition, st.f.body);
  if (ts_node_is_null(body)) return;
  // Calls and local types in one cursor walk. A call comes before the calls in its arguments
  // and siblings are met from last to first: the reverse of the walk's post-order, so the
  // nodes read are gathered in post-order and read back from the end. Kinds are read by
  // symbol; literals are not entered.
  const std::vector<CppKind>& kinds = *st.kinds;
  auto kind_of = [&](TSNode n) {
    const TSSymbol s = ts_node_symbol(n);
    return s < kinds.size() ? kinds[s] : CppKind::Other;
  };
  std::vector<TSNode>& found = st.body_stack;
  found.clear();
  auto keep = [&](TSNode n, CppKind k) {
    if (k != CppKind::Other && k != CppKind::Literal) found.push_back(n);
  };
  TSTreeCursor* cur = st.cursor.at(body);
  uint32_t depth = 0;
  // The open nodes above the cursor: a local declared in a block is in scope to the block's
  // end (a declaration in a `for` or an `if` condition, to the statement's end).
  std::vector<TSNode>& path = st.body_path;
  path.clear();
  auto scope_end = [&](TSNode decl) {
    const size_t up = path.size() >= 2 && is_kind(path.back(), "condition_clause") ? 2 : 1;
    st.body_scope_ends.insert_or_assign(ts_node_start_byte(decl),
                                        path.size() >= up ? ts_node_end_byte(path[path.size() - up]) : ts_node_end_byte(body));
  };
  for (;;) {
    TSNode n = ts_tree_cursor_current_node(cur);
    const CppKind k = kind_of(n);
    const bool take = depth == 0 || (ts_node_is_named(n) && k != CppKind::LambdaExpression &&
                                     k != CppKind::FunctionDefinition);
    if (take) {
      if (k != CppKind::Literal && ts_node_child_count(n) > 0 && ts_tree_cursor_goto_first_child(cur)) {
        path.push_back(n);
        ++depth;
        continue;
      }
      keep(n, k);
    }
    bool done = false;
    for (;;) {
      if (depth == 0) {
        done = true;
        break;
      }
      if (ts_tree_cursor_goto_next_sibling(cur)) break;
      ts_tree_cursor_goto_parent(cur);
      --depth;
      TSNode up = path.back();
      path.pop_back();
      const CppKind uk = kind_of(up);
      if (uk == CppKind::Declaration) scope_end(up);
      keep(up, uk);
    }
    if (done) break;
  }
  std::vector<BodyAlias> aliases;
  for (TSNode n : found)
    if (kind_of(n) == CppKind::NamespaceAlias)
      if (auto a = namespace_alias_of(n, st)) {
        TSNode block = ts_node_parent(n);
        aliases.push_back({std::move(a->first), std::move(a->second), ts_node_end_byte(n),
                           ts_node_is_null(block) ? ts_node_end_byte(body) : ts_node_end_byte(block)});
      }
  const size_t first_call = st.out.calls.size();
  std::vector<uint32_t> call_bytes;  // where each call of this body starts
  for (size_t i = found.size(); i > 0; --i) {
    TSNode n = found[i - 1];
    switch (kind_of(n)) {
      case CppKind::CallExpression: {
        TSNode fn = cc_field(n, st.f.function);
        if (!ts_node_is_null(fn)) {
          graph::CallQualifier q = call_qualifier(fn, st);
          if (!aliases.empty()) expand_body_alias(q, ts_node_start_byte(n), aliases);
          st.out.calls.push_back(graph::CallSite{fn_id, std::move(q), ts_node_start_point(n).row,
                                                 argument_count(cc_field(n, st.f.arguments), st)});
          call_bytes.push_back(ts_node_start_byte(n));
        }
        break;
      }
      case CppKind::Declaration: record_local_declaration(n, fn_id, st); break;
      case CppKind::ForRangeLoop: {
        TSNode type = cc_field(n, st.f.type);
        TSNode decl = cc_field(n, st.f.declarator);
        if (!ts_node_is_null(type) && !ts_node_is_null(decl)) {
          if (auto name = declarator_identifier(decl, st)) {
            if (is_kind(type, "placeholder_type_specifier")) {
              add_cpp_local_type(st, fn_id, *name, "");
            } else if (auto t = type_text(type, st)) {
              add_cpp_local_type(st, fn_id, *name, *t);
            }
            name_local(st, *name, ts_node_start_byte(n), ts_node_end_byte(n));
          }
        }
        break;
      }
      case CppKind::CatchClause: {
        TSNode params = cc_field(n, st.f.parameters);
        if (!ts_node_is_null(params)) record_cpp_parameters_of(params, fn_id, st, ts_node_start_byte(n), ts_node_end_byte(n));
        break;
      }
      case CppKind::UsingDeclaration: record_using(n, ns, st); break;
      default: break;
    }
  }
  mark_local_calls(st, first_call, call_bytes);
}

}  // namespace vesk::parsers::code::c_cpp
