// Web routes: router objects with URL prefixes (APIRouter, Blueprint, include_router),
// route decorators (verb methods and route with methods=[...]) and Django URL patterns.
#include <algorithm>
#include <array>
#include <variant>

#include <fmt/format.h>

#include "steps.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::parsers::code::python {

namespace {

constexpr std::array<std::string_view, 7> kVerbs = {"GET",    "POST", "PUT",    "PATCH",
                                                    "DELETE", "HEAD", "OPTIONS"};

std::optional<std::string_view> verb_of(std::string_view upper) {
  for (std::string_view v : kVerbs) {
    if (v == upper) return v;
  }
  return std::nullopt;
}

// The module's statements, an expression statement read as its children.
template <class F>
void for_each_top_level(const ParseContext& ctx, std::span<const TSNode> top, F&& f) {
  for (TSNode c : top) {
    if (ctx.is(c, Kind::ExpressionStatement)) {
      for (TSNode e : named_children(ctx, c)) f(e);
    } else {
      f(c);
    }
  }
}

void add_route(ParseContext& ctx, std::string_view method, std::string_view path,
               graph::Confidence confidence, std::optional<NodeId> handler,
               std::optional<std::string_view> raw) {
  std::string qname = fmt::format("{} {}", method, path);
  NodeId id = graph::node_id(ctx.repo, graph::NodeKind::ROUTE, qname);
  graph::Node node{id,
                   ctx.repo,
                   confidence,
                   {graph::text_cell(graph::CellType::ROUTE_METHOD, std::string(method))}};
  if (raw) {
    json::Writer w;
    w.begin_object().field("raw", *raw).end_object();
    node.cells.push_back(graph::json_cell(graph::CellType::CODE, w.take()));
  }
  ctx.nodes.push_back(std::move(node));
  if (handler) {
    ctx.edges.push_back(graph::Edge{
        id, *handler, graph::EdgeCategory::HANDLED_BY, graph::Confidence::Strong, {}});
  }
  graph::define(ctx.nav, id, qname, qname, graph::NodeKind::ROUTE, std::nullopt);
}

std::vector<std::string_view> route_methods(std::string_view args) {
  std::vector<std::string_view> out;
  size_t m = args.find("methods");
  if (m == std::string_view::npos) return {"GET"};
  size_t open = args.find('[', m + 7);
  if (open == std::string_view::npos) return {"GET"};
  size_t close = args.find(']', open + 1);
  if (close == std::string_view::npos) return {"GET"};
  std::string_view list = args.substr(open + 1, close - open - 1);
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string_view piece = list.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    piece = trim(piece);
    while (!piece.empty() && piece.front() == '\'') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == '\'') piece.remove_suffix(1);
    while (!piece.empty() && piece.front() == '"') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == '"') piece.remove_suffix(1);
    if (auto v = verb_of(ascii_upper(trim(piece)))) out.push_back(*v);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (out.empty()) out.push_back("GET");
  return out;
}

// The first string literal of the decorator's arguments, passing over the `methods` list and
// comments: @app.route(methods=["POST"], rule="/x") serves /x, not /POST. Without a call
// node to read, the first quoted text of the arguments.
std::optional<std::string_view> route_path_literal(const ParseContext& ctx, TSNode decorator,
                                                   std::string_view args_text) {
  TSNode call = first_named_child(decorator);
  TSNode args = ctx.field(call, ctx.f.arguments);
  if (!ctx.is(call, Kind::Call) || is_null(args)) return first_quoted_string(args_text);
  for (TSNode a : named_children(ctx, args)) {
    if (ctx.is(a, Kind::Comment)) continue;
    if (ctx.is(a, Kind::KeywordArgument) && ctx.text(ctx.field(a, ctx.f.name)) == "methods")
      continue;
    std::string_view text = ctx.text(a);
    if (text.find_first_of("'\"") == std::string_view::npos) continue;
    return first_quoted_string(text);
  }
  return std::nullopt;
}

// Where the `methods` list is read: the `methods` keyword of the decorator's call, so a
// comment such as `# methods=['POST']` lists no verb (no such keyword: no list). Without a
// call node to read, the arguments' text.
std::string_view methods_text(const ParseContext& ctx, TSNode decorator,
                              std::string_view args_text) {
  TSNode call = first_named_child(decorator);
  TSNode args = ctx.field(call, ctx.f.arguments);
  if (!ctx.is(call, Kind::Call) || is_null(args)) return args_text;
  for (TSNode a : named_children(ctx, args)) {
    if (ctx.is(a, Kind::KeywordArgument) && ctx.text(ctx.field(a, ctx.f.name)) == "methods")
      return ctx.text(a);
  }
  return {};
}

// Modules whose verb-named callables are no route registrations: `patch` of unittest.mock
// replaces an attribute, respx's `get` mocks a client call.
constexpr std::string_view kNonWebModules[] = {"unittest", "mock",      "pytest",   "pytest_mock",
                                               "asynctest", "freezegun", "responses", "respx",
                                               "requests_mock", "httpretty", "aioresponses"};

// The module the first name of a callee is bound to by the file's imports so far: `patch`
// after `from unittest.mock import patch` is "unittest.mock"; `mock.patch` after
// `import mock` is "mock".
std::optional<std::string_view> imported_module(const ParseContext& ctx, std::string_view callee) {
  std::string_view head = callee.substr(0, std::min(callee.find('.'), callee.size()));
  head = trim(head);
  std::optional<std::string_view> out;
  for (const graph::ImportStmt& i : ctx.imports) {
    if (const auto* sym = std::get_if<graph::ImportSymbol>(&i.target)) {
      if (sym->level == 0 && sym->alias.value_or(sym->name) == head) out = sym->module;
    } else if (const auto* mod = std::get_if<graph::ImportModule>(&i.target)) {
      std::string_view bound = mod->alias ? std::string_view(*mod->alias)
                                          : std::string_view(mod->path).substr(0, mod->path.find('.'));
      if (bound == head) out = mod->path;
    }
  }
  return out;
}

bool is_identifier_text(std::string_view s) {
  auto head = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (s.empty() || !head(s[0])) return false;
  return std::all_of(s.begin(), s.end(), [&](char c) { return head(c) || (c >= '0' && c <= '9'); });
}

// A "path" such as bcrypt.checkpw: names joined by dots, no '/' anywhere.
bool is_dotted_name(std::string_view s) {
  if (s.find('.') == std::string_view::npos) return false;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    if (!is_identifier_text(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)))
      return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// A decorator that reads like a route but registers none: one bound by its import to a
// mocking or test module, or one whose "path" is a dotted name (`@patch('bcrypt.checkpw')`).
bool is_no_route_decorator(const ParseContext& ctx, std::string_view callee, std::string_view path) {
  if (is_dotted_name(path)) return true;
  auto module = imported_module(ctx, callee);
  if (!module) return false;
  std::string_view root = module->substr(0, std::min(module->find('.'), module->size()));
  return std::find(std::begin(kNonWebModules), std::end(kNonWebModules), root) != std::end(kNonWebModules);
}

}  // namespace

void collect_router_prefixes(ParseContext& ctx, std::span<const TSNode> top) {
  // Each pass looks for calls of one or two names: a file without them has nothing for it.
  auto holds = [&](std::string_view word) { return ctx.source.find(word) != std::string_view::npos; };
  if (holds("APIRouter") || holds("Blueprint")) for_each_top_level(ctx, top, [&](TSNode n) {
    if (!ctx.is(n, Kind::Assignment)) return;
    TSNode left = ctx.field(n, ctx.f.left), right = ctx.field(n, ctx.f.right);
    if (!ctx.is(left, Kind::Identifier) || !ctx.is(right, Kind::Call)) return;
    std::string_view callee = last_dot_segment(ctx.text(ctx.field(right, ctx.f.function)));
    std::optional<std::string> prefix;
    if (callee == "APIRouter") {
      prefix = keyword_string_arg(ctx, right, "prefix");
    } else if (callee == "Blueprint") {
      prefix = keyword_string_arg(ctx, right, "url_prefix");
    } else {
      return;
    }
    if (prefix && !prefix->empty()) ctx.router_prefixes[ctx.str(left)] = std::move(*prefix);
  });
  if (holds("include_router")) for_each_top_level(ctx, top, [&](TSNode n) {
    if (!ctx.is(n, Kind::Call)) return;
    if (last_dot_segment(ctx.text(ctx.field(n, ctx.f.function))) != "include_router") return;
    TSNode router{};
    for (TSNode a : named_children(ctx, ctx.field(n, ctx.f.arguments))) {
      if (ctx.is(a, Kind::Identifier)) {
        router = a;
        break;
      }
    }
    if (is_null(router)) return;
    auto prefix = keyword_string_arg(ctx, n, "prefix");
    if (!prefix || prefix->empty()) return;
    std::string var = ctx.str(router);
    auto it = ctx.router_prefixes.find(var);
    if (it != ctx.router_prefixes.end()) {
      it->second = code_domain::join_route_path(*prefix, it->second);
    } else {
      ctx.router_prefixes.emplace(std::move(var), std::move(*prefix));
    }
  });
}

void decorator_routes(ParseContext& ctx, TSNode decorator, NodeId handler) {
  std::string_view t = ctx.text(decorator);
  while (!t.empty() && t.front() == '@') t.remove_prefix(1);
  t = trim(t);
  size_t paren = t.find('(');
  if (paren == std::string_view::npos) return;
  std::string_view callee = t.substr(0, paren);
  std::string_view args = t.substr(paren);
  std::string last = ascii_lower(last_dot_segment(callee));

  std::vector<std::string_view> methods;
  if (auto v = verb_of(ascii_upper(last))) {
    methods.push_back(*v);
  } else if (last == "route") {
    methods = route_methods(methods_text(ctx, decorator, args));
  } else {
    return;
  }
  auto path = route_path_literal(ctx, decorator, t.substr(paren + 1));
  if (!path || is_no_route_decorator(ctx, callee, *path)) return;

  size_t dot = callee.rfind('.');
  std::string_view receiver =
      dot == std::string_view::npos ? std::string_view{} : trim(callee.substr(0, dot));
  std::string_view prefix;
  if (auto it = ctx.router_prefixes.find(std::string(receiver)); it != ctx.router_prefixes.end()) {
    prefix = it->second;
    ++ctx.composed_routes;
  }
  // The frameworks serve a router's "/" under its prefix with the slash: "/items" + "/" is
  // "/items/" (FastAPI concatenates, Flask joins at one '/'); an empty path is the prefix itself.
  std::string route;
  if (path->empty()) {
    route = code_domain::normalize_route_path(prefix);
  } else if (!prefix.empty() && *path == "/") {
    std::string_view stem = prefix;
    while (!stem.empty() && stem.back() == '/') stem.remove_suffix(1);
    route = code_domain::normalize_route_path(fmt::format("{}/", stem));
  } else {
    route = code_domain::normalize_route_path(code_domain::join_route_path(prefix, *path));
  }
  for (std::string_view m : methods)
    add_route(ctx, m, route, graph::Confidence::Strong, handler, std::nullopt);
}

namespace {

// Every callee the walk takes holds "url" or "path", and a callee's text lies inside the
// statement's bytes: a statement holding neither has no route.
bool may_hold_url_patterns(const ParseContext& ctx, TSNode stmt) {
  uint32_t from = ts_node_start_byte(stmt), to = ts_node_end_byte(stmt);
  std::string_view whole =
      from <= to && to <= ctx.source.size() ? ctx.source.substr(from, to - from) : ctx.source;
  return whole.find("path") != std::string_view::npos || whole.find("url") != std::string_view::npos;
}

void url_pattern_call(ParseContext& ctx, TSNode n) {
  std::string_view fn = ctx.text(ctx.field(n, ctx.f.function));
  bool match = fn == "url" || fn == "path" || fn == "re_path" ||
               (fn.size() >= 5 && fn.ends_with(".path"));
  if (!match) return;
  // The first string literal of the arguments; a comment between them is no pattern.
  std::optional<std::string_view> raw;
  for (TSNode a : named_children(ctx, ctx.field(n, ctx.f.arguments))) {
    if (ctx.is(a, Kind::Comment)) continue;
    std::string_view text = ctx.text(a);
    if (text.find_first_of("'\"") == std::string_view::npos) continue;
    raw = first_quoted_string(text);
    break;
  }
  if (!raw) return;
  // The route label takes the leading '/' every other route and client endpoint has, so the
  // HTTP resolver can pair it; the path as written stays in a cell.
  std::string path = code_domain::normalize_route_path(*raw);
  std::optional<std::string_view> kept;
  if (path != *raw) kept = *raw;
  add_route(ctx, "ANY", path, graph::Confidence::Medium, std::nullopt, kept);
}

}  // namespace

void django_url_routes(ParseContext& ctx, TSNode stmt) {
  if (!may_hold_url_patterns(ctx, stmt)) return;
  std::vector<TSNode> stack{stmt};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    if (ctx.is(n, Kind::Call)) url_pattern_call(ctx, n);
    push_named_children(ctx, stack, n);
  }
}

void django_url_routes_in(ParseContext& ctx, TSNode stmt, std::span<const WalkNode> order) {
  if (!may_hold_url_patterns(ctx, stmt)) return;
  for (const WalkNode& w : order)
    if (w.kind == Kind::Call) url_pattern_call(ctx, w.node);
}

}  // namespace vesk::parsers::code::python
