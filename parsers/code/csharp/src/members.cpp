// Methods and constructors: the METHOD node, the call sites of its body, [FromServices]
// parameters, and the body and attribute readers of the HTTP-client and route steps.
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "state.hpp"
#include "vesk/parsers/code/injection_counters.hpp"
#include "vesk/parsers/code/nodes.hpp"

namespace vesk::parsers::code::csharp {
namespace {

// Receiver texts longer than this are recorded empty. Every call of a chain a.B().C()...
// would otherwise copy the whole chain before it: quadratic in the chain's length (100,000
// chained calls would copy some 70 GB), and no binder resolves a receiver that long anyway.
constexpr size_t kReceiverTextCap = 4096;

std::string receiver_text(std::string_view t) {
  return t.size() > kReceiverTextCap ? std::string() : std::string(t);
}

graph::CallQualifier call_qualifier(const CallParts& p, const ParseState& st) {
  if (p.fn_kind == Kind::MemberAccessExpression) {
    std::string name = st.str(p.name);
    std::string_view recv_text = st.text(p.recv);
    // `this` is an anonymous token: its text, not its kind, tells it.
    if (!is_null(p.recv) && recv_text == "this") return graph::QSelfMethod{std::move(name)};
    if (st.is(p.recv, Kind::Identifier)) return graph::QAttribute{std::string(recv_text), std::move(name)};
    return graph::QComplexReceiver{receiver_text(recv_text), std::move(name)};
  }
  if (p.fn_kind == Kind::Identifier) return graph::QSelfMethod{st.str(p.fn)};
  return graph::QComplexReceiver{receiver_text(st.text(p.fn)), ""};
}

bool is_nested_code(Kind k) {
  return k == Kind::AnonymousMethodExpression || k == Kind::LocalFunctionStatement ||
         k == Kind::ClassDeclaration || k == Kind::LambdaExpression;
}

// Whether the subtree of `n` (of kind `k`) may hold an invocation or an object creation, the
// only nodes a body's readers act on. Both open their argument list after their first byte
// (after the callee or `new`), so an error-free subtree holds none unless a '(' follows its
// own first byte; a leaf is neither. Anything with a parse error is entered, since a
// recovered tree may lack the parenthesis or the callee.
bool may_hold_call(TSNode n, Kind k, ParseState& st) {
  if (k == Kind::InvocationExpression || k == Kind::ObjectCreationExpression) return true;
  if (ts_node_child_count(n) == 0) return false;
  if (ts_node_has_error(n)) return true;
  return has_open_paren(st, ts_node_start_byte(n) + 1, ts_node_end_byte(n));
}

// One walk of a method body serves three readers. Call sites and HTTP requests are read
// outside lambdas, anonymous methods, local functions and nested classes; Map* registrations
// everywhere. The stack takes the last child first, so later siblings come first; dropping
// the nested subtrees from that order gives exactly the order of a walk that never enters
// them, and dropping subtrees without calls changes no reader's order either. Registrations
// are minted after the walk, so the file's ENDPOINT nodes precede them.
void scan_body(TSNode body, NodeId method_id, ParseState& st) {
  struct Item {
    TSNode node;
    Kind kind;
    bool nested;
  };
  std::vector<Item> stack{{body, st.kind(body), false}};
  std::vector<std::pair<TSNode, std::optional<std::string_view>>> invocations;
  std::vector<TSNode> binders;  // locals a route group may be stored in
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    Kind k = it.kind;
    CallParts parts;
    if (k == Kind::VariableDeclarator || k == Kind::AssignmentExpression) binders.push_back(it.node);
    if (k == Kind::InvocationExpression) {
      parts = call_parts(it.node, st);
      invocations.emplace_back(it.node, parts.member);
    }
    if (!it.nested) {
      if (k == Kind::InvocationExpression) {
        st.out.calls.push_back(graph::CallSite{method_id, call_qualifier(parts, st), row(it.node)});
      }
      if (k == Kind::InvocationExpression || k == Kind::ObjectCreationExpression) {
        st.httpclient_endpoints += http_client_request(it.node, parts, method_id, st);
      }
    }
    // An invocation's own argument list holds one '('; any call inside it brings another.
    if (k == Kind::InvocationExpression && !ts_node_has_error(it.node) &&
        !has_open_parens(st, ts_node_start_byte(it.node) + 1, ts_node_end_byte(it.node), 2)) {
      continue;
    }
    each_named_child(st, it.node, [&](TSNode c) {
      Kind ck = st.kind(c);
      if (!may_hold_call(c, ck, st)) return;
      stack.push_back(Item{c, ck, it.nested || is_nested_code(ck)});
    });
  }
  // A method body's route-group locals are its own.
  auto outer = std::exchange(st.route_groups, {});
  if (std::any_of(invocations.begin(), invocations.end(),
                  [](const auto& c) { return c.second == "MapGroup"; }))
    bind_route_groups(std::move(binders), st);
  for (const auto& [call, member] : invocations)
    st.minimal_api_routes += minimal_api_route_named(call, member, method_id, st);
  st.route_groups = std::move(outer);
}

constexpr InjectionShape kSlotShape[] = {InjectionShape::CSHARP_CTOR,
                                         InjectionShape::CSHARP_PRIMARY_CTOR,
                                         InjectionShape::CSHARP_FROMSERVICES};

}  // namespace

void injected_parameters(TSNode params, NodeId owner, InjectSlot slot, bool attribute_required,
                         ParseState& st) {
  // A parameter's attributes open with a '[' in the list's text.
  if (attribute_required && !ts_node_has_error(params) &&
      !has_open_bracket(st, ts_node_start_byte(params), ts_node_end_byte(params))) {
    return;
  }
  for (TSNode p : named_children(params)) {
    if (!st.is(p, Kind::Parameter)) continue;
    if (attribute_required) {
      bool marked = false;
      for (const AttributeInfo& a : attributes_of(p, st)) {
        marked = marked || a.name == "FromServices" || a.name == "FromKeyedServices";
      }
      if (!marked) continue;
    }
    TSNode type = st.field(p, st.g->f.type);
    if (is_null(type)) continue;
    auto name = declared_type_name(type, st);
    if (!name) continue;
    st.out.unresolved.push_back(graph::UnresolvedRef{owner, st.module_id,
                                                     graph::QBare{std::move(*name)},
                                                     graph::EdgeCategory::INJECTS,
                                                     row(type)});
    count_injection(st.out.report, kSlotShape[static_cast<size_t>(slot)]);
  }
}

uint64_t method_declaration(TSNode member, const Siblings& at, const TypeContext& type,
                            ParseState& st) {
  TSNode name_node = st.field(member, st.g->f.name);
  if (is_null(name_node)) return 0;
  std::string_view name = st.text(name_node);
  std::string qname = fmt::format("{}::{}", type.qname, name);
  NodeId id = graph::node_id(st.repo, graph::NodeKind::METHOD, qname);
  st.out.nodes.push_back(
      graph::Node{id, st.repo, graph::Confidence::Strong, member_cells(member, at, st)});
  add_edge(st.out, type.id, id, graph::EdgeCategory::DEFINES);
  graph::define(st.out.nav, id, name, qname, graph::NodeKind::METHOD, type.id);

  TSNode params = st.field(member, st.g->f.parameters);
  if (!is_null(params)) injected_parameters(params, id, InjectSlot::FromServices, true, st);

  TSNode body = st.field(member, st.g->f.body);
  if (!is_null(body)) {
    scan_body(body, id, st);
  }
  std::vector<AttributeInfo> attrs = attributes_of(member, st, body);
  if (type.is_interface) st.refit_endpoints += refit_requests(attrs, id, st);
  return action_routes(attrs, type.route_prefix, type.name, name, id, st);
}

}  // namespace vesk::parsers::code::csharp
