// The one walk over a body's calls: HTTP client endpoints, ORM data accesses (SQLAlchemy
// query over a `__tablename__` class, Django X.objects) and pending calls for binding.
#include <algorithm>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "steps.hpp"
#include "vesk/code_domain/endpoints.hpp"
#include "vesk/code_domain/routes.hpp"

namespace vesk::parsers::code::python {

namespace {

bool is_client_receiver(std::string_view name) {
  while (!name.empty() && name.front() == '_') name.remove_prefix(1);
  // Every word below is lower case: compare case-folded without a copy.
  auto lower_is = [](std::string_view s, std::string_view word) {
    if (s.size() != word.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
      char c = s[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != word[i]) return false;
    }
    return true;
  };
  auto lower_ends = [&](std::string_view s, std::string_view word) {
    return s.size() >= word.size() && lower_is(s.substr(s.size() - word.size()), word);
  };
  if (lower_is(name, "api") || lower_is(name, "http") || lower_is(name, "httpx") ||
      lower_is(name, "client") || lower_is(name, "session") || lower_is(name, "requests")) {
    return true;
  }
  return name.size() >= 7 && (lower_ends(name, "client") || lower_ends(name, "session"));
}

std::optional<std::string_view> client_verb(std::string_view lower) {
  static constexpr std::string_view kVerbs[][2] = {
      {"get", "GET"},       {"post", "POST"}, {"put", "PUT"},         {"patch", "PATCH"},
      {"delete", "DELETE"}, {"head", "HEAD"}, {"options", "OPTIONS"},
  };
  for (const auto& v : kVerbs) {
    if (v[0] == lower) return v[1];
  }
  return std::nullopt;
}

bool starts_upper(std::string_view s) {
  if (s.empty()) return false;
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  int32_t i = 0;
  UChar32 cp = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), cp);
  return cp >= 0 && u_isUUppercase(cp);
}

void http_client_call(ParseContext& ctx, TSNode call, const Callee& c, NodeId caller) {
  if (c.kind != Kind::Attribute || !c.has_obj || !c.has_attr) return;
  std::string_view receiver;
  if (c.obj_kind == Kind::Attribute) {
    TSNode a = ctx.field(c.obj, ctx.f.attribute);
    if (is_null(a)) return;
    receiver = ctx.text(a);
  } else if (c.obj_kind == Kind::Identifier) {
    receiver = c.obj_text;
  } else {
    return;
  }
  if (!is_client_receiver(receiver)) return;
  TSNode args = ctx.field(call, ctx.f.arguments);
  if (is_null(args)) return;
  // Comments between the arguments are no arguments: `get(  # note\n "/a")` still names /a.
  NodeList pos;
  for (TSNode a : positional_args(ctx, args)) {
    if (!ctx.is(a, Kind::Comment)) pos.push_back(a);
  }
  std::string method = ascii_lower(c.attr_text);
  std::string verb;
  TSNode url{};
  if (auto v = client_verb(method)) {
    if (pos.empty()) return;
    verb = *v;
    url = pos[0];
  } else if (method == "request") {
    if (pos.size() < 2 || !ctx.is(pos[0], Kind::String)) return;
    auto v = client_verb(ascii_lower(trim(string_literal_text(ctx, pos[0]).first)));
    if (!v) return;
    verb = *v;
    url = pos[1];
  } else {
    return;
  }
  auto [text, interpolated] = string_literal_text(ctx, url);
  if (text.empty()) return;
  code_domain::UrlParts parts = code_domain::parse_url(text);
  if (!parts.path) return;
  TSPoint at = ts_node_start_point(call);
  code_domain::HttpEndpointCall rec{
      std::move(verb),
      std::move(*parts.path),
      std::string(ctx.path),
      uint64_t{at.row} + 1,
      uint64_t{at.column} + 1,
      interpolated ? graph::Confidence::Medium : graph::Confidence::Strong};
  code_domain::HttpEndpointExtras extras{std::nullopt, std::move(parts.host)};
  code_domain::add_http_endpoint(ctx.repo, rec, extras, caller, ctx.nodes, ctx.edges, ctx.nav,
                                 ctx.endpoint_ids);
}

void link_data(ParseContext& ctx, NodeId caller, NodeId entity) {
  if (!ctx.data_accesses.insert({caller, entity}).second) return;
  ctx.edges.push_back(graph::Edge{caller,
                                  entity,
                                  graph::EdgeCategory::ACCESSES_DATA,
                                  graph::Confidence::Medium,
                                  {}});
}

void orm_access(ParseContext& ctx, TSNode call, const Callee& c, NodeId caller) {
  if (c.kind != Kind::Attribute) return;
  // SQLAlchemy style: session.query(Model, ...) over a class declaring __tablename__.
  if (!ctx.table_entities.empty() && c.attr_text == "query") {
    // The first positional argument that is no comment names the model.
    TSNode first{};
    for (TSNode a : positional_args(ctx, ctx.field(call, ctx.f.arguments))) {
      if (ctx.is(a, Kind::Comment)) continue;
      first = a;
      break;
    }
    if (ctx.is(first, Kind::Identifier)) {
      auto it = ctx.table_entities.find(std::string(ctx.text(first)));
      if (it != ctx.table_entities.end()) link_data(ctx, caller, it->second);
    }
  }
  // Django style: Model.objects.<anything>(...).
  if (c.obj_kind != Kind::Attribute) return;
  TSNode obj = c.obj;
  if (ctx.text(ctx.field(obj, ctx.f.attribute)) != "objects") return;
  TSNode model = ctx.field(obj, ctx.f.object);
  if (!ctx.is(model, Kind::Identifier)) return;
  std::string_view name = ctx.text(model);
  if (!starts_upper(name)) return;
  ++ctx.queries;
  auto [qname, id] = django_entity_id(name, ctx.repo);
  if (ctx.django_entities.insert(id).second) {
    ctx.nodes.push_back(graph::Node{id, ctx.repo, graph::Confidence::Medium, {}});
    graph::define(ctx.nav, id, name, qname, graph::NodeKind::DATA_ENTITY, std::nullopt);
  }
  link_data(ctx, caller, id);
}

std::optional<graph::CallQualifier> qualifier_of(const ParseContext& ctx, const Callee& c) {
  switch (c.kind) {
    case Kind::Identifier:
      return graph::QBare{std::string(c.name)};
    case Kind::Attribute: {
      if (!c.has_obj || !c.has_attr) return std::nullopt;
      std::string name(c.attr_text);
      if (c.obj_kind == Kind::Identifier) {
        std::string_view base = c.obj_text;
        if (base == "self") return graph::QSelfMethod{std::move(name)};
        return graph::QAttribute{std::string(base), std::move(name)};
      }
      if (is_super_call(ctx, c.obj)) return graph::QSuperMethod{std::move(name)};
      return graph::QComplexReceiver{std::string(c.obj_text), std::move(name)};
    }
    default:
      return std::nullopt;
  }
}

bool word_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool word_byte(char c) { return word_start(c) || (c >= '0' && c <= '9'); }

// The words the grammar never reads as a name, by length.
bool is_keyword(std::string_view w) {
  static constexpr std::string_view kBySize[9][8] = {
      {},
      {},
      {"as", "if", "in", "is", "or"},
      {"and", "def", "del", "for", "not", "try"},
      {"None", "True", "elif", "else", "from", "pass", "with"},
      {"False", "async", "await", "break", "class", "raise", "while", "yield"},
      {"assert", "except", "global", "import", "lambda", "return"},
      {"finally"},
      {"continue", "nonlocal"},
  };
  if (w.size() >= std::size(kBySize)) return false;
  for (std::string_view k : kBySize[w.size()])
    if (!k.empty() && k == w) return true;
  return false;
}

// An ASCII name at `at` that is no keyword: its end, or `at` when there is none.
size_t name_end(std::string_view s, size_t at) {
  if (at >= s.size() || !word_start(s[at])) return at;
  size_t e = at + 1;
  while (e < s.size() && word_byte(s[e])) ++e;
  return is_keyword(s.substr(at, e - at)) ? at : e;
}

}  // namespace

Callee callee_of(const ParseContext& ctx, TSNode call) {
  Callee c;
  TSNode fn = ctx.field(call, ctx.f.function);
  c.kind = ctx.kind(fn);
  if (c.kind == Kind::Identifier) c.name = ctx.text(fn);
  if (c.kind == Kind::Attribute) {
    c.obj = ctx.field(fn, ctx.f.object);
    TSNode attr = ctx.field(fn, ctx.f.attribute);
    c.has_obj = !is_null(c.obj);
    c.has_attr = !is_null(attr);
    c.obj_kind = ctx.kind(c.obj);
    c.obj_text = ctx.text(c.obj);
    c.attr_text = ctx.text(attr);
  }
  return c;
}

std::optional<Callee> plain_callee(const ParseContext& ctx, TSNode call) {
  if (ts_node_has_error(call)) return std::nullopt;
  const std::string_view s = ctx.source;
  const uint32_t at = ts_node_start_byte(call), end = ts_node_end_byte(call);
  // With one '(' the call holds no other call: that '(' opens its arguments, so the bytes
  // before it are the callee (`f(x)(y)` and `f().g(x)` start like `f(x)` but hold two).
  auto paren = std::upper_bound(ctx.open_parens.begin(), ctx.open_parens.end(), at);
  if (paren == ctx.open_parens.end() || *paren >= end) return std::nullopt;
  if (paren + 1 != ctx.open_parens.end() && paren[1] < end) return std::nullopt;
  const size_t first = name_end(s, at);
  if (first == at || first >= s.size()) return std::nullopt;
  Callee c;
  if (s[first] == '(' && first == *paren) {
    c.kind = Kind::Identifier;
    c.name = s.substr(at, first - at);
    return c;
  }
  if (s[first] != '.') return std::nullopt;
  const size_t second = name_end(s, first + 1);
  if (second == first + 1 || second != *paren) return std::nullopt;
  c.kind = Kind::Attribute;
  c.has_obj = c.has_attr = true;
  c.obj_kind = Kind::Identifier;
  c.obj_text = s.substr(at, first - at);
  c.attr_text = s.substr(first + 1, second - first - 1);
  return c;
}

bool is_super_call(const ParseContext& ctx, TSNode n) {
  if (!ctx.is(n, Kind::Call)) return false;
  TSNode fn = ctx.field(n, ctx.f.function);
  return ctx.is(fn, Kind::Identifier) && ctx.text(fn) == "super";
}

std::pair<std::string, NodeId> django_entity_id(std::string_view model, graph::RepoId repo) {
  std::string qname = fmt::format("data_entity:sql:{}", model);
  NodeId id = graph::node_id(repo, graph::NodeKind::DATA_ENTITY, qname);
  return {std::move(qname), id};
}

namespace {

void call_at(ParseContext& ctx, TSNode n, NodeId caller, std::optional<NodeId> enclosing_class) {
  std::optional<Callee> plain = plain_callee(ctx, n);
  const Callee c = plain ? *plain : callee_of(ctx, n);
  http_client_call(ctx, n, c, caller);
  orm_access(ctx, n, c, caller);
  if (auto q = qualifier_of(ctx, c)) {
    ctx.pending_calls.push_back(PendingCall{enclosing_class, std::move(*q), caller, row(n)});
  }
}

}  // namespace

namespace {

// Only a format string holds interpolations, the one place below a string where code stands;
// its prefix letters say so (and a string the grammar could not read is looked into anyway).
bool may_interpolate(const ParseContext& ctx, TSNode string) {
  if (ts_node_has_error(string)) return true;
  for (size_t i = ts_node_start_byte(string); i < ctx.source.size(); ++i) {
    switch (ctx.source[i]) {
      case 'f': case 'F': case 't': case 'T': return true;
      case 'r': case 'R': case 'b': case 'B': case 'u': case 'U': continue;
      default: return false;
    }
  }
  return false;
}

// The offsets of one needle at or after the nodes of a walk, read front to back: a walk lists
// its nodes in ascending start bytes, so the first offset not before a node's start only moves on.
struct NeedleRun {
  std::span<const uint32_t> at;
  size_t next = 0;
  uint32_t width = 1;
  NeedleRun(std::span<const uint32_t> offsets, uint32_t needle_width, uint32_t from)
      : at(offsets), width(needle_width) {
    next = static_cast<size_t>(std::lower_bound(at.begin(), at.end(), from) - at.begin());
  }
  // Whether at least `count` needles lie whole in [from, to); `from` never decreases.
  bool within(uint32_t from, uint32_t to, size_t count = 1) {
    while (next < at.size() && at[next] < from) ++next;
    const size_t last = next + count - 1;
    return last < at.size() && uint64_t{at[last]} + width <= to;
  }
};

void list_needle(std::string_view source, std::string_view needle, std::vector<uint32_t>& out) {
  out.clear();
  for (size_t i = source.find(needle); i != std::string_view::npos; i = source.find(needle, i + 1))
    out.push_back(static_cast<uint32_t>(i));
}

}  // namespace

void list_open_parens(ParseContext& ctx) { list_needle(ctx.source, "(", ctx.open_parens); }

void list_self_words(ParseContext& ctx) {
  if (ctx.self_words_listed) return;
  list_needle(ctx.source, "self", ctx.self_words);
  ctx.self_words_listed = true;
}

QuietSelves quiet_selves(const ParseContext& ctx, TSNode body,
                         const std::unordered_set<std::string, TextHash, std::equal_to<>>* known) {
  QuietSelves q;
  const std::string_view s = ctx.source;
  const std::vector<uint32_t>& at = ctx.self_words;
  const uint32_t from = ts_node_start_byte(body), to = ts_node_end_byte(body);
  q.first = static_cast<size_t>(std::lower_bound(at.begin(), at.end(), from) - at.begin());
  // A word not standing as `self.name` quiets nothing: no attribute through self starts there.
  auto quiet = [&](uint32_t p) {
    const size_t name_at = size_t{p} + 5;
    if (name_at > s.size() || s[p + 4] != '.') return false;
    size_t e = name_at;
    while (e < s.size() && word_byte(s[e])) ++e;
    if (e == name_at || (s[name_at] >= '0' && s[name_at] <= '9')) return false;
    if (e < s.size() && static_cast<unsigned char>(s[e]) >= 0x80) return false;
    std::string_view name = s.substr(name_at, e - name_at);
    return is_dunder(name) || (known && known->contains(name));
  };
  q.loud.push_back(0);
  for (size_t i = q.first; i < at.size() && uint64_t{at[i]} + 4 <= to; ++i)
    q.loud.push_back(q.loud.back() + (quiet(at[i]) ? 0 : 1));
  return q;
}

bool body_walk_order(const ParseContext& ctx, TSNode start, std::vector<WalkNode>& out,
                     WalkReads reads, const QuietSelves* quiet) {
  out.clear();
  const Kind first = ctx.kind(start);
  if (first == Kind::ClassDefinition || first == Kind::FunctionDefinition) return true;
  if (ts_node_is_null(start)) {
    out.push_back({start, first});
    return false;
  }
  bool passed_over = false;
  // One cursor goes down the body once and lists its nodes children first, first to last;
  // read backwards that is the node, then its children last to first, each followed by its own.
  std::vector<WalkNode>& path = ctx.walk_path;  // the nodes whose children are being listed
  path.clear();
  TSTreeCursor* cur = ctx.cursor.at(start);
  // Past the current node's subtree: to its next sibling, else up, listing each parent whose
  // children are all listed. False once the start node is listed.
  auto advance = [&]() -> bool {
    for (;;) {
      if (path.empty()) return false;
      if (ts_tree_cursor_goto_next_sibling(cur)) return true;
      ts_tree_cursor_goto_parent(cur);
      out.push_back(path.back());
      path.pop_back();
    }
  };
  // Whether a subtree may hold what the readers look for. A call's arguments open with a '('
  // after the call's first byte, so a subtree holds a call only with a '(' after its own first
  // byte, and a call holds another only with a second one. An attribute through self holds
  // "self"; the subtree of a plain `self.name` holds nothing more. A subtree with an error
  // may hold anything.
  const uint32_t from = ts_node_start_byte(start);
  NeedleRun parens(ctx.open_parens, 1, from + 1);
  const bool self_read = reads == WalkReads::CallsAndSelf;
  NeedleRun selfs(self_read ? std::span<const uint32_t>(ctx.self_words) : std::span<const uint32_t>(),
                  4, from);
  // Whether a word that is not quiet lies whole before `to`, from the word at index `next`.
  auto loud_within = [&](size_t next, uint32_t to) {
    const auto& at = ctx.self_words;
    const size_t end = quiet->first + quiet->loud.size() - 1;
    if (next < quiet->first || next > end) return true;
    size_t hi = next;
    if (to >= 4)
      hi = static_cast<size_t>(std::upper_bound(at.begin() + next, at.begin() + end, to - 4) - at.begin());
    return quiet->loud[hi - quiet->first] != quiet->loud[next - quiet->first];
  };
  auto may_hold = [&](TSNode n, Kind k) {
    const uint32_t a = ts_node_start_byte(n), b = ts_node_end_byte(n);
    if (parens.within(a + 1, b, k == Kind::Call ? 2 : 1)) return true;
    if (self_read && selfs.within(a, b) &&
        !(k == Kind::Attribute && plain_self_attribute(ctx.source.substr(a, b - a))) &&
        (!quiet || loud_within(selfs.next, b)))
      return true;
    return ts_node_has_error(n);
  };
  WalkNode node{start, first};
  bool descend = true;
  for (;;) {
    bool more = true;
    if (descend && ts_tree_cursor_goto_first_child(cur)) {
      path.push_back(node);
    } else {
      out.push_back(node);
      more = advance();
    }
    // The next named child that is no definition.
    for (;; more = advance()) {
      if (!more) {
        std::reverse(out.begin(), out.end());
        return passed_over;
      }
      TSNode c = ts_tree_cursor_current_node(cur);
      if (!ts_node_is_named(c)) continue;
      Kind k = ctx.named_kind(c);
      if (k == Kind::ClassDefinition || k == Kind::FunctionDefinition) {
        passed_over = true;
        continue;
      }
      node = {c, k};
      descend = (k != Kind::String || may_interpolate(ctx, c)) && may_hold(c, k);
      break;
    }
  }
}

void extract_calls_in(ParseContext& ctx, std::span<const WalkNode> order, NodeId caller,
                      std::optional<NodeId> enclosing_class) {
  for (const WalkNode& w : order)
    if (w.kind == Kind::Call) call_at(ctx, w.node, caller, enclosing_class);
}

}  // namespace vesk::parsers::code::python
