// Call sites of Scala bodies and the HTTP client calls among them: Play-WS style url(...)
// chains, sttp verb calls on uri"..." strings, and akka-http HttpRequest(...) values.
#include "vesk/code_domain/endpoints.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"
#include "walk.hpp"

namespace vesk::parsers::code::scala {
namespace {

// Walks a body's syntax tree twice for two separate results. One walk turns call expressions into
// CallSite records, classified by the shape of the callee; the other picks out calls that look
// like HTTP requests, works out verb and URL, and adds endpoints. Both use walk_body, whose list
// of visited nodes lets the HTTP walk climb from a `url(...)` call to a verb later in the chain.
// Results are appended to the caller's ScalaWalk, which is shared across the file.
constexpr std::string_view kPlaceholder = "${\u2026}";
// Each step climbs one field access and the call around it, so a verb is looked for in at most
// eight links after `url(...)`.
constexpr int kChainLimit = 8;

// One examined node with the index of its parent's entry (-1 for the body), so that a
// walk can look up its ancestors without asking the tree.
struct Visit {
  TSNode node;
  int64_t parent = -1;
};

// Depth first from the body, the last pushed child first, leaving out `pruned` kinds.
template <class F>
void walk_body(TSNode body, std::initializer_list<std::string_view> pruned, F&& examine) {
  // Entries are only appended and parents are indices, so links stay valid when the vector grows.
  std::vector<Visit> seen;
  std::vector<Visit> stack{{body, -1}};
  while (!stack.empty()) {
    Visit v = stack.back();
    stack.pop_back();
    // The entry must exist before `examine` runs, since the callback climbs from its own index.
    seen.push_back(v);
    const int64_t self = int64_t(seen.size()) - 1;
    examine(v.node, self, seen);
    for_each_child(v.node, [&](TSNode c, TSFieldId) {
      if (!ts_node_is_named(c)) return;
      std::string_view k = kind(c);
      // Pruning tests children only: a body that is itself of a pruned kind is still walked. As
      // the stack reverses siblings, `f(); g()` in a block visits g first, so results are not in
      // source order.
      for (std::string_view p : pruned)
        if (p == k) return;
      stack.push_back({c, self});
    });
  }
}

std::optional<std::string_view> http_verb(std::string_view name) {
  constexpr std::string_view kVerbs[] = {"GET", "PUT", "POST", "HEAD", "PATCH", "DELETE", "OPTIONS"};
  // Seven is the length of OPTIONS, the longest verb; the check also keeps the copy inside `up`.
  if (name.size() > 7) return std::nullopt;
  char up[8] = {};
  for (size_t i = 0; i < name.size(); ++i)
    up[i] = name[i] >= 'a' && name[i] <= 'z' ? char(name[i] - 'a' + 'A') : name[i];
  std::string_view u(up, name.size());
  for (std::string_view v : kVerbs)
    if (v == u) return v;
  return std::nullopt;
}

struct StringValue {
  std::string text;
  // Set when an interpolation was replaced by the placeholder; it lowers the endpoint's confidence
  // to Medium.
  bool templated = false;
};

// Removing quotes in a loop covers both "x" and triple-quoted strings.
std::string_view strip_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

// For s"/users/$id/posts" the text becomes "/users/${…}/posts" with `templated` set. An
// interpolated string without interpolations stays untemplated, and other node kinds give nullopt.
std::optional<StringValue> string_value(TSNode n, std::string_view src) {
  std::string_view k = kind(n);
  if (k == "string") return StringValue{std::string(strip_quotes(text(n, src))), false};
  if (k != "interpolated_string_expression") return std::nullopt;
  auto inner = child_of_kind(n, "interpolated_string");
  if (!inner) return std::nullopt;
  std::string_view t = text(*inner, src);
  // Node offsets count from the start of the file, while `t` starts at the inner string, so `s` is
  // subtracted from each.
  const uint32_t s = ts_node_start_byte(*inner);
  StringValue out;
  size_t prev = 0;
  for (TSNode part : named_children(*inner)) {
    if (kind(part) != "interpolation") continue;
    size_t b = ts_node_start_byte(part) - s, e = ts_node_end_byte(part) - s;
    // Keeps `b - prev` from wrapping below zero and `prev` within `t`.
    if (b < prev || e > t.size()) continue;
    out.text += t.substr(prev, b - prev);
    out.text += kPlaceholder;
    prev = e;
    out.templated = true;
  }
  if (prev <= t.size()) out.text += t.substr(prev);
  out.text = std::string(strip_quotes(out.text));
  return out;
}

// Arguments that are not strings are skipped: `url(base, "/x")` gives "/x".
std::optional<StringValue> first_string_argument(TSNode args, std::string_view src) {
  for (TSNode c : named_children(args))
    if (auto v = string_value(c, src)) return v;
  return std::nullopt;
}

// In `ws.url(u).withBody(b).post()`, the first step reads withBody, which is no verb, and moves to
// that call; the second reads post and returns POST.
std::optional<std::string_view> chained_verb(int64_t call, const std::vector<Visit>& seen,
                                             std::string_view src) {
  int64_t cur = call;
  for (int step = 0; step < kChainLimit; ++step) {
    int64_t p = seen[size_t(cur)].parent;
    if (p < 0) return std::nullopt;
    TSNode pn = seen[size_t(p)].node;
    if (kind(pn) != "field_expression") return std::nullopt;
    TSNode value = field(pn, "value");
    // The current call must be the receiver of the field access for the chain to continue.
    if (!present(value) || !ts_node_eq(value, seen[size_t(cur)].node)) return std::nullopt;
    if (auto v = http_verb(text(field(pn, "field"), src))) return v;
    int64_t pp = seen[size_t(p)].parent;
    // The enclosing call is required only after the verb test, so a trailing `.get` without
    // parentheses counts too.
    if (pp < 0 || kind(seen[size_t(pp)].node) != "call_expression") return std::nullopt;
    cur = pp;
  }
  return std::nullopt;
}

// Accepts both `HttpMethods.POST` and a plain `POST`.
std::optional<std::string_view> expression_verb(TSNode e, std::string_view src) {
  std::string_view k = kind(e);
  if (k == "field_expression") return http_verb(text(field(e, "field"), src));
  if (k == "identifier") return http_verb(text(e, src));
  return std::nullopt;
}

}  // namespace

// Lambdas are pruned here but not in http_client_calls, so a request inside a lambda can yield an
// endpoint without a call site. Nested functions and types are left out of both walks.
void collect_call_sites(TSNode body, std::string_view src, NodeId from, BareCall bare,
                        ScalaWalk& walk) {
  walk_body(body,
            {"class_definition", "object_definition", "lambda_expression", "function_definition"},
            [&](TSNode n, int64_t, const std::vector<Visit>&) {
              if (kind(n) != "call_expression") return;
              TSNode fn = field(n, "function");
              if (!present(fn)) return;
              graph::CallQualifier q;
              std::string_view fk = kind(fn);
              if (fk == "field_expression") {
                TSNode value = field(fn, "value");
                std::string_view v = node_utf8_prefix(value, src, kMaxReceiverText);
                std::string name(text(field(fn, "field"), src));
                // `this.load()` becomes QSelfMethod, `repo.find()` becomes QAttribute with
                // receiver repo, and `a.b.find()` becomes QComplexReceiver with the receiver's
                // text, cut to kMaxReceiverText.
                if (v == "this")
                  q = graph::QSelfMethod{std::move(name)};
                else if (present(value) && kind(value) == "identifier")
                  q = graph::QAttribute{std::string(v), std::move(name)};
                else
                  q = graph::QComplexReceiver{std::string(v), std::move(name)};
              } else if (fk == "identifier") {
                std::string name(text(fn, src));
                // The caller decides what an unqualified `load()` means: file-level functions pass
                // Bare, members of a type pass SelfMethod.
                if (bare == BareCall::Bare)
                  q = graph::QBare{std::move(name)};
                else
                  q = graph::QSelfMethod{std::move(name)};
              } else {
                // A callee that is neither a name nor a field access has no method name: `f(a)(b)`
                // gives receiver text "f(a)" and an empty name, and the inner `f(a)` is recorded
                // on its own visit.
                q = graph::QComplexReceiver{
                    std::string(node_utf8_prefix(fn, src, kMaxReceiverText)), {}};
              }
              walk.out.calls.push_back(graph::CallSite{from, std::move(q), row(n)});
            });
}

uint64_t http_client_calls(TSNode body, std::string_view src, NodeId from, RepoId repo,
                           std::string_view path, ScalaWalk& walk) {
  uint64_t count = 0;
  walk_body(body, {"class_definition", "object_definition", "function_definition"},
            [&](TSNode c, int64_t self, const std::vector<Visit>& seen) {
              if (kind(c) != "call_expression") return;
              TSNode fn = field(c, "function"), args = field(c, "arguments");
              if (!present(fn) || !present(args)) return;
              std::optional<StringValue> url;
              std::optional<std::string_view> verb;
              bool defaulted = false;
              std::string_view fk = kind(fn);
              if (fk == "field_expression") {
                std::string_view m = text(field(fn, "field"), src);
                if (m == "url") {
                  url = first_string_argument(args, src);
                  if (!url) return;
                  verb = chained_verb(self, seen, src);
                  // No verb in the chain means GET, and `defaulted` keeps that assumption from
                  // being rated Strong.
                  if (!verb) {
                    verb = "GET";
                    defaulted = true;
                  }
                } else {
                  verb = http_verb(m);
                  if (!verb) return;
                  TSNode first = ts_node_named_child_count(args) ? ts_node_named_child(args, 0) : TSNode{};
                  // Verb names such as `get` are common on collections, so only a first argument
                  // of the form uri"..." makes this a request; `cache.get(key)` stops here.
                  if (!present(first) || kind(first) != "interpolated_string_expression" ||
                      text(field(first, "interpolator"), src) != "uri")
                    return;
                  url = string_value(first, src);
                  if (!url) return;
                }
              } else if (fk == "identifier" && text(fn, src) == "HttpRequest") {
                // Named and positional arguments can mix, and the first match for each slot wins.
                // `HttpRequest(POST, "/x")` and `HttpRequest(uri = "/x", method =
                // HttpMethods.POST)` both give POST and "/x".
                std::optional<std::string_view> method;
                for (TSNode x : named_children(args)) {
                  if (kind(x) == "assignment_expression") {
                    std::string_view l = text(field(x, "left"), src);
                    TSNode r = field(x, "right");
                    if (!present(r)) continue;
                    if (l == "uri" && !url)
                      url = string_value(r, src);
                    else if (l == "method" && !method)
                      method = expression_verb(r, src);
                    continue;
                  }
                  // A positional argument is tried as a verb first, and as the URL only if that
                  // fails.
                  if (!method) {
                    method = expression_verb(x, src);
                    if (!method && !url) url = string_value(x, src);
                  } else if (!url) {
                    url = string_value(x, src);
                  }
                }
                if (!url) return;
                verb = method;
                if (!verb) {
                  verb = "GET";
                  defaulted = true;
                }
              } else {
                return;
              }
              auto url_parts = code_domain::parse_url(url->text);
              // A URL for which parse_url finds no path adds no endpoint and is not counted.
              if (!url_parts.path) return;
              TSPoint at = ts_node_start_point(c);
              // Tree-sitter rows and columns start at zero; the stored ones start at one.
              code_domain::HttpEndpointCall call{
                  std::string(*verb), std::move(*url_parts.path), std::string(path), uint64_t(at.row) + 1,
                  uint64_t(at.column) + 1,
                  defaulted || url->templated ? graph::Confidence::Medium : graph::Confidence::Strong};
              code_domain::add_http_endpoint(repo, call, {std::nullopt, std::move(url_parts.host)}, from,
                                             walk.out.nodes, walk.out.edges, walk.out.nav,
                                             walk.endpoint_seen);
              // Counts calls passed on, whether or not `endpoint_seen` already held the endpoint.
              ++count;
            });
  return count;
}

}  // namespace vesk::parsers::code::scala
