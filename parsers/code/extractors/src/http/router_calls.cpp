// Line detectors: router verb calls (app.get('/x', handler)) told apart from HTTP client
// calls of the same shape, and controller decorators (@Controller('users'), @Get(':id')).
//
// What a file ties the receiver of a verb call to: a router a server framework made registers
// routes, while a value imported from a module of the project or from a client package (a
// request wrapper such as `import request from '@/utils/request'`, or `extend()` of a client
// package) sends requests. Read from the file's text alone: its imports, requires, top-level
// declarations and the calls its constants are made by.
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

// The first name of the receiver chain that ends at byte `k` (`request` of
// `request.instance.put(`); the receiver itself when no chain of names leads to it.
std::string_view chain_head(std::string_view t, size_t k) {
  std::string_view head = code_domain::ident_before(t, k);
  size_t at = static_cast<size_t>(head.data() - t.data());
  while (!head.empty() && at > 1 && t[at - 1] == '.') {
    std::string_view before = code_domain::ident_before(t, at - 1);
    if (before.empty() || static_cast<size_t>(before.data() - t.data()) + before.size() != at - 1) break;
    head = before;
    at = static_cast<size_t>(head.data() - t.data());
  }
  return head;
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
  std::optional<FileBindings> bindings;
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
      if (vesk::text::trim_start(after).starts_with(')')) {
        client_calls_skipped += 1;
        continue;
      }
      // The file's bindings are read once, at its first router-shaped call.
      if (!bindings) bindings = read_bindings(source);
      // A member of a bound value (`request.instance.put(…)`) is tied as the value is.
      ReceiverTie tie = receiver_tie(*bindings, receiver);
      if (tie == ReceiverTie::UNKNOWN)
        if (std::string_view head = chain_head(t, k); head != receiver) tie = receiver_tie(*bindings, head);
      // A router a server framework made serves whatever it is named; a name that reads as a
      // client's sends requests; a value imported from elsewhere (a request wrapper, a client
      // package) registers a route only when it is given a handler: a function, or a name the
      // file imports or declares as one. Its data (`request.post('/x', params)`) is no handler.
      const bool client_name = code_domain::is_http_client_name(receiver);
      const bool client_like = client_name || client_receiver(receiver);
      if (tie != ReceiverTie::SERVER && (client_like || tie == ReceiverTie::IMPORTED) &&
          !last_arg_is_function(after)) {
        const std::string named = handler_of(after);
        if (client_name || (client_like && named.empty()) ||
            (tie == ReceiverTie::IMPORTED && !names_bound_function(*bindings, named))) {
          client_calls_skipped += 1;
          continue;
        }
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

namespace vesk::parsers::code::extractors::ts_routes {
namespace {

// Packages whose routers and applications register routes; a receiver made by one of them is
// a server's however its verb calls read (`const api = new Hono(); api.get('/x', h)`).
constexpr std::string_view kServerPackages[] = {
    "express", "express-promise-router", "koa", "koa-router", "@koa/router", "fastify",
    "hono", "restify", "polka", "@hapi/hapi", "hapi", "elysia", "h3", "itty-router",
    "connect", "@tinyhttp/app", "find-my-way", "router", "micro", "hyper-express",
    "ultimate-express", "@feathersjs/express", "@feathersjs/koa"};
// Every package of these scopes is a server framework's.
constexpr std::string_view kServerScopes[] = {"@nestjs/", "@hono/", "@fastify/", "@elysiajs/"};

// A receiver tied through more constants than this is left unknown.
constexpr int kMaxTieDepth = 4;

bool rr_ident_head(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool rr_ident_char(char c) { return rr_ident_head(c) || (c >= '0' && c <= '9'); }

// The identifier at the start of `s` (empty when none).
std::string_view rr_ident_at(std::string_view s) {
  if (s.empty() || !rr_ident_head(s[0])) return {};
  size_t n = 1;
  while (n < s.size() && rr_ident_char(s[n])) ++n;
  return s.substr(0, n);
}

// `s` after `word` and the white space after it, when `s` starts with that word.
std::optional<std::string_view> rr_after_keyword(std::string_view s, std::string_view word) {
  if (!s.starts_with(word) || (s.size() > word.size() && rr_ident_char(s[word.size()])))
    return std::nullopt;
  return vesk::text::trim_start(s.substr(word.size()));
}

// The quoted text at the start of `s`.
std::optional<std::string_view> rr_quoted_at(std::string_view s) {
  if (s.empty() || (s[0] != '\'' && s[0] != '"' && s[0] != '`')) return std::nullopt;
  size_t close = s.find(s[0], 1);
  if (close == std::string_view::npos) return std::nullopt;
  return s.substr(1, close - 1);
}

// The package a bare specifier names ("@scope/name" or "name"); empty for a path or an alias of
// the project ("./x", "@/utils/request", "~/api", "#app/x").
std::string_view package_of(std::string_view spec) {
  if (spec.empty() || spec[0] == '.' || spec[0] == '/' || spec[0] == '~' || spec[0] == '#')
    return {};
  if (spec[0] == '@') {
    size_t slash = spec.find('/');
    if (slash == std::string_view::npos || slash == 1 || spec[1] == '@') return {};
    size_t next = spec.find('/', slash + 1);
    return spec.substr(0, next);
  }
  return spec.substr(0, spec.find('/'));
}

bool is_server_package(std::string_view spec) {
  std::string_view pkg = package_of(spec);
  if (pkg.empty()) return false;
  if (std::find(std::begin(kServerPackages), std::end(kServerPackages), pkg) != std::end(kServerPackages))
    return true;
  return std::any_of(std::begin(kServerScopes), std::end(kServerScopes),
                     [&](std::string_view s) { return pkg.starts_with(s); });
}

// The names an import clause binds (`X`, `X, { a, b as c }`, `* as X`, `{ default as X }`).
template <class F>
void each_clause_name(std::string_view clause, F&& bind) {
  clause = vesk::text::trim(clause);
  if (auto rest = rr_after_keyword(clause, "type")) {
    // `import type X from` binds no value; `import type, {…}` would bind one named type.
    if (!rest->starts_with(',')) return;
  }
  while (!clause.empty()) {
    if (clause[0] == '{') {
      size_t close = clause.find('}');
      std::string_view list = clause.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
      size_t at = 0;
      while (at <= list.size()) {
        size_t comma = list.find(',', at);
        std::string_view entry = vesk::text::trim(list.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
        if (auto rest = rr_after_keyword(entry, "type")) entry = *rest;
        // `a as b` of an import, `a: b` of a destructured require: the local name is b.
        size_t as = entry.rfind(" as ");
        if (size_t colon = entry.find(':'); as == std::string_view::npos && colon != std::string_view::npos)
          entry = vesk::text::trim(entry.substr(colon + 1));
        std::string_view local = as == std::string_view::npos ? entry : vesk::text::trim(entry.substr(as + 4));
        if (std::string_view id = rr_ident_at(local); !id.empty() && id.size() == local.size()) bind(id);
        if (comma == std::string_view::npos) break;
        at = comma + 1;
      }
      if (close == std::string_view::npos) return;
      clause = clause.substr(close + 1);
    } else if (clause[0] == '*') {
      size_t as = clause.find(" as ");
      if (as == std::string_view::npos) return;
      clause = vesk::text::trim_start(clause.substr(as + 4));
      std::string_view id = rr_ident_at(clause);
      if (!id.empty()) bind(id);
      clause = clause.substr(id.size());
    } else {
      std::string_view id = rr_ident_at(clause);
      if (id.empty()) return;
      bind(id);
      clause = clause.substr(id.size());
    }
    clause = vesk::text::trim_start(clause);
    if (!clause.starts_with(',')) return;
    clause = vesk::text::trim_start(clause.substr(1));
  }
}

// An import statement starting at byte `at` of `source` (the start of a trimmed line that begins
// with `import`): its clause and module, and where it ends. Only a list of names opened and not
// closed on the first line runs over lines (`import {⏎ a,⏎ b⏎} from 'm'`), up to the line that
// closes it; so every line is read by one statement at most a bounded number of times.
struct ImportText {
  std::string_view clause, module;
  size_t end = 0;
};
std::optional<ImportText> read_import(std::string_view source, size_t at) {
  constexpr size_t kMaxImportBytes = 4096;
  std::string_view rest = source.substr(at, kMaxImportBytes);
  size_t nl = rest.find('\n');
  std::string_view first = rest.substr(0, nl);
  if (nl != std::string_view::npos && first.find('{') != std::string_view::npos &&
      first.find('}') == std::string_view::npos) {
    size_t close = rest.find('}', nl);
    nl = close == std::string_view::npos ? std::string_view::npos : rest.find('\n', close);
  }
  rest = rest.substr(0, nl);
  auto body = rr_after_keyword(rest, "import");
  if (!body || body->empty()) return std::nullopt;
  if (rr_quoted_at(*body)) return std::nullopt;  // a side-effect import binds nothing
  size_t from = 0;
  while ((from = body->find("from", from)) != std::string_view::npos) {
    bool word_start = from == 0 || !rr_ident_char((*body)[from - 1]);
    std::string_view after = body->substr(from + 4);
    if (word_start && !after.empty() && !rr_ident_char(after[0]))
      if (auto spec = rr_quoted_at(vesk::text::trim_start(after))) {
        ImportText out;
        out.clause = body->substr(0, from);
        out.module = *spec;
        out.end = static_cast<size_t>(spec->data() + spec->size() - source.data());
        return out;
      }
    // A clause holds no statement end: a ';' before the `from` ends a broken import.
    if (body->substr(0, from).find(';') != std::string_view::npos) return std::nullopt;
    from += 4;
  }
  return std::nullopt;
}

// `const X =`, `let X =`, `var X =`, `export const X =` (a type annotation allowed before the
// '='): the name and the initializer's text on the line.
struct Declarator {
  std::string_view name, init;
};
std::optional<Declarator> read_declarator(std::string_view t) {
  if (auto rest = rr_after_keyword(t, "export")) t = *rest;
  std::optional<std::string_view> rest;
  for (std::string_view kw : {"const", "let", "var"})
    if ((rest = rr_after_keyword(t, kw))) break;
  if (!rest) return std::nullopt;
  Declarator d;
  d.name = rr_ident_at(*rest);
  if (d.name.empty()) {
    // `const { a, b: c } = require('m')`: the destructured names, read by the caller.
    if (!rest->starts_with('{')) return std::nullopt;
    d.name = *rest;
  }
  std::string_view tail = rest->substr(d.name.empty() || d.name[0] == '{' ? 0 : d.name.size());
  for (size_t i = 0; i < tail.size(); ++i)
    if (tail[i] == '=' && (i + 1 >= tail.size() || (tail[i + 1] != '=' && tail[i + 1] != '>')) &&
        (i == 0 || (tail[i - 1] != '!' && tail[i - 1] != '<' && tail[i - 1] != '>' && tail[i - 1] != '='))) {
      d.init = vesk::text::trim(tail.substr(i + 1));
      if (d.name[0] == '{') d.name = tail.substr(0, i);
      return d;
    }
  return std::nullopt;
}

// The head of a call an initializer makes (`express` of `express.Router()`, `Hono` of
// `new Hono()`, `axios` of `await axios.create({…})`); empty when it makes none.
std::string_view call_head(std::string_view init) {
  if (auto rest = rr_after_keyword(init, "await")) init = *rest;
  if (auto rest = rr_after_keyword(init, "new")) init = *rest;
  std::string_view head = rr_ident_at(init);
  if (head.empty()) return {};
  std::string_view chain = init.substr(head.size());
  while (chain.starts_with('.')) {
    std::string_view member = rr_ident_at(chain.substr(1));
    if (member.empty()) return {};
    chain = chain.substr(1 + member.size());
  }
  return chain.starts_with('(') ? head : std::string_view{};
}

// Whether an initializer makes a function: an arrow, a function expression, or a call given one
// on the same line (`catchAsync(async (req, res) => {`).
bool makes_function(std::string_view init) {
  if (rr_after_keyword(init, "async") || rr_after_keyword(init, "function") || init.starts_with("function*"))
    return true;
  std::string_view head = rr_ident_at(init);
  if (!head.empty() && vesk::text::trim_start(init.substr(head.size())).starts_with("=>")) return true;
  if (init.starts_with('(')) return init.find("=>") != std::string_view::npos;
  if (!call_head(init).empty())
    return init.find("=>") != std::string_view::npos || init.find("function") != std::string_view::npos;
  return false;
}

// The quoted module of a `require('m')` in the text.
std::optional<std::string_view> required_module(std::string_view init) {
  size_t at = init.find("require(");
  if (at == std::string_view::npos || (at > 0 && rr_ident_char(init[at - 1]))) return std::nullopt;
  return rr_quoted_at(vesk::text::trim_start(init.substr(at + 8)));
}

// Whether the required module is called, or a member of it is, in the initializer:
// `require('m')()` and `require('m').extend({…})` make a value, `require('m').Router` names one.
bool made_by_call(std::string_view init, std::string_view spec) {
  const size_t end = static_cast<size_t>(spec.data() + spec.size() - init.data()) + 1;
  std::string_view rest = end < init.size() ? vesk::text::trim_start(init.substr(end)) : std::string_view{};
  if (!rest.starts_with(')')) return false;
  rest = rest.substr(1);
  while (rest.starts_with('.')) {
    std::string_view member = rr_ident_at(rest.substr(1));
    if (member.empty()) return false;
    rest = rest.substr(1 + member.size());
  }
  return rest.starts_with('(');
}

}  // namespace

FileBindings read_bindings(std::string_view source) {
  FileBindings out;
  size_t start = 0, skip_to = 0;
  while (start <= source.size()) {
    size_t nl = source.find('\n', start);
    std::string_view raw = source.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    const size_t line_at = start;
    start = nl == std::string_view::npos ? source.size() + 1 : nl + 1;
    if (line_at < skip_to) continue;
    // Only a line that starts with one of the keywords below binds a name: the rest are passed
    // over on their first letter.
    size_t lead = 0;
    while (lead < raw.size() && vesk::text::is_ascii_space(raw[lead])) ++lead;
    if (lead >= raw.size() || std::string_view("iclvefa").find(raw[lead]) == std::string_view::npos) continue;
    std::string_view t = vesk::text::trim(raw.substr(lead));
    const bool top_level = lead == 0;
    if (t.starts_with("import")) {
      if (auto imp = read_import(source, static_cast<size_t>(t.data() - source.data()))) {
        each_clause_name(imp->clause, [&](std::string_view name) { out.imported.emplace(name, imp->module); });
        out.imports_server = out.imports_server || is_server_package(imp->module);
        skip_to = imp->end;
        continue;
      }
      // `import X = require('m')`.
      if (auto body = rr_after_keyword(t, "import"))
        if (std::string_view name = rr_ident_at(*body); !name.empty())
          if (auto spec = required_module(body->substr(name.size()))) {
            out.imported.emplace(name, *spec);
            out.imports_server = out.imports_server || is_server_package(*spec);
            continue;
          }
    }
    if (auto d = read_declarator(t)) {
      if (auto spec = required_module(d->init)) {
        out.imports_server = out.imports_server || is_server_package(*spec);
        // What a call of a module of the project makes (`require('../..')()`, an app its own
        // tests build) is not known to be a client; a package's product keeps its package.
        if (made_by_call(d->init, *spec) && package_of(*spec).empty()) continue;
        if (d->name[0] == '{') each_clause_name(d->name, [&](std::string_view name) { out.imported.emplace(name, *spec); });
        else out.imported.emplace(d->name, *spec);
        continue;
      }
      if (d->name[0] == '{') continue;
      if (std::string_view head = call_head(d->init); !head.empty()) out.constructed.emplace(d->name, head);
      if (top_level && makes_function(d->init)) out.functions.insert(d->name);
      continue;
    }
    if (!top_level) continue;
    std::string_view decl = t;
    for (std::string_view kw : {"export", "default", "async"})
      if (auto rest = rr_after_keyword(decl, kw)) decl = *rest;
    std::optional<std::string_view> rest = rr_after_keyword(decl, "function");
    if (rest && rest->starts_with('*')) rest = vesk::text::trim_start(rest->substr(1));
    if (!rest) rest = rr_after_keyword(decl, "class");
    if (rest)
      if (std::string_view name = rr_ident_at(*rest); !name.empty()) out.functions.insert(name);
  }
  return out;
}

ReceiverTie receiver_tie(const FileBindings& b, std::string_view receiver) {
  for (int depth = 0; depth < kMaxTieDepth && !receiver.empty(); ++depth) {
    if (auto it = b.imported.find(receiver); it != b.imported.end()) {
      if (is_server_package(it->second)) return ReceiverTie::SERVER;
      // A module of the project imported beside a server framework may hold its app or router.
      if (b.imports_server && package_of(it->second).empty()) return ReceiverTie::UNKNOWN;
      return ReceiverTie::IMPORTED;
    }
    auto it = b.constructed.find(receiver);
    if (it == b.constructed.end() || it->second == receiver) return ReceiverTie::UNKNOWN;
    receiver = it->second;
    // What a call of the project's own makes (`new Hono()` inside its own tests, a router a
    // project function builds) is not known to be a client: only a package's call (`extend()`
    // of a client package, `axios.create()`) or a server framework's ties it.
    if (auto head = b.imported.find(receiver); head != b.imported.end() && package_of(head->second).empty())
      return ReceiverTie::UNKNOWN;
  }
  return ReceiverTie::UNKNOWN;
}

bool names_bound_function(const FileBindings& b, std::string_view handler) {
  if (handler.empty()) return false;
  std::string_view base = handler.substr(0, handler.find('.'));
  return b.imported.contains(base) || b.functions.contains(base);
}

}  // namespace vesk::parsers::code::extractors::ts_routes
