// Routes declared in code: the Ktor routing DSL read from the tree, and the WebFlux router
// builder and Javalin forms found by a text scan of the source.
#include <algorithm>
#include <array>
#include <set>
#include <span>
#include <utility>

#include "state.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::kotlin::routes {
namespace {

constexpr std::pair<std::string_view, std::string_view> kVerbs[] = {
    {"get", "GET"},       {"post", "POST"}, {"put", "PUT"},         {"patch", "PATCH"},
    {"delete", "DELETE"}, {"head", "HEAD"}, {"options", "OPTIONS"},
};

constexpr std::string_view kMethods[7] = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD",
                                          "OPTIONS"};

bool is_ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Skips Unicode white space (and, when asked, closing parentheses) from `i`.
size_t skip_follow(std::string_view s, size_t i, bool parens) {
  while (i < s.size()) {
    std::string_view rest = s.substr(i);
    std::string_view t = vesk::text::trim_start(rest);
    i += rest.size() - t.size();
    if (parens && i < s.size() && s[i] == ')') {
      ++i;
      continue;
    }
    break;
  }
  return i;
}

// The bytes of one occurrence of a routing call name in the source.
struct RoutingSpan {
  uint32_t start = 0, end = 0;
  auto operator<=>(const RoutingSpan&) const = default;
};

// Every occurrence of a routing call name in the source (within words too), in source order,
// and whether one stands as a whole word. A routing call's name is an identifier, so a source
// without a whole-word one has no routing call and its tree need not be walked. Bytes outside
// ASCII count as word breaks: a doubtful case walks.
struct RoutingWords {
  std::vector<RoutingSpan> spans;
  bool whole_word = false;
};

RoutingWords routing_words(std::string_view s) {
  static constexpr std::string_view kWords[] = {"route", "get",  "post", "put",
                                                "patch", "delete", "head", "options"};
  // The names' first two bytes, as a set of byte pairs: a pair test per byte passes over
  // nearly all of a source without a branch taken.
  static constexpr auto kPairs = [] {
    std::array<uint64_t, 1024> t{};
    for (std::string_view w : kWords) {
      unsigned key = static_cast<unsigned char>(w[0]) | static_cast<unsigned char>(w[1]) << 8;
      t[key >> 6] |= uint64_t{1} << (key & 63);
    }
    return t;
  }();
  RoutingWords out;
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    unsigned key = static_cast<unsigned char>(s[i]) | static_cast<unsigned char>(s[i + 1]) << 8;
    if (!(kPairs[key >> 6] >> (key & 63) & 1)) continue;
    for (std::string_view w : kWords) {
      if (w[0] != s[i] || w[1] != s[i + 1] || s.substr(i, w.size()) != w) continue;
      size_t e = i + w.size();
      out.spans.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(e)});
      if ((i == 0 || !is_ident_char(s[i - 1])) && (e == s.size() || !is_ident_char(s[e])))
        out.whole_word = true;
      break;  // the names differ in their first two bytes: one at most starts here
    }
  }
  return out;
}

void push_route_node(std::string label, std::string_view method, std::vector<graph::Cell> extra,
                     const KotlinFile& f, KotlinState& st) {
  NodeId id = graph::node_id(f.repo, graph::NodeKind::ROUTE, label);
  std::vector<graph::Cell> cells;
  cells.push_back(graph::text_cell(graph::CellType::ROUTE_METHOD, std::string(method)));
  for (auto& c : extra) cells.push_back(std::move(c));
  st.nodes.push_back(graph::Node{id, f.repo, graph::Confidence::Medium, std::move(cells)});
  graph::define(st.nav, id, label, label, graph::NodeKind::ROUTE, std::nullopt);
}

}  // namespace

const VerbNeedles ROUTER_BUILDER{{".GET(\"", ".POST(\"", ".PUT(\"", ".PATCH(\"", ".DELETE(\"",
                                  ".HEAD(\"", ".OPTIONS(\""},
                                 FollowUp::None,
                                 false};
const VerbNeedles JAVALIN{{".get(\"", ".post(\"", ".put(\"", ".patch(\"", ".delete(\"", ".head(\"",
                           ".options(\""},
                          FollowUp::Comma,
                          false};
const VerbNeedles KTOR{{"get(\"", "post(\"", "put(\"", "patch(\"", "delete(\"", "head(\"",
                        "options(\""},
                       FollowUp::Brace,
                       true};

std::optional<std::string_view> ktor_verb(std::string_view name) {
  for (const auto& [word, method] : kVerbs)
    if (name == word) return method;
  return std::nullopt;
}

namespace {

// Whether `n` is an identifier over one of `spans` that is the first named child of
// `parent`, a call expression.
bool heads_call(TSNode n, TSNode parent, std::span<const RoutingSpan> spans) {
  uint32_t s = ts_node_start_byte(n), e = ts_node_end_byte(n);
  return kind_id(n) == Kind::Identifier &&
         std::binary_search(spans.begin(), spans.end(), RoutingSpan{s, e}) &&
         kind_id(parent) == Kind::CallExpression && ts_node_eq(first_named(parent), n);
}

// Whether the call `call` headed by a routing call name, or the call `outer` it is the
// callee of, is a routing call: a routing call's name heads either the call itself or its
// callee. `outer` is the call's parent, or a null node when it has none.
bool routes_at(TSNode call, TSNode outer, const KotlinFile& f) {
  if (classify_ktor_call(call, f).form != KtorCall::Form::Other) return true;
  return ts_node_eq(first_named(outer), call) &&
         classify_ktor_call(outer, f).form != KtorCall::Form::Other;
}

// Whether the tree holds a routing call. Every routing call has an identifier spelled as a
// routing call name heading a call expression (its callee, or its callee's callee), and the
// identifier's bytes are one of the names wherever they stand in the source; so only the
// nodes over such bytes are looked at, and the calls such an identifier heads classified.
// For a few places each is looked up from the root; for more, one walk enters only the
// subtrees that hold some (visiting no node twice: never more than a walk of the tree).
bool holds_routing_call(TSNode root, std::vector<RoutingSpan> spans, const KotlinFile& f) {
  if (spans.empty() || ts_node_is_null(root)) return false;
  std::sort(spans.begin(), spans.end());
  // A lookup from the root steps through the children before the way down at every level.
  constexpr size_t kLookups = 32;
  if (spans.size() <= kLookups) {
    for (const RoutingSpan& sp : spans) {
      // The deepest named node over these bytes: an identifier of exactly them lies on the
      // way down and has no named children, so it is that node when there is one.
      TSNode n = ts_node_named_descendant_for_byte_range(root, sp.start, sp.end);
      if (is_null(n) || ts_node_start_byte(n) != sp.start || ts_node_end_byte(n) != sp.end)
        continue;
      TSNode call = ts_node_parent(n);
      if (heads_call(n, call, spans) && routes_at(call, ts_node_parent(call), f)) return true;
    }
    return false;
  }
  // Whether some span lies within [s, e); spans are at most seven bytes long.
  auto holds = [&](uint32_t s, uint32_t e) {
    for (auto it = std::lower_bound(spans.begin(), spans.end(), RoutingSpan{s, 0});
         it != spans.end() && it->start < e; ++it)
      if (it->end <= e) return true;
    return false;
  };
  std::vector<TSNode> parents;  // the cursor's ancestors, innermost last
  TSTreeCursor cur = ts_tree_cursor_new(root);
  bool found = false;
  while (!found) {
    TSNode n = ts_tree_cursor_current_node(&cur);
    uint32_t s = ts_node_start_byte(n), e = ts_node_end_byte(n);
    bool inside = holds(s, e);
    if (inside && !parents.empty() && heads_call(n, parents.back(), spans) &&
        routes_at(parents.back(), parents.size() > 1 ? parents[parents.size() - 2] : TSNode{},
                  f)) {
      found = true;
      break;
    }
    if (inside && ts_tree_cursor_goto_first_child(&cur)) {
      parents.push_back(n);
      continue;
    }
    bool moved = false;
    while (!(moved = ts_tree_cursor_goto_next_sibling(&cur))) {
      if (!ts_tree_cursor_goto_parent(&cur)) break;
      parents.pop_back();
    }
    if (!moved) break;
  }
  ts_tree_cursor_delete(&cur);
  return found;
}

}  // namespace

std::optional<std::string> string_literal_content(TSNode lit, const KotlinFile& f) {
  uint32_t n = ts_node_child_count(lit);
  if (n < 2) return std::nullopt;
  TSNode first = ts_node_child(lit, 0);
  TSNode last = ts_node_child(lit, n - 1);
  auto is_quote = [](TSNode t) {
    return kind_of(t) == "\"" && ts_node_end_byte(t) - ts_node_start_byte(t) == 1;
  };
  if (!is_quote(first) || !is_quote(last) || ts_node_eq(first, last)) return std::nullopt;
  uint32_t a = ts_node_end_byte(first), b = ts_node_start_byte(last);
  if (b < a || b > f.source.size()) return std::nullopt;
  std::string_view t = f.source.substr(a, b - a);
  if (!f.source_is_utf8 && !is_valid_utf8(t)) return std::string();
  return std::string(t);
}

KtorCall classify_ktor_call(TSNode n, const KotlinFile& f) {
  if (kind_id(n) != Kind::CallExpression) return {};
  return classify_ktor_call(n, first_named(n), f);
}

KtorCall classify_ktor_call(TSNode n, TSNode callee, const KotlinFile& f) {
  KtorCall out;
  if (kind_id(n) != Kind::CallExpression) return out;
  // The callee's name is read before the lambda is looked for: nearly every call has some
  // other name, and is then no routing call whether it has a lambda or not.
  if (is_null(callee)) return out;
  Kind callee_kind = kind_id(callee);
  if (callee_kind == Kind::Identifier) {
    auto m = ktor_verb(text(f, callee));
    if (!m) return out;
    TSNode lambda = child_of(n, Kind::AnnotatedLambda);
    if (is_null(lambda)) return out;
    out.form = KtorCall::Form::Verb;
    out.method = m;
    out.lambda = lambda;
    return out;
  }
  if (callee_kind != Kind::CallExpression) return out;
  TSNode name = first_named(callee);
  if (kind_id(name) != Kind::Identifier) return out;
  std::string_view word = text(f, name);
  std::optional<std::string_view> method;
  if (word != "route") {
    method = ktor_verb(word);
    if (!method) return out;
  }
  TSNode lambda = child_of(n, Kind::AnnotatedLambda);
  if (is_null(lambda)) return out;
  TSNode args = child_of(callee, Kind::ValueArguments);
  TSNode arg = child(args, "value_argument");
  TSNode lit = first_named(arg);
  if (is_null(arg) || !is(lit, "string_literal")) return out;
  auto path = string_literal_content(lit, f);
  if (!path) return out;
  out.form = KtorCall::Form::WithPath;
  out.method = method;
  out.path = std::move(*path);
  out.args = args;
  out.lambda = lambda;
  return out;
}

void walk_ktor_routing(TSNode root, const KotlinFile& f, const VerbSites& sites,
                       KotlinState& st) {
  struct Pending {
    TSNode node;
    NodeId handler;
    size_t prefix;
  };
  std::vector<std::string> prefixes{""};
  std::vector<Pending> stack{{root, f.module_id, 0}};
  std::unordered_set<std::string> labels;
  std::set<std::pair<NodeId, NodeId>> handled;
  std::vector<TSNode> kids;
  ChildLister lister;
  if (RoutingWords words = routing_words(f.source);
      !words.whole_word || !holds_routing_call(root, std::move(words.spans), f))
    stack.clear();
  while (!stack.empty()) {
    auto [node, handler, p] = stack.back();
    stack.pop_back();
    if (kind_id(node) == Kind::FunctionDeclaration) {
      if (auto it = st.function_by_syntax.find(syntax_key(node)); it != st.function_by_syntax.end())
        handler = it->second;
    }
    KtorCall k = classify_ktor_call(node, f);
    if (k.form == KtorCall::Form::Other) {
      lister.named(node, kids);
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, handler, p});
      continue;
    }
    if (k.form == KtorCall::Form::WithPath && !k.method) {
      prefixes.push_back(code_domain::join_route_path(prefixes[p], k.path));
      size_t q = prefixes.size() - 1;
      stack.push_back({k.lambda, handler, q});
      stack.push_back({k.args, handler, p});
      continue;
    }
    std::optional<std::string> path;
    std::string_view written =
        k.form == KtorCall::Form::WithPath ? std::string_view(k.path) : std::string_view();
    if (!prefixes[p].empty()) {
      path = code_domain::compose_route(prefixes[p], written);
    } else if (k.form == KtorCall::Form::WithPath && (written.starts_with('/') || written.empty())) {
      // An empty path at the routing root is the root's own.
      path = written.empty() ? std::string("/") : std::string(written);
    }
    if (path) {
      std::string label = code_domain::route_label(*k.method, *path);
      NodeId id = graph::node_id(f.repo, graph::NodeKind::ROUTE, label);
      if (st.route_keys.insert(label).second)
        push_route_node(label, *k.method, {position_cell(node, f.path)}, f, st);
      if (handled.insert({id, handler}).second) {
        st.edges.push_back(graph::Edge{id, handler, graph::EdgeCategory::HANDLED_BY,
                                       graph::Confidence::Medium, {}});
        st.counters.ktor_handled_by += 1;
      }
      labels.insert(std::move(label));
    }
    stack.push_back({k.lambda, handler, p});
    if (k.form == KtorCall::Form::WithPath) stack.push_back({k.args, handler, p});
  }
  st.counters.ktor_ast_routes += labels.size();
  std::unordered_set<std::string> text_keys;
  verb_path_keys(scan_verb_calls(f.source, KTOR, sites.ktor), text_keys);
  st.counters.ktor_text_scan += text_keys.size();
}

NeedleSites needle_sites(std::string_view source, const VerbNeedles& table) {
  NeedleSites out;
  for (size_t row = 0; row < 7; ++row) {
    std::string_view needle = table.needles[row];
    for (size_t at = source.find(needle); at != std::string_view::npos;
         at = source.find(needle, at + 1))
      out[row].push_back(at);
  }
  return out;
}

VerbSites verb_sites(std::string_view source) {
  VerbSites out;
  const std::pair<const VerbNeedles*, NeedleSites*> tables[] = {
      {&ROUTER_BUILDER, &out.router_builder}, {&JAVALIN, &out.javalin}, {&KTOR, &out.ktor}};
  // Each needle ends at a quote right after an opening parenthesis: only the bytes before
  // such a quote are compared.
  for (size_t q = source.find('"', 1); q != std::string_view::npos; q = source.find('"', q + 1)) {
    if (source[q - 1] != '(') continue;
    size_t end = q + 1;
    for (const auto& [table, sites] : tables) {
      for (size_t row = 0; row < 7; ++row) {
        std::string_view needle = table->needles[row];
        if (needle.size() > end) continue;
        size_t at = end - needle.size();
        if (source.substr(at, needle.size()) == needle) (*sites)[row].push_back(at);
      }
    }
  }
  return out;
}

std::vector<std::pair<std::string_view, std::string>> scan_verb_calls(std::string_view source,
                                                                      const VerbNeedles& table) {
  return scan_verb_calls(source, table, needle_sites(source, table));
}

std::vector<std::pair<std::string_view, std::string>> scan_verb_calls(std::string_view source,
                                                                      const VerbNeedles& table,
                                                                      const NeedleSites& sites) {
  std::vector<std::pair<std::string_view, std::string>> out;
  for (size_t row = 0; row < 7; ++row) {
    std::string_view needle = table.needles[row];
    size_t pos = 0;
    for (size_t at : sites[row]) {
      // The first site at or after `pos`: what a search from `pos` would find.
      if (at < pos) continue;
      size_t after = at + needle.size();
      if (table.boundary && at > 0) {
        char b = source[at - 1];
        if (is_ident_char(b) || b == '.') {
          pos = after;
          continue;
        }
      }
      // Paths.get("/tmp", name) builds a file path and config.get("/key") reads a setting.
      if (needle.starts_with('.') && code_domain::is_no_router_receiver(code_domain::ident_before(source, at))) {
        pos = after;
        continue;
      }
      size_t i = after;
      while (i < source.size() && source[i] != '"') i += source[i] == '\\' ? 2 : 1;
      if (i >= source.size()) break;
      std::string_view path = source.substr(after, i - after);
      pos = i + 1;
      if (path.empty() || path.front() != '/') continue;
      bool ok = true;
      if (table.follow == FollowUp::Brace) {
        size_t j = skip_follow(source, pos, true);
        ok = j < source.size() && source[j] == '{';
      } else if (table.follow == FollowUp::Comma) {
        size_t j = skip_follow(source, pos, false);
        ok = j < source.size() && source[j] == ',';
      }
      if (ok) out.emplace_back(kMethods[row], std::string(path));
    }
  }
  return out;
}

void scan_text_routes(const KotlinFile& f, const VerbSites& sites, KotlinState& st) {
  const std::pair<const VerbNeedles*, const NeedleSites*> tables[] = {
      {&ROUTER_BUILDER, &sites.router_builder}, {&JAVALIN, &sites.javalin}};
  for (const auto& [table, table_sites] : tables) {
    for (auto& [method, path] : scan_verb_calls(f.source, *table, *table_sites)) {
      if (!f.source_is_utf8 && !is_valid_utf8(path)) continue;
      std::string label = std::string(method) + " " + path;
      if (st.route_keys.insert(label).second) push_route_node(label, method, {}, f, st);
    }
  }
}

}  // namespace vesk::parsers::code::kotlin::routes
