// Methods and functions: the node, then up to three walks of the body (call sites with
// ActiveRecord queries, HTTP client calls, instance-variable types from constructor calls).
#include <fmt/format.h>

#include "state.hpp"
#include "vesk/parsers/code/nodes.hpp"

namespace vesk::parsers::code::ruby {
namespace {

// Children a body walk neither examines nor enters: their calls belong to definitions of
// their own. The member-type walk leaves out `class << self` bodies too.
bool ruby_nested_definition(Kind k, bool singleton_class_too) {
  return k == Kind::Class || k == Kind::Module || k == Kind::Method ||
         k == Kind::SingletonMethod || (singleton_class_too && k == Kind::SingletonClass);
}

// Calls f(node) for the body and every node below it outside nested definitions, each once,
// with an explicit stack (pop the last, push the children in source order).
template <class F>
void ruby_walk_body(TSNode body, bool singleton_class_too, RubyParseState& st,
                    std::vector<TSNode>& stack, F&& f) {
  stack.clear();
  stack.push_back(body);
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    f(n);
    each_named_kid(st, n, [&](TSNode c) {
      if (!ruby_nested_definition(st.kind(c), singleton_class_too)) stack.push_back(c);
    });
  }
}

void ruby_member_type(RubyParseState& st, NodeId owner, std::string_view name,
                      std::string type) {
  auto [it, fresh] = st.member_type_index.try_emplace(owner, st.member_types.size());
  if (fresh) st.member_types.emplace_back(owner, MemberTypes{});
  MemberTypes& m = st.member_types[it->second].second;
  auto [at, first] = m.index.try_emplace(std::string(name), m.entries.size());
  if (first) {
    m.entries.emplace_back(std::string(name), std::move(type));
    return;
  }
  std::optional<std::string>& held = m.entries[at->second].second;
  if (held && *held != type) held.reset();  // two assignments disagree: no type, for good
}

void ruby_member_types(TSNode method, TSNode body, NodeId class_id, RubyParseState& st,
                       std::vector<TSNode>& stack) {
  std::unordered_map<std::string, std::string> param_types;
  each_named_kid(st, st.field(method, st.g->f.parameters), [&](TSNode p) {
    Kind k = st.kind(p);
    if (k != Kind::OptionalParameter && k != Kind::KeywordParameter) return;
    TSNode name = st.field(p, st.g->f.name);
    TSNode value = st.field(p, st.g->f.value);
    if (!present(name) || !present(value)) return;
    if (auto t = constructed_type(value, st)) param_types[std::string(st.text(name))] = *t;
  });
  ruby_walk_body(body, true, st, stack, [&](TSNode n) {
    Kind k = st.kind(n);
    if (k != Kind::Assignment &&
        !(k == Kind::OperatorAssignment && st.text(st.field(n, st.g->f.op)) == "||="))
      return;
    TSNode left = st.field(n, st.g->f.left);
    TSNode right = st.field(n, st.g->f.right);
    if (!st.is(left, Kind::InstanceVariable) || !present(right)) return;
    std::optional<std::string> type;
    if (st.is(right, Kind::Identifier)) {
      auto it = param_types.find(std::string(st.text(right)));
      if (it != param_types.end()) type = it->second;
    } else {
      type = constructed_type(right, st);
    }
    if (type) ruby_member_type(st, class_id, st.text(left), std::move(*type));
  });
}

}  // namespace

std::optional<std::string> constructed_type(TSNode n, const RubyParseState& st) {
  if (!st.is(n, Kind::Call) || st.text(st.field(n, st.g->f.method)) != "new") return std::nullopt;
  TSNode recv = st.field(n, st.g->f.receiver);
  std::string_view t;
  if (st.is(recv, Kind::Constant)) {
    t = st.text(recv);
  } else if (st.is(recv, Kind::ScopeResolution)) {
    t = st.text(st.field(recv, st.g->f.name));
  }
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

void parse_method(TSNode node, const DeclSite& at, std::string_view container_qname,
                  NodeId container_id, RubyParseState& st) {
  TSNode name = st.field(node, st.g->f.name);
  if (!present(name)) return;
  std::string_view name_text = st.text(name);
  auto container_kind = st.out.nav.kinds.find(container_id);
  bool in_file = container_kind != st.out.nav.kinds.end() &&
                 container_kind->second == graph::NodeKind::MODULE;
  bool in_class = container_kind != st.out.nav.kinds.end() &&
                  container_kind->second == graph::NodeKind::CLASS;
  std::string qname = fmt::format("{}::{}", container_qname, name_text);
  NodeId id = add_node(st.out, st.repo, in_file ? graph::NodeKind::FUNCTION : graph::NodeKind::METHOD,
                       name_text, qname, container_id,
                       ruby_decl_cells(node, at, st));
  add_edge(st.out, container_id, id, graph::EdgeCategory::DEFINES);
  bool instance = st.is(node, Kind::Method);
  TSNode body = st.field(node, st.g->f.body);
  if (!present(body)) return;
  std::vector<TSNode> stack;
  ruby_walk_body(body, false, st, stack, [&](TSNode n) {
    if (!st.is(n, Kind::Call)) return;
    record_call(n, id, instance, st);
    record_query(n, id, st);
  });
  uint64_t clients = 0;
  ruby_walk_body(body, false, st, stack, [&](TSNode n) {
    if (st.is(n, Kind::Call) && record_http_call(n, id, st)) ++clients;
  });
  st.endpoint_count += clients;
  if (instance && in_class) ruby_member_types(node, body, container_id, st, stack);
}

}  // namespace vesk::parsers::code::ruby
