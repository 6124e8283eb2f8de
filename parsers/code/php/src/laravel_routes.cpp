// Laravel route registrations read from the text of any PHP file: Route facade verbs under
// prefix and array groups, resource controllers, and $router variables. The scan works on
// bytes, never fails, and drops a registration it cannot read alone.
#include <algorithm>

#include <fmt/format.h>

#include "state.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::php {
namespace {

constexpr uint64_t kScanBudgetPerByte = 32;
constexpr uint64_t kScanBudgetBase = 1 << 20;
// Groups kept per file: every route looks its prefix up among them, so thousands of groups
// over thousands of routes would cost their product. Real route files hold tens.
constexpr size_t kMaxGroups = 4096;

struct RouteGroup {
  size_t start = 0, end = 0;
  std::string prefix;
};

bool is_quote(char c) { return c == '\'' || c == '"'; }

ScanBudget unlimited() { return ScanBudget{}; }

// The offset just past the string opened by the quote at `at`; none when it never closes
// (or the budget ends first).
std::optional<size_t> skip_string(std::string_view s, size_t at, ScanBudget& b) {
  const char q = s[at];
  const size_t end = b.window(at + 1, s.size());
  for (size_t i = at + 1; i < end; ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == q) {
      b.left += end - (i + 1);  // the unread rest of the window goes back
      return i + 1;
    }
  }
  return std::nullopt;
}

// find(c, from) within the budget.
size_t find_within(std::string_view s, char c, size_t from, ScanBudget& b) {
  const size_t end = b.window(from, s.size());
  size_t at = s.substr(0, end).find(c, from);
  if (at != std::string_view::npos) b.left += end - (at + 1);
  return at;
}

std::optional<std::pair<size_t, size_t>> closure_body(std::string_view s, size_t from,
                                                     ScanBudget& b) {
  size_t open = find_within(s, '{', from, b);
  if (open == std::string_view::npos) return std::nullopt;
  int64_t depth = 0;
  for (size_t i = open; i < s.size();) {
    if (b.window(i, i + 1) == i) return std::nullopt;
    const char c = s[i];
    if (is_quote(c)) {
      auto e = skip_string(s, i, b);
      if (!e) return std::nullopt;
      i = *e;
    } else if (c == '#' && i + 1 < s.size() && s[i + 1] == '[') {
      ++i;
    } else if (c == '#' || (c == '/' && i + 1 < s.size() && s[i + 1] == '/')) {
      size_t lf = find_within(s, '\n', i, b);
      if (lf == std::string_view::npos) return std::nullopt;
      i = lf + 1;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t close = i + 2;
      while (true) {
        close = find_within(s, '*', close, b);
        if (close == std::string_view::npos) return std::nullopt;
        if (close + 1 < s.size() && s[close + 1] == '/') break;
        ++close;
      }
      i = close + 2;
    } else if (c == '{') {
      ++depth;
      ++i;
    } else if (c == '}') {
      if (depth == 1) return std::pair<size_t, size_t>{open, i};
      --depth;
      ++i;
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

// The closure body of a group call whose arguments go on at `o`.
std::optional<std::pair<size_t, size_t>> group_body_span(std::string_view s, size_t o,
                                                        ScanBudget& b) {
  for (size_t i = o; i < s.size();) {
    if (b.window(i, i + 1) == i) return std::nullopt;
    const char c = s[i];
    if (is_quote(c)) {
      auto e = skip_string(s, i, b);
      if (!e) return std::nullopt;
      i = *e;
    } else if (c == ';' || c == '}') {
      return std::nullopt;
    } else if (s.size() - i >= 8 && s.substr(i, 8) == "function") {
      return closure_body(s, i, b);
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

std::string group_prefix_at(const std::vector<RouteGroup>& groups, size_t offset) {
  std::vector<const RouteGroup*> holding;
  for (const RouteGroup& g : groups)
    if (g.start < offset && g.end > offset) holding.push_back(&g);
  std::stable_sort(holding.begin(), holding.end(),
                   [](const RouteGroup* a, const RouteGroup* b) { return a->start < b->start; });
  std::string out;
  for (const RouteGroup* g : holding) out = code_domain::join_route_path(out, g->prefix);
  return out;
}

namespace {

// The framework's route provider serves routes/api.php under /api; without that prefix its
// registrations would merge with those of routes/web.php into one route of two handlers. A
// file that opens its own `api` group (a provider mapping it bare) keeps the group's prefix.
std::string with_file_prefix(std::string_view file, std::string group) {
  if (file != "routes/api.php" && !file.ends_with("/routes/api.php")) return group;
  std::string_view g = group;
  while (g.starts_with('/')) g.remove_prefix(1);
  if (g == "api" || g.starts_with("api/")) return group;
  return group.empty() ? std::string("api") : code_domain::join_route_path("api", group);
}

}  // namespace

NodeId add_route_node(std::string_view method, std::string_view path, PhpParseState& st) {
  std::string qname = fmt::format("{} {}", method, path);
  NodeId id = graph::node_id(st.repo, graph::NodeKind::ROUTE, qname);
  std::vector<graph::Cell> cells;
  cells.push_back(graph::text_cell(graph::CellType::ROUTE_METHOD, std::string(method)));
  st.out.nodes.push_back(graph::Node{id, st.repo, graph::Confidence::Medium, std::move(cells)});
  graph::define(st.out.nav, id, qname, qname, graph::NodeKind::ROUTE, std::nullopt);
  return id;
}

std::string_view strip_quote_chars(std::string_view s) {
  while (!s.empty() && is_quote(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_quote(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> split_commas(std::string_view s) {
  std::vector<std::string_view> out;
  size_t from = 0;
  while (true) {
    size_t c = s.find(',', from);
    out.push_back(s.substr(from, c == std::string_view::npos ? std::string_view::npos : c - from));
    if (c == std::string_view::npos) break;
    from = c + 1;
  }
  return out;
}

bool ident_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A qualified class name as written in a string ('App\Http\ShowProfile').
bool is_class_name(std::string_view s) {
  while (s.starts_with('\\')) s.remove_prefix(1);
  if (s.empty() || !(ident_byte(s[0]) && !(s[0] >= '0' && s[0] <= '9'))) return false;
  for (char c : s)
    if (!ident_byte(c) && c != '\\') return false;
  return !s.ends_with('\\');
}

// The class a `Name::class` constant at `at` names (short name), or none.
std::optional<std::string_view> class_constant(std::string_view s, size_t at) {
  size_t e = at;
  while (e < s.size() && (ident_byte(s[e]) || s[e] == '\\')) ++e;
  if (e == at || s.substr(e, 7) != "::class" || (e + 7 < s.size() && ident_byte(s[e + 7])))
    return std::nullopt;
  std::string_view name = s.substr(at, e - at);
  if (!is_class_name(name)) return std::nullopt;
  return after_last_backslash(name);
}

// The controller class and method a facade route's handler argument names, if any.
std::optional<std::pair<std::string, std::string>> route_handler(std::string_view s, size_t at,
                                                                 ScanBudget& b) {
  while (at < s.size() && (s[at] == '\t' || s[at] == '\n' || s[at] == '\f' || s[at] == '\r' ||
                           s[at] == ' ' || s[at] == ','))
    ++at;
  if (at >= s.size()) return std::nullopt;
  std::string_view cls, method;
  if (is_quote(s[at])) {
    auto q = first_quoted(s.substr(at), &b);
    if (!q) return std::nullopt;
    size_t sep = q->content.find('@');
    if (sep == std::string_view::npos) {
      // A class name alone is an invokable controller.
      if (!is_class_name(q->content)) return std::nullopt;
      cls = after_last_backslash(q->content);
      method = "__invoke";
    } else {
      cls = trim_ws(after_last_backslash(q->content.substr(0, sep)));
      method = trim_ws(q->content.substr(sep + 1));
    }
  } else if (s[at] == '[') {
    auto lit = bracket_literal(s.substr(at), &b);
    if (!lit) return std::nullopt;
    std::vector<std::string_view> pieces = split_commas(lit->content);
    if (pieces.size() < 2) return std::nullopt;
    std::string_view c = trim_ws(pieces[0]);
    while (c.ends_with("::class")) c.remove_suffix(7);
    cls = after_last_backslash(trim_ws(c));
    method = strip_quote_chars(trim_ws(pieces[1]));
  } else if (auto name = class_constant(s, at)) {
    // An invokable controller (FetchOverviewController::class): the framework calls its
    // __invoke.
    cls = *name;
    method = "__invoke";
  } else {
    return std::nullopt;
  }
  if (cls.empty() || method.empty()) return std::nullopt;
  return std::pair{std::string(cls), std::string(method)};
}

// Whether the needle at `s` follows a plain variable ($router), not a property, a static
// member or the object itself ($this->get(...) is a test client's request or the class's
// own method, never a registration on a router).
bool router_receiver(std::string_view src, size_t s) {
  size_t i = s;
  while (i > 0 && ident_byte(src[i - 1])) --i;
  if (i == 0 || src[i - 1] != '$' || src.substr(i, s - i) == "this") return false;
  const size_t dollar = i - 1;
  if (dollar >= 2) {
    std::string_view before = src.substr(dollar - 2, 2);
    if (before == "::" || before == "->") return false;
  }
  return true;
}

struct Verb {
  std::string_view needle, method;
};

// The byte spans of the classes, interfaces, traits, enums and named functions of a file,
// sorted. Route files register on a router at their top level (in closures too); a call in
// a class or function ($order->get('/x') in a model, $http->delete('/audit') in a service)
// is a call on an object, not a registration.
std::vector<std::pair<uint32_t, uint32_t>> declaration_spans(TSNode root, PhpParseState& st) {
  constexpr std::string_view kDeclarations[] = {"class_declaration", "interface_declaration",
                                                "trait_declaration", "enum_declaration",
                                                "function_definition"};
  constexpr std::string_view kStatementLists[] = {"program",      "namespace_definition",
                                                  "compound_statement", "if_statement",
                                                  "else_clause",  "else_if_clause",
                                                  "colon_block",  "declare_statement"};
  std::vector<std::pair<uint32_t, uint32_t>> out;
  std::vector<TSNode> stack{root};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    each_named_child(st.cursor, n, [&](TSNode k) {
      std::string_view kind = ts_node_type(k);
      if (std::find(std::begin(kDeclarations), std::end(kDeclarations), kind) != std::end(kDeclarations))
        out.emplace_back(ts_node_start_byte(k), ts_node_end_byte(k));
      else if (std::find(std::begin(kStatementLists), std::end(kStatementLists), kind) != std::end(kStatementLists))
        stack.push_back(k);
    });
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool in_declaration(const std::vector<std::pair<uint32_t, uint32_t>>& spans, size_t at) {
  auto it = std::upper_bound(spans.begin(), spans.end(), at,
                             [](size_t v, const std::pair<uint32_t, uint32_t>& sp) { return v < sp.first; });
  return it != spans.begin() && at < std::prev(it)->second;
}

// The actions of a resource controller in the framework's order; an API resource leaves out
// the two that serve forms.
struct ResourceAction {
  std::string_view action, method;
  bool member = false;      // on the member's path (/photos/{photo})
  std::string_view suffix;  // after that path
  bool api = true;
};
constexpr ResourceAction kResourceActions[] = {
    {"index", "GET", false, "", true},     {"create", "GET", false, "/create", false},
    {"store", "POST", false, "", true},    {"show", "GET", true, "", true},
    {"edit", "GET", true, "/edit", false}, {"update", "PUT", true, "", true},
    {"update", "PATCH", true, "", true},   {"destroy", "DELETE", true, "", true},
};

struct ResourcePaths {
  std::string collection, member;
};

// The paths of a resource name: 'photos' serves /photos and /photos/{photo}; a nested
// 'albums.songs' serves /albums/{album}/songs and /albums/{album}/songs/{song}; a name
// with a slash ('admin/photos') keeps what comes before its last slash as a plain prefix.
ResourcePaths resource_paths(std::string_view name) {
  std::string prefix;
  if (size_t slash = name.rfind('/'); slash != std::string_view::npos) {
    prefix = name.substr(0, slash);
    name = name.substr(slash + 1);
  }
  auto wildcard = [](std::string_view seg) {
    std::string w = code_domain::singular_resource(seg);
    std::replace(w.begin(), w.end(), '-', '_');
    return "{" + w + "}";
  };
  ResourcePaths out;
  out.collection = prefix;
  for (size_t from = 0;;) {
    size_t dot = name.find('.', from);
    std::string_view seg = name.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
    out.collection = code_domain::join_route_path(out.collection, seg);
    if (dot == std::string_view::npos) {
      out.member = code_domain::join_route_path(out.collection, wildcard(seg));
      break;
    }
    out.collection = code_domain::join_route_path(out.collection, wildcard(seg));
    from = dot + 1;
  }
  return out;
}

// The controller class a resource names after its path (PhotoController::class or a quoted
// class name), short name.
std::optional<std::string> resource_controller(std::string_view s, size_t at) {
  while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r' || s[at] == ','))
    ++at;
  if (at >= s.size()) return std::nullopt;
  if (is_quote(s[at])) {
    auto q = first_quoted(s.substr(at));
    if (!q || !is_class_name(q->content)) return std::nullopt;
    return std::string(after_last_backslash(q->content));
  }
  if (auto name = class_constant(s, at)) return std::string(*name);
  return std::nullopt;
}

// The offset of the `close` byte that ends a bracketed run whose contents go on at `from`
// (strings skipped, nesting counted); none when it never closes.
std::optional<size_t> matching_close(std::string_view s, size_t from, char open, char close,
                                     ScanBudget& b) {
  int64_t depth = 1;
  for (size_t i = from; i < s.size();) {
    if (b.window(i, i + 1) == i) return std::nullopt;
    const char c = s[i];
    if (is_quote(c)) {
      auto e = skip_string(s, i, b);
      if (!e) return std::nullopt;
      i = *e;
      continue;
    }
    if (c == open) ++depth;
    if (c == close && --depth == 0) return i;
    ++i;
  }
  return std::nullopt;
}

std::optional<size_t> call_end(std::string_view s, size_t from, ScanBudget& b) {
  return matching_close(s, from, '(', ')', b);
}

// The quoted names of a text ("['index', 'show']" or "'index', 'show'").
std::vector<std::string_view> quoted_names(std::string_view s, ScanBudget& b) {
  std::vector<std::string_view> out;
  for (size_t at = 0; at < s.size();) {
    auto q = first_quoted(s.substr(at), &b);
    if (!q) break;
    out.push_back(q->content);
    at += q->end;
  }
  return out;
}

// The actions a resource keeps: its only/except options, written as an options array in
// the call (['only' => [...]]) or as calls chained on it (->only([...]), ->except(...)).
struct ActionFilter {
  std::optional<std::vector<std::string_view>> only;
  std::vector<std::string_view> except;
  bool keeps(std::string_view action) const {
    if (only && std::find(only->begin(), only->end(), action) == only->end()) return false;
    return std::find(except.begin(), except.end(), action) == except.end();
  }
};

ActionFilter action_filter(std::string_view s, size_t after_path, ScanBudget& b) {
  ActionFilter out;
  auto end = call_end(s, after_path, b);
  if (!end) return out;
  auto take = [&](std::string_view key, std::string_view list) {
    std::vector<std::string_view> names = quoted_names(list, b);
    if (key == "only") out.only = std::move(names);
    else out.except.insert(out.except.end(), names.begin(), names.end());
  };
  const std::string_view args = s.substr(after_path, *end - after_path);
  for (std::string_view key : {std::string_view("only"), std::string_view("except")})
    for (char quote : {'\'', '"'}) {
      const std::string k = std::string(1, quote) + std::string(key) + quote;
      size_t at = args.find(k);
      if (at == std::string_view::npos) continue;
      size_t v = at + k.size();
      while (v < args.size() && (args[v] == ' ' || args[v] == '\t' || args[v] == '\n' || args[v] == '\r')) ++v;
      if (!args.substr(v).starts_with("=>")) continue;
      v += 2;
      while (v < args.size() && (args[v] == ' ' || args[v] == '\t' || args[v] == '\n' || args[v] == '\r')) ++v;
      if (auto lit = bracket_literal(args.substr(v), &b)) take(key, lit->content);
      else if (auto q = first_quoted(args.substr(v), &b)) take(key, args.substr(v, q->end));
    }
  // The chain: ->only([...])->names([...])->except('x') ...
  size_t i = *end + 1;
  for (int links = 0; links < 16; ++links) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    if (s.substr(i, 2) != "->") break;
    size_t w = i + 2;
    while (w < s.size() && ident_byte(s[w])) ++w;
    std::string_view word = s.substr(i + 2, w - i - 2);
    if (w >= s.size() || s[w] != '(') break;
    auto close = call_end(s, w + 1, b);
    if (!close) break;
    if (word == "only" || word == "except") take(word, s.substr(w + 1, *close - w - 1));
    i = *close + 1;
  }
  return out;
}

}  // namespace

std::optional<Quoted> first_quoted(std::string_view s, ScanBudget* budget) {
  ScanBudget own = unlimited();
  ScanBudget& b = budget ? *budget : own;
  const size_t end = b.window(0, s.size());
  size_t open = s.substr(0, end).find_first_of("'\"");
  if (open == std::string_view::npos) return std::nullopt;
  b.left += end - (open + 1);
  auto close = skip_string(s, open, b);
  if (!close) return std::nullopt;
  return Quoted{s.substr(open + 1, *close - open - 2), *close};
}

std::optional<Quoted> bracket_literal(std::string_view s, ScanBudget* budget) {
  ScanBudget own = unlimited();
  ScanBudget& b = budget ? *budget : own;
  if (s.size() <= 1 || s[0] != '[') return std::nullopt;
  auto close = matching_close(s, 1, '[', ']', b);
  if (!close) return std::nullopt;
  return Quoted{s.substr(1, *close - 1), *close + 1};
}

void laravel_route_scan(TSNode root, PhpParseState& st) {
  const std::string_view src = st.src;
  std::vector<RouteGroup> groups;
  ScanBudget budget{kScanBudgetPerByte * src.size() + kScanBudgetBase};

  // Prefix groups: Route::prefix('api')->group(function () { ... }).
  for (std::string_view needle : {std::string_view("Route::prefix("), std::string_view("->prefix(")}) {
    for (size_t at = src.find(needle); at != std::string_view::npos; at = src.find(needle, at)) {
      const size_t p = at + needle.size();
      auto q = first_quoted(src.substr(p), &budget);
      if (!q) {
        at = p;
        continue;
      }
      const size_t after = p + q->end;
      if (!q->content.empty())
        if (auto body = group_body_span(src, after, budget))
          if (groups.size() < kMaxGroups)
            groups.push_back({body->first, body->second, std::string(q->content)});
      at = after;
    }
  }
  // Array groups: Route::group(['prefix' => 'admin', ...], function () { ... }).
  constexpr std::string_view kGroup = "Route::group(";
  for (size_t at = src.find(kGroup); at != std::string_view::npos; at = src.find(kGroup, at)) {
    const size_t p = at + kGroup.size();
    size_t i = p;
    while (i < src.size() && (src[i] == ' ' || src[i] == '\t' || src[i] == '\n' ||
                              src[i] == '\r' || src[i] == '\f' || src[i] == '\v'))
      ++i;
    auto lit = bracket_literal(src.substr(i), &budget);
    if (!lit) {
      at = p;
      continue;
    }
    const size_t after = i + lit->end;
    std::string_view content = lit->content;
    std::optional<std::string_view> value;
    for (std::string_view key : {std::string_view("'prefix'"), std::string_view("\"prefix\"")}) {
      size_t k = content.find(key);
      if (k == std::string_view::npos) continue;
      std::string_view rest = content.substr(k + key.size());
      size_t j = 0;
      while (j < rest.size() && (rest[j] == ' ' || rest[j] == '\t' || rest[j] == '\n' ||
                                 rest[j] == '\r' || rest[j] == '\f' || rest[j] == '\v'))
        ++j;
      if (rest.substr(j).starts_with("=>"))
        if (auto q = first_quoted(rest.substr(j + 2), &budget)) value = q->content;
      break;
    }
    if (value && !value->empty())
      if (auto body = group_body_span(src, after, budget))
        if (groups.size() < kMaxGroups)
        groups.push_back({body->first, body->second, std::string(*value)});
    at = after;
  }

  uint64_t count = 0;
  auto full_path = [&](size_t p, std::string_view path) {
    std::string prefix = group_prefix_at(groups, p);
    if (!prefix.empty()) ++count;
    prefix = with_file_prefix(st.path, std::move(prefix));
    return code_domain::normalize_route_path(code_domain::join_route_path(prefix, path));
  };
  constexpr Verb kFacadeVerbs[] = {
      {"Route::get(", "GET"},       {"Route::post(", "POST"},       {"Route::put(", "PUT"},
      {"Route::patch(", "PATCH"},   {"Route::delete(", "DELETE"},   {"Route::options(", "OPTIONS"},
      {"Route::any(", "ANY"}};
  for (const Verb& v : kFacadeVerbs) {
    for (size_t at = src.find(v.needle); at != std::string_view::npos;
         at = src.find(v.needle, at)) {
      const size_t p = at + v.needle.size();
      auto q = first_quoted(src.substr(p), &budget);
      if (!q) {
        at = p;
        continue;
      }
      const size_t after = p + q->end;
      NodeId route = add_route_node(v.method, full_path(p, q->content), st);
      if (auto h = route_handler(src, after, budget))
        st.out.unresolved.push_back(graph::UnresolvedRef{
            route, st.module_id, graph::QAttribute{std::move(h->first), std::move(h->second)},
            graph::EdgeCategory::HANDLED_BY, line_of(st, at)});
      at = after;
    }
  }
  // Resource controllers: each action the resource serves, on the path the framework gives
  // it, bound to the controller's action.
  for (std::string_view needle :
       {std::string_view("Route::resource("), std::string_view("Route::apiResource(")}) {
    const bool api = needle == "Route::apiResource(";
    for (size_t at = src.find(needle); at != std::string_view::npos; at = src.find(needle, at)) {
      const size_t p = at + needle.size();
      auto q = first_quoted(src.substr(p), &budget);
      if (!q) {
        at = p;
        continue;
      }
      const size_t after = p + q->end;
      const std::string group = group_prefix_at(groups, p);
      const std::string prefix = with_file_prefix(st.path, group);
      const ResourcePaths paths = resource_paths(q->content);
      const std::optional<std::string> controller = resource_controller(src, after);
      const ActionFilter filter = action_filter(src, after, budget);
      const uint32_t line = line_of(st, at);
      for (const ResourceAction& a : kResourceActions) {
        if ((api && !a.api) || !filter.keeps(a.action)) continue;
        std::string path = a.member ? paths.member : paths.collection;
        path += a.suffix;
        if (!group.empty()) ++count;
        NodeId route = add_route_node(
            a.method, code_domain::normalize_route_path(code_domain::join_route_path(prefix, path)), st);
        if (controller)
          st.out.unresolved.push_back(graph::UnresolvedRef{route, st.module_id,
                                                           graph::QAttribute{*controller, std::string(a.action)},
                                                           graph::EdgeCategory::HANDLED_BY, line});
      }
      at = after;
    }
  }
  if (count != 0)
    report_line(st.out, fmt::format("[php-routes] laravel {} routes under {} prefix groups in {}",
                                    count, groups.size(), st.path));

  // Router variables: $router->get('/health', ...), paths as written, outside classes and
  // named functions. The spans are read once, at the first receiver that passes.
  std::optional<std::vector<std::pair<uint32_t, uint32_t>>> spans;
  auto registers = [&](size_t at) {
    if (!router_receiver(src, at)) return false;
    if (!spans) spans = declaration_spans(root, st);
    return !in_declaration(*spans, at);
  };
  constexpr Verb kRouterVerbs[] = {
      {"->get(", "GET"},       {"->post(", "POST"},       {"->put(", "PUT"},
      {"->patch(", "PATCH"},   {"->delete(", "DELETE"},   {"->options(", "OPTIONS"},
      {"->any(", "ANY"}};
  for (const Verb& v : kRouterVerbs) {
    for (size_t at = src.find(v.needle); at != std::string_view::npos;
         at = src.find(v.needle, at)) {
      const size_t p = at + v.needle.size();
      if (!registers(at)) {
        at = p;
        continue;
      }
      // A registration's path is its first argument: $user->delete(); return redirect('/x')
      // names no route.
      size_t arg = p;
      while (arg < src.size() && (src[arg] == ' ' || src[arg] == '\t' || src[arg] == '\n' || src[arg] == '\r'))
        ++arg;
      auto q = arg < src.size() && is_quote(src[arg]) ? first_quoted(src.substr(p), &budget) : std::nullopt;
      if (!q) {
        at = p;
        continue;
      }
      if (q->content.starts_with('/')) {
        add_route_node(v.method, q->content, st);
      } else if (q->content.empty()) {
        // An empty path is the group's own, where a handler follows it.
        size_t next = p + q->end;
        while (next < src.size() && (src[next] == ' ' || src[next] == '\t' || src[next] == '\n' || src[next] == '\r'))
          ++next;
        if (next < src.size() && src[next] == ',') add_route_node(v.method, "/", st);
      }
      at = p + q->end;
    }
  }
  // Mapped routes: $router->map(['GET', 'POST'], '/hook', ...).
  constexpr std::string_view kMap = "->map(";
  for (size_t at = src.find(kMap); at != std::string_view::npos; at = src.find(kMap, at)) {
    const size_t p = at + kMap.size();
    if (!registers(at)) {
      at = p;
      continue;
    }
    auto lit = bracket_literal(src.substr(p), &budget);
    size_t comma = lit ? find_within(src, ',', p + lit->end, budget) : std::string_view::npos;
    auto q = comma != std::string_view::npos ? first_quoted(src.substr(comma + 1), &budget)
                                             : std::nullopt;
    if (!q) {
      at += 7;
      continue;
    }
    if (q->content.starts_with('/')) {
      for (std::string_view piece : split_commas(lit->content)) {
        std::string m(strip_quote_chars(trim_ws(piece)));
        for (char& c : m)
          if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (!m.empty()) add_route_node(m, q->content, st);
      }
    }
    at = comma + 1 + q->end;
  }
}

}  // namespace vesk::parsers::code::php
