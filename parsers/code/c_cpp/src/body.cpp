// Function bodies: parameter and local variable types, call sites with their qualifiers, and
// the using declarations written in a body. One explicit-stack walk over the body; lambdas and
// local function definitions are not entered, so their calls belong to no one.
#include <string>

#include "c_cpp.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::c_cpp {
namespace {

void record_cpp_parameter(TSNode param, NodeId fn_id, CppParseState& st) {
  std::string_view k = kind(param);
  if (k != "parameter_declaration" && k != "optional_parameter_declaration" &&
      k != "variadic_parameter_declaration")
    return;
  TSNode type = cc_field(param, st.f.type);
  TSNode decl = cc_field(param, st.f.declarator);
  if (ts_node_is_null(type) || ts_node_is_null(decl)) return;
  std::optional<std::string> t = type_text(type, st);
  std::optional<std::string_view> n = declarator_identifier(decl, st);
  if (t && n) graph::add_local_type(st.out.nav, fn_id, *n, *t);
}

void record_cpp_parameters_of(TSNode list, NodeId fn_id, CppParseState& st) {
  // record_cpp_parameter reads no child list through the cursor.
  each_named_child(st.list_cursor, list, [&](TSNode p) { record_cpp_parameter(p, fn_id, st); });
}

std::string remove_whitespace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') out += c;
  return out;
}

graph::CallQualifier call_qualifier(TSNode callee, const CppParseState& st) {
  std::string_view k = kind(callee);
  if (k == "identifier") return graph::QBare{std::string(cc_text(callee, st))};
  if (k == "field_expression") {
    TSNode arg = cc_field(callee, st.f.argument);
    std::string_view base = ts_node_is_null(arg) ? std::string_view{} : cc_text(arg, st);
    TSNode field = cc_field(callee, st.f.field);
    std::string name(ts_node_is_null(field) ? std::string_view{} : cc_text(field, st));
    if (base == "this") return graph::QSelfMethod{std::move(name)};
    return graph::QAttribute{std::string(base), std::move(name)};
  }
  if (k == "qualified_identifier") {
    std::string_view t = cc_text(callee, st);
    const size_t sep = t.rfind("::");
    if (sep == std::string_view::npos) return graph::QBare{std::string(t)};
    return graph::QAttribute{std::string(t.substr(0, sep)), std::string(t.substr(sep + 2))};
  }
  return graph::QComplexReceiver{std::string(cc_text(callee, st)), {}};
}

// The arguments a call's list passes, comments not counted; unknown where an argument is a
// pack expansion (it may pass any number) or the call shows no list.
uint16_t argument_count(TSNode list, CppParseState& st) {
  if (ts_node_is_null(list)) return graph::kArgsUnknown;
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

void record_local_declaration(TSNode decl, NodeId fn_id, CppParseState& st) {
  TSNode type = cc_field(decl, st.f.type);
  if (ts_node_is_null(type)) return;
  const bool is_auto = is_kind(type, "placeholder_type_specifier");
  std::optional<std::string> t;
  if (!is_auto) {
    t = type_text(type, st);
    if (!t) return;
  }
  // declarator_identifier and inferred_type read no child list through the cursor.
  TSTreeCursor* cur = st.list_cursor.at(decl);
  if (ts_tree_cursor_goto_first_child(cur)) {
    do {
      if (ts_tree_cursor_current_field_id(cur) != st.f.declarator) continue;
      TSNode d = ts_tree_cursor_current_node(cur);
      std::optional<std::string_view> n = declarator_identifier(d, st);
      if (!n) continue;
      if (is_auto) {
        if (!is_kind(d, "init_declarator")) continue;
        graph::add_local_type(st.out.nav, fn_id, *n, inferred_type(d, st));
      } else {
        graph::add_local_type(st.out.nav, fn_id, *n, *t);
      }
    } while (ts_tree_cursor_goto_next_sibling(cur));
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

void walk_function_body(TSNode definition, NodeId fn_id, std::string_view ns, CppParseState& st) {
  // Parameters: down the declarator chain to the function declarator.
  for (TSNode d = cc_field(definition, st.f.declarator); !ts_node_is_null(d);) {
    if (is_kind(d, "reference_declarator")) {
      d = cc_first_named(d);
    } else if (is_kind(d, "function_declarator")) {
      TSNode params = cc_field(d, st.f.parameters);
      if (!ts_node_is_null(params)) record_cpp_parameters_of(params, fn_id, st);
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
  for (;;) {
    TSNode n = ts_tree_cursor_current_node(cur);
    const CppKind k = kind_of(n);
    const bool take = depth == 0 || (ts_node_is_named(n) && k != CppKind::LambdaExpression &&
                                     k != CppKind::FunctionDefinition);
    if (take) {
      if (k != CppKind::Literal && ts_node_child_count(n) > 0 && ts_tree_cursor_goto_first_child(cur)) {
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
      TSNode up = ts_tree_cursor_current_node(cur);
      keep(up, kind_of(up));
    }
    if (done) break;
  }
  for (size_t i = found.size(); i > 0; --i) {
    TSNode n = found[i - 1];
    switch (kind_of(n)) {
      case CppKind::CallExpression: {
        TSNode fn = cc_field(n, st.f.function);
        if (!ts_node_is_null(fn))
          st.out.calls.push_back(graph::CallSite{fn_id, call_qualifier(fn, st), ts_node_start_point(n).row,
                                                 argument_count(cc_field(n, st.f.arguments), st)});
        break;
      }
      case CppKind::Declaration: record_local_declaration(n, fn_id, st); break;
      case CppKind::ForRangeLoop: {
        TSNode type = cc_field(n, st.f.type);
        TSNode decl = cc_field(n, st.f.declarator);
        if (!ts_node_is_null(type) && !ts_node_is_null(decl)) {
          if (auto name = declarator_identifier(decl, st)) {
            if (is_kind(type, "placeholder_type_specifier")) {
              graph::add_local_type(st.out.nav, fn_id, *name, "");
            } else if (auto t = type_text(type, st)) {
              graph::add_local_type(st.out.nav, fn_id, *name, *t);
            }
          }
        }
        break;
      }
      case CppKind::CatchClause: {
        TSNode params = cc_field(n, st.f.parameters);
        if (!ts_node_is_null(params)) record_cpp_parameters_of(params, fn_id, st);
        break;
      }
      case CppKind::UsingDeclaration: record_using(n, ns, st); break;
      default: break;
    }
  }
}

}  // namespace vesk::parsers::code::c_cpp
