// Line detectors: router verb calls (app.get('/x', handler)) told apart from HTTP client
// calls of the same shape, and controller decorators (@Controller('users'), @Get(':id')).
#include <algorithm>
#include <span>
#include <vector>

#include "http/ts_route_model.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"

namespace vesk::parsers::code::extractors::ts_routes {
namespace {

constexpr std::string_view kVerbs[] = {"get", "post", "put", "delete",
                                        "patch", "options", "head", "all"};
// ".{verb}(" for each verb, in the same order.
constexpr std::string_view kVerbNeedles[] = {".get(",   ".post(",    ".put(",  ".delete(",
                                             ".patch(", ".options(", ".head(", ".all("};
static_assert(std::size(kVerbNeedles) == std::size(kVerbs));
constexpr std::pair<std::string_view, std::string_view> kDecorators[] = {
    {"@Get(", "get"},       {"@Post(", "post"}, {"@Put(", "put"},         {"@Patch(", "patch"},
    {"@Delete(", "delete"}, {"@Head(", "head"}, {"@Options(", "options"}, {"@All(", "all"}};
constexpr std::string_view kExclusions[] = {"fetch(", "axios.", "axios(",  ".request(",
                                             "got(",   "got.",   "ky.",     ".ajax(",
                                             "expect(", ".resolves", ".rejects"};

// A chain that starts from one of these calls drives a server under test (supertest's
// `request(app.getHttpServer())`): its verb calls are the test's requests, never routes.
constexpr std::string_view kTestClientHeads[] = {"request(", "supertest("};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view last_nonempty(const CallArgs& a) {
  for (size_t i = a.args.size(); i-- > 0;) {
    std::string_view t = vesk::text::trim(a.args[i]);
    if (!t.empty()) return t;
  }
  return {};
}

bool is_function_text(std::string_view last) {
  if (last.size() >= 5 && last.starts_with("async")) {
    if (last.size() > 5) {
      char c = last[5];
      if (is_space(c) || c == '(' || c == '*') last = vesk::text::trim_start(last.substr(5));
    }
  }
  if (last.size() > 8 && last.starts_with("function")) {
    char c = last[8];
    if (is_space(c) || c == '(' || c == '*') return true;
  }
  size_t arrow = last.find("=>");
  if (arrow == std::string_view::npos) return false;
  std::string_view head = vesk::text::trim(last.substr(0, arrow));
  return head.starts_with('(') || is_plain_identifier(head);
}

bool last_arg_is_function(std::string_view after) {
  auto args = split_call_args(after);
  if (!args) return false;
  std::string_view last = last_nonempty(*args);
  return !last.empty() && is_function_text(last);
}

std::string handler_of(std::string_view after) {
  auto args = split_call_args(after);
  if (!args || !args->closed) return {};
  std::string_view last = last_nonempty(*args);
  if (is_plain_identifier(last)) return std::string(last);
  size_t dot = last.find('.');
  if (dot != std::string_view::npos && is_plain_identifier(last.substr(0, dot)) &&
      is_plain_identifier(last.substr(dot + 1)))
    return std::string(last);
  return {};
}

// A call chain written over several lines continues each line with '.': the lines
// [first, last] of the chain that line `i` is part of.
std::pair<size_t, size_t> chain_span(std::span<const std::string_view> lines, size_t i) {
  size_t first = i, last = i;
  while (first > 0 && lines[first].starts_with('.') && !lines[first - 1].empty()) --first;
  while (last + 1 < lines.size() && lines[last + 1].starts_with('.')) ++last;
  return {first, last};
}

// Whether the verb call at byte `k` of line `i` is a request of a test client: the chain
// holding it starts from `request(...)`, or one of its lines holds a client or assertion
// marker (`.expect(201)` on the line after `.post('/x')`).
bool test_client_chain(std::span<const std::string_view> lines, size_t i, size_t k) {
  auto [first, last] = chain_span(lines, i);
  auto holds_head = [](std::string_view t) {
    return std::any_of(std::begin(kTestClientHeads), std::end(kTestClientHeads),
                       [&](std::string_view h) { return t.find(h) != std::string_view::npos; });
  };
  for (size_t j = first; j < i; ++j)
    if (holds_head(lines[j])) return true;
  if (holds_head(lines[i].substr(0, k))) return true;
  for (size_t j = first; j <= last; ++j)
    if (j != i)
      for (auto x : kExclusions)
        if (lines[j].find(x) != std::string_view::npos) return true;
  return false;
}

// A receiver whose name says it is a client (`HttpClientRequest.post(url, {body})`, an
// `apiClient`): a verb call on it that registers no handler is a request it builds.
bool client_receiver(std::string_view name) {
  if (code_domain::is_http_client_name(name)) return true;
  auto parts = vesk::text::name_parts(name);
  return std::find(parts.begin(), parts.end(), "CLIENT") != parts.end();
}

}  // namespace

bool is_plain_identifier(std::string_view t) {
  static constexpr std::string_view kWords[] = {"new",   "this",  "null",     "true",
                                                "false", "async", "function", "undefined"};
  if (t.empty()) return false;
  auto head = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; };
  if (!head(t[0])) return false;
  for (char c : t.substr(1))
    if (!head(c) && !(c >= '0' && c <= '9')) return false;
  for (auto w : kWords)
    if (t == w) return false;
  return true;
}

std::optional<CallArgs> split_call_args(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  if (i >= text.size() || text[i] != ',') return std::nullopt;
  CallArgs out;
  size_t start = ++i;
  int depth = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"' || c == '\'' || c == '`') {
      ++i;
      while (i < text.size() && text[i] != c) i += text[i] == '\\' ? 2 : 1;
      ++i;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    else if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
    else if (depth == 0 && c == ')') {
      out.args.push_back(text.substr(start, i - start));
      out.closed = true;
      return out;
    } else if (depth == 0 && (c == ']' || c == '}')) {
      return std::nullopt;
    } else if (depth == 0 && c == ',') {
      out.args.push_back(text.substr(start, i - start));
      start = i + 1;
    }
    ++i;
  }
  out.args.push_back(text.substr(std::min(start, text.size())));
  return out;
}

void scan_router_calls(std::string_view source, RouteTable& routes, HandlerTable& handlers,
                       uint64_t& client_calls_skipped, const NeedlePresence* needles) {
  // A verb whose call needle the file lacks is on none of its lines.
  bool present[std::size(kVerbs)];
  bool any = false;
  for (size_t v = 0; v < std::size(kVerbs); ++v)
    any |= present[v] = holds(needles, source, kVerbNeedles[v]);
  if (!any) return;
  std::vector<std::string_view> lines;
  for_each_line(source, [&](std::string_view t, uint32_t) { lines.push_back(t); });
  for (size_t at = 0; at < lines.size(); ++at) {
    const std::string_view t = lines[at];
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(at, UINT32_MAX));
    if (t.find('(') == std::string_view::npos) continue;
    for (size_t v = 0; v < std::size(kVerbs); ++v) {
      if (!present[v]) continue;
      std::string_view verb = kVerbs[v], needle = kVerbNeedles[v];
      size_t k = t.find(needle);
      if (k == std::string_view::npos) continue;
      size_t i = k + needle.size();
      while (i < t.size() && is_space(t[i])) ++i;
      if (i >= t.size() || (t[i] != '"' && t[i] != '\'' && t[i] != '`')) continue;
      size_t close = t.find(t[i], i + 1);
      if (close == std::string_view::npos) continue;
      std::string_view path = t.substr(i + 1, close - i - 1);
      std::string_view after = t.substr(close + 1);
      // An empty path is the router's own, where the call registers a handler with it.
      if (path.empty() && !last_arg_is_function(after) && handler_of(after).empty()) continue;
      if (path.size() > 256 || (!path.empty() && path[0] != '/')) continue;
      // A route registers a handler with its path; a verb call of the path alone is a
      // client's request (superagent's `request.post('/api/logout').send({})`).
      const std::string_view receiver = code_domain::ident_before(t, k);
      if (vesk::text::trim_start(after).starts_with(')') ||
          (code_domain::is_http_client_name(receiver) && !last_arg_is_function(after)) ||
          (client_receiver(receiver) && !last_arg_is_function(after) && handler_of(after).empty())) {
        client_calls_skipped += 1;
        continue;
      }
      bool excluded = false;
      for (auto x : kExclusions) excluded = excluded || t.find(x) != std::string_view::npos;
      if (excluded || test_client_chain(lines, at, k)) continue;
      std::string handler = handler_of(after);
      auto key = record_route(routes, path, verb, handler, n);
      if (key && !handler.empty())
        handlers.emplace(std::tuple{key->first, key->second, handler}, n);
    }
  }
}

void scan_controller_decorators(std::string_view source, RouteTable& routes,
                                const NeedlePresence* needles) {
  // Only verb decorators make routes: a file without any has none.
  if (std::none_of(std::begin(kDecorators), std::end(kDecorators),
                   [&](const auto& d) { return holds(needles, source, d.first); }))
    return;
  std::string prefix;
  std::vector<std::tuple<std::string, std::string_view, uint32_t>> found;
  for_each_line(source, [&](std::string_view t, uint32_t n) {
    if (t.size() >= 12 && t.starts_with("@Controller(")) {
      prefix = first_string_arg(t).value_or("");
      return;
    }
    if (t.size() < 5) return;
    for (const auto& [start, verb] : kDecorators)
      if (t.starts_with(start)) {
        found.emplace_back(join_route_paths(prefix, first_string_arg(t).value_or("")), verb, n);
        return;
      }
  });
  for (const auto& [path, verb, n] : found) record_route(routes, path, verb, "", n);
}

void append_presence_needles(std::vector<std::string_view>& out) {
  for (auto n : kVerbNeedles) out.push_back(n);
  for (const auto& d : kDecorators) out.push_back(d.first);
  out.push_back(kRouteCall);
  out.push_back(kBunServe);
}

}  // namespace vesk::parsers::code::extractors::ts_routes
