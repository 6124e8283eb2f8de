// Bodies of functions and methods, read in one walk: the classes of local variables, the
// call sites (each static call also offered to the query recognition) and the HTTP client
// candidates, which are read once the locals are known.
#include <fmt/format.h>

#include "state.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/php/language.hpp"
#include "vesk/parsers/code/php/parse_file.hpp"

namespace vesk::parsers::code::php {
namespace {

// Receiver and callee texts are kept up to this many bytes: each call of a chain of n calls
// holds the text of the calls before it, so whole texts would cost n * n bytes.
constexpr size_t kMaxReceiverText = 1024;

std::string_view bounded(TSNode n, std::string_view src) {
  return node_utf8_prefix(n, src, kMaxReceiverText);
}

enum class BodyKind : uint8_t {
  Other,
  MemberCall,
  NullsafeMemberCall,
  ScopedCall,
  FunctionCall,
  Assignment,
  Parameter,
  Method,
  Excluded,
};

struct KindRow {
  std::string_view name;
  BodyKind kind;
};
constexpr KindRow kKindRows[] = {
    {"member_call_expression", BodyKind::MemberCall},
    {"nullsafe_member_call_expression", BodyKind::NullsafeMemberCall},
    {"scoped_call_expression", BodyKind::ScopedCall},
    {"function_call_expression", BodyKind::FunctionCall},
    {"assignment_expression", BodyKind::Assignment},
    {"simple_parameter", BodyKind::Parameter},
    {"property_promotion_parameter", BodyKind::Parameter},
    // Nested classes and functions are declarations of their own; closures run elsewhere
    // (arrow functions stay part of the body).
    {"class_declaration", BodyKind::Excluded},
    {"anonymous_function", BodyKind::Excluded},
    {"function_definition", BodyKind::Excluded},
    {"method_declaration", BodyKind::Method},  // an anonymous class's
};

const std::vector<BodyKind>& body_kinds() {
  static const std::vector<BodyKind> table =
      symbol_kind_table(tree_sitter_php(), kKindRows, BodyKind::Other);
  return table;
}

BodyKind body_kind(TSNode n) {
  const auto& t = body_kinds();
  TSSymbol s = ts_node_symbol(n);
  return s < t.size() ? t[s] : BodyKind::Other;
}

// The class a local variable is bound to, with where the binding is written: the binding
// written last in the source wins, whatever order the walk meets them in.
struct Binding {
  uint32_t at = 0;
  std::string cls;
};
using Bindings = std::unordered_map<std::string, Binding>;

void bind(Bindings& b, std::string_view var, uint32_t at, std::string cls) {
  auto [it, fresh] = b.try_emplace(std::string(var));
  if (fresh || at >= it->second.at) it->second = Binding{at, std::move(cls)};
}

void parameter_binding(TSNode p, std::string_view src, Bindings& b) {
  TSNode type = field(p, "type"), name = field(p, "name");
  if (!present(type) || !present(name)) return;
  if (auto c = class_type_name(text(type, src))) bind(b, text(name, src), ts_node_start_byte(p), *c);
}

void assignment_binding(TSNode n, std::string_view src, Bindings& b) {
  TSNode left = field(n, "left"), right = field(n, "right");
  if (kind(left) != "variable_name" || kind(right) != "object_creation_expression") return;
  TSNode first = ts_node_named_child(right, 0);
  std::string_view fk = kind(first);
  if (fk != "qualified_name" && fk != "relative_name" && fk != "name") return;
  if (auto c = class_type_name(text(first, src))) bind(b, text(left, src), ts_node_start_byte(n), *c);
}

// A member call whose receiver may turn out to be a typed local.
struct MemberSite {
  size_t call = 0;  // index in the file's call list
  std::string_view object;
};

}  // namespace

void walk_body(TSNode decl, NodeId caller, PhpParseState& st) {
  TSNode body = field(decl, "body");
  if (!present(body)) return;
  Bindings bindings;
  for (TSNode p : named_children(field(decl, "parameters")))
    if (body_kind(p) == BodyKind::Parameter) parameter_binding(p, st.src, bindings);

  std::vector<MemberSite> members;
  std::vector<TSNode> clients;  // client call candidates, in walk order
  std::unordered_set<std::string> test_clients;
  std::vector<TSNode> stack{body}, excluded;
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    switch (body_kind(n)) {
      case BodyKind::MemberCall: {
        std::string_view object = bounded(field(n, "object"), st.src);
        std::string name(text(field(n, "name"), st.src));
        if (object == "$this") {
          st.out.calls.push_back({caller, graph::QSelfMethod{std::move(name)}, row(n)});
        } else {
          members.push_back({st.out.calls.size(), object});
          st.out.calls.push_back(
              {caller, graph::QAttribute{std::string(object), std::move(name)}, row(n)});
        }
        clients.push_back(n);
        break;
      }
      case BodyKind::NullsafeMemberCall:
        clients.push_back(n);
        break;
      case BodyKind::ScopedCall:
        st.out.calls.push_back({caller,
                                graph::QAttribute{std::string(bounded(field(n, "scope"), st.src)),
                                                  std::string(text(field(n, "name"), st.src))},
                                row(n)});
        query_access(n, caller, st);
        break;
      case BodyKind::FunctionCall: {
        TSNode fn = field(n, "function");
        st.out.calls.push_back({caller, graph::QBare{std::string(bounded(fn, st.src))}, row(n)});
        if (text(fn, st.src) == "curl_setopt") clients.push_back(n);
        break;
      }
      case BodyKind::Assignment:
        assignment_binding(n, st.src, bindings);
        if (is_test_client_factory(field(n, "right"), st.src))
          test_clients.emplace(text(field(n, "left"), st.src));
        break;
      case BodyKind::Parameter:
        parameter_binding(n, st.src, bindings);
        break;
      case BodyKind::Method:
        // Its calls are the enclosing body's; the method itself makes no node.
        ++st.unread[static_cast<size_t>(UnreadForm::AnonymousClassMethods)];
        break;
      default:
        break;
    }
    // Children first to last, so the last is taken next.
    TSTreeCursor* cur = st.cursor.at(n);
    if (ts_tree_cursor_goto_first_child(cur)) {
      do {
        TSNode c = ts_tree_cursor_current_node(cur);
        if (!ts_node_is_named(c)) continue;
        if (body_kind(c) == BodyKind::Excluded) {
          excluded.push_back(c);
        } else {
          stack.push_back(c);
        }
      } while (ts_tree_cursor_goto_next_sibling(cur));
    }
  }
  // What a body declares of its own (a nested function or class, and what a closure
  // declares) makes no node.
  for (TSNode c : excluded) count_unread(c, UnreadForm::InFunctions, UnreadForm::InFunctions, st);

  LocalTypes locals;
  for (auto& [var, b] : bindings) locals.emplace(var, std::move(b.cls));
  for (const MemberSite& m : members) {
    auto it = locals.find(std::string(m.object));
    if (it == locals.end()) continue;
    auto& q = std::get<graph::QAttribute>(st.out.calls[m.call].qualifier);
    if (debug_enabled())
      report_line(st.out, fmt::format("[php-local-bind] {} -> {}::{}", m.object, it->second, q.name));
    q.base = it->second;
  }
  http_client_calls(body, clients, caller, locals, test_clients, st);
}

}  // namespace vesk::parsers::code::php
