// ROUTE nodes: controller route prefixes with their [controller] and [action] tokens, action
// routes of verb attributes, and minimal-API Map* registrations with MapGroup prefixes.
#include <fmt/format.h>

#include <algorithm>

#include "state.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/parsers/code/nodes.hpp"

namespace vesk::parsers::code::csharp {
namespace {

constexpr VerbName kActionVerbs[] = {
    {"Route", "ANY"},       {"HttpGet", "GET"},       {"HttpPost", "POST"},
    {"HttpPut", "PUT"},     {"HttpDelete", "DELETE"}, {"HttpPatch", "PATCH"},
    {"HttpHead", "HEAD"},   {"HttpOptions", "OPTIONS"}};
constexpr VerbName kMapVerbs[] = {
    {"MapGet", "GET"},       {"MapPost", "POST"},   {"MapPut", "PUT"},
    {"MapDelete", "DELETE"}, {"MapPatch", "PATCH"}, {"MapHead", "HEAD"},
    {"MapOptions", "OPTIONS"}};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

std::string controller_stem(std::string_view type_name) {
  constexpr std::string_view kSuffix = "Controller";
  if (type_name.size() >= kSuffix.size() && type_name.ends_with(kSuffix))
    type_name.remove_suffix(kSuffix.size());
  return ascii_lower(type_name);
}

// The Map* registration of an invocation, as its verb; none for any other call.
std::optional<std::string_view> registration_verb(TSNode call, const ParseState& st) {
  if (!st.is(call, Kind::InvocationExpression)) return std::nullopt;
  TSNode fn = st.field(call, st.g->f.function);
  if (!st.is(fn, Kind::MemberAccessExpression)) return std::nullopt;
  auto name = member_name(fn, st);
  if (!name) return std::nullopt;
  return verb_of(kMapVerbs, *name);
}

void push_handler_ref(NodeId route, graph::CallQualifier q, uint32_t line, ParseState& st) {
  st.out.unresolved.push_back(graph::UnresolvedRef{
      route, st.module_id, std::move(q), graph::EdgeCategory::HANDLED_BY, line});
}

}  // namespace

NodeId add_route(std::string_view method, std::string_view path, ParseState& st) {
  std::string qname = code_domain::route_label(method, path);
  return add_node(st.out, st.repo, graph::NodeKind::ROUTE, qname, qname, std::nullopt,
                  {graph::text_cell(graph::CellType::ROUTE_METHOD, std::string(method))});
}

NodeId add_route_handled_by(std::string_view method, std::string_view path, NodeId handler,
                            ParseState& st) {
  NodeId id = add_route(method, path, st);
  add_edge(st.out, id, handler, graph::EdgeCategory::HANDLED_BY);
  return id;
}

std::string replace_route_token(std::string_view tmpl, std::string_view token,
                                std::string_view replacement) {
  std::string bracket = fmt::format("[{}]", token);
  std::string brace = fmt::format("{{{}}}", token);
  std::string folded = ascii_lower(tmpl);
  std::string_view low(folded);
  std::string out;
  out.reserve(tmpl.size());
  size_t i = 0;
  while (i < tmpl.size()) {
    std::string_view rest = low.substr(i);
    if (rest.starts_with(bracket)) {
      out += replacement;
      i += bracket.size();
    } else if (rest.starts_with(brace)) {
      out += replacement;
      i += brace.size();
    } else {
      out += tmpl[i++];
    }
  }
  return out;
}

std::string substitute_route_tokens(std::string_view tmpl, std::string_view type_name,
                                    std::string_view action) {
  std::string with_controller = replace_route_token(tmpl, "controller", controller_stem(type_name));
  return replace_route_token(with_controller, "action", ascii_lower(action));
}

std::string class_route_prefix(std::span<const AttributeInfo> attrs, std::string_view type_name,
                               NodeId type_id, ParseState& st) {
  const AttributeInfo* route = nullptr;
  for (const AttributeInfo& a : attrs) {
    if (a.name == "Route" && a.value && !a.value->empty()) {
      route = &a;
      break;
    }
  }
  if (route == nullptr) return {};
  std::string prefix = replace_route_token(*route->value, "controller", controller_stem(type_name));
  if (!prefix.empty()) {
    std::string path =
        code_domain::normalize_route_path(substitute_route_tokens(prefix, type_name, ""));
    add_route_handled_by("ANY", path, type_id, st);
  }
  return prefix;
}

uint64_t action_routes(std::span<const AttributeInfo> attrs, std::string_view prefix,
                       std::string_view type_name, std::string_view method_name,
                       NodeId method_id, ParseState& st) {
  uint64_t n = 0;
  auto mint = [&](std::string_view verb, std::string_view tmpl) {
    std::string path;
    if (tmpl.starts_with("/") || tmpl.starts_with("~/")) {
      // An absolute template leaves the controller prefix behind.
      while (tmpl.starts_with("~")) tmpl.remove_prefix(1);
      path = code_domain::normalize_route_path(tmpl);
    } else if (tmpl.empty() && prefix.empty()) {
      // No template anywhere: the action is reached by the conventional route
      // "{controller}/{action}", and an Index action by its controller's path as well.
      if (method_name == "Index") {
        add_route_handled_by(verb, substitute_route_tokens("/[controller]", type_name, method_name),
                             method_id, st);
        ++n;
      }
      path = "/[controller]/[action]";
    } else {
      // An absent or empty template is the prefix itself.
      if (tmpl.empty()) tmpl = "/";
      path = code_domain::normalize_route_path(code_domain::join_route_path(prefix, tmpl));
    }
    path = substitute_route_tokens(path, type_name, method_name);
    add_route_handled_by(verb, path, method_id, st);
    ++n;
  };
  // `[HttpGet] [Route("{id}")]` is one route: a verb attribute without a template only
  // restricts the verb of the action's [Route] templates, as ASP.NET reads it.
  std::vector<std::string_view> bare_verbs;
  bool has_route = false;
  for (const AttributeInfo& a : attrs) {
    auto verb = verb_of(kActionVerbs, a.name);
    if (!verb) continue;
    if (a.name == "Route") has_route = true;
    else if (!a.value || a.value->empty()) bare_verbs.push_back(*verb);
  }
  const bool verbs_on_routes = has_route && !bare_verbs.empty();
  for (const AttributeInfo& a : attrs) {
    auto verb = verb_of(kActionVerbs, a.name);
    if (!verb) continue;
    std::string_view tmpl = a.value ? std::string_view(*a.value) : std::string_view();
    if (verbs_on_routes && a.name == "Route") {
      for (std::string_view v : bare_verbs) mint(v, tmpl);
      continue;
    }
    if (verbs_on_routes && tmpl.empty()) continue;  // its verb went to the [Route] templates
    mint(*verb, tmpl);
  }
  return n;
}

namespace {

// The prefix of a route-group value: MapGroup calls chained outermost first, over calls
// that configure the group (".WithTags(..)", ".RequireAuthorization()"), starting from a
// local bound to a group; none when the value is no group. Chains run 100,000 deep in
// generated code: a loop, down the receivers only.
std::optional<std::string> group_value(TSNode value, const ParseState& st) {
  std::vector<std::string> groups;  // innermost first
  std::optional<std::string> base;
  bool grouped = false;
  TSNode node = value;
  while (true) {
    if (st.is(node, Kind::Identifier)) {
      if (!st.route_groups.empty()) {
        // The binding in force where the local is read: the last one made before it.
        auto it = st.route_groups.find(st.str(node));
        uint32_t at = ts_node_start_byte(node);
        if (it != st.route_groups.end())
          for (const auto& [made, prefix] : it->second)
            if (made <= at) base = prefix;
      }
      break;
    }
    if (!st.is(node, Kind::InvocationExpression)) break;
    TSNode fn = st.field(node, st.g->f.function);
    if (!st.is(fn, Kind::MemberAccessExpression)) break;
    auto name = member_name(fn, st);
    if (!name || verb_of(kMapVerbs, *name)) break;
    if (*name == "MapGroup") {
      grouped = true;
      auto p = string_literal_value(argument_value(node, false, st), st);
      // A group without a literal prefix hides every group outside it.
      if (!p) break;
      groups.push_back(std::move(*p));
    }
    node = st.field(fn, st.g->f.expression);
  }
  if (!grouped && !base) return std::nullopt;
  std::string prefix = base.value_or("");
  for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
    prefix = code_domain::join_route_path(prefix, *it);
  }
  return prefix;
}

}  // namespace

std::string map_group_prefix(TSNode member_access, const ParseState& st) {
  return group_value(st.field(member_access, st.g->f.expression), st).value_or("");
}

void bind_route_groups(std::vector<TSNode> binders, ParseState& st) {
  std::sort(binders.begin(), binders.end(), [](TSNode a, TSNode b) {
    return ts_node_start_byte(a) < ts_node_start_byte(b);
  });
  for (TSNode b : binders) {
    TSNode name{}, value{};
    uint32_t n = ts_node_named_child_count(b);
    if (st.is(b, Kind::VariableDeclarator)) {
      name = st.field(b, st.g->f.name);
      if (n >= 2) value = ts_node_named_child(b, n - 1);
    } else if (n == 2) {
      // Only a plain `api = …;` rebinds the local.
      name = ts_node_named_child(b, 0);
      TSNode op = ts_node_next_sibling(name);
      if (!is_null(op) && std::string_view(ts_node_type(op)) == "=") value = ts_node_named_child(b, 1);
    }
    if (!st.is(name, Kind::Identifier) || is_null(value) || ts_node_eq(name, value)) continue;
    auto prefix = group_value(value, st);
    if (!prefix && st.route_groups.empty()) continue;
    st.route_groups[st.str(name)].emplace_back(ts_node_end_byte(b), std::move(prefix));
  }
}

namespace {

// One Map* registration given its verb (none: the call registers nothing).
uint64_t registered_route(TSNode call, std::optional<std::string_view> verb, NodeId scope_id,
                          ParseState& st) {
  if (!verb) return 0;
  auto tmpl = string_literal_value(argument_value(call, false, st), st);
  if (!tmpl) return 0;
  TSNode fn = st.field(call, st.g->f.function);
  std::string path = code_domain::normalize_route_path(
      code_domain::join_route_path(map_group_prefix(fn, st), *tmpl));
  TSNode handler = argument_value(call, true, st);
  Kind hk = st.kind(handler);
  if (hk == Kind::Identifier) {
    NodeId route = add_route(*verb, path, st);
    push_handler_ref(route, graph::QBare{st.str(handler)}, row(handler), st);
    return 1;
  }
  if (hk == Kind::MemberAccessExpression) {
    TSNode base = st.field(handler, st.g->f.expression);
    auto name = member_name(handler, st);
    if (st.is(base, Kind::Identifier) && name) {
      NodeId route = add_route(*verb, path, st);
      push_handler_ref(route, graph::QAttribute{st.str(base), std::move(*name)}, row(handler), st);
      return 1;
    }
  }
  // A lambda, an anonymous method or any other expression: the code around it handles it.
  // That code is often the whole Program.cs, so the route is found at its own registration
  // (a line, no span: a change inside the lambda still maps where it did).
  NodeId route = add_route_handled_by(*verb, path, scope_id, st);
  std::string site = "{\"file\":\"";
  json::escape_into(site, st.path);
  site += fmt::format("\",\"start_line\":{}}}", row(call));
  for (auto it = st.out.nodes.rbegin(); it != st.out.nodes.rend(); ++it)
    if (it->id == route) {
      it->cells.push_back(graph::json_cell(graph::CellType::POSITION, std::move(site)));
      break;
    }
  return 1;
}

}  // namespace

uint64_t minimal_api_route(TSNode call, NodeId scope_id, ParseState& st) {
  return registered_route(call, registration_verb(call, st), scope_id, st);
}

uint64_t minimal_api_route_named(TSNode call, std::optional<std::string_view> member,
                                 NodeId scope_id, ParseState& st) {
  if (!member || !st.is(call, Kind::InvocationExpression)) return 0;
  return registered_route(call, verb_of(kMapVerbs, *member), scope_id, st);
}

uint64_t minimal_api_routes(TSNode root, NodeId scope_id, ParseState& st) {
  uint64_t n = 0;
  std::vector<TSNode> stack{root}, calls, binders;
  bool grouped = false;
  while (!stack.empty()) {
    TSNode node = stack.back();
    stack.pop_back();
    push_named_children(st, stack, node);
    Kind k = st.kind(node);
    if (k == Kind::VariableDeclarator || k == Kind::AssignmentExpression) binders.push_back(node);
    if (k != Kind::InvocationExpression) continue;
    calls.push_back(node);
    TSNode fn = st.field(node, st.g->f.function);
    grouped = grouped || (st.is(fn, Kind::MemberAccessExpression) && member_name(fn, st) == "MapGroup");
  }
  if (grouped || !st.route_groups.empty()) bind_route_groups(std::move(binders), st);
  for (TSNode call : calls) n += minimal_api_route(call, scope_id, st);
  return n;
}

}  // namespace vesk::parsers::code::csharp
