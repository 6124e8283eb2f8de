// Rails routes files (verb calls, root, resources, and namespace and scope prefixes) and
// Sinatra-style verb blocks of other Ruby files, both into ROUTE nodes.
#include <fmt/format.h>

#include "state.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/code_domain/unicode_case.hpp"
#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::ruby {
namespace {

struct RubyVerbRow {
  std::string_view name;
  std::string_view verb;
};

constexpr RubyVerbRow kSinatraVerbs[] = {
    {"get", "GET"},         {"post", "POST"},   {"put", "PUT"},   {"patch", "PATCH"},
    {"delete", "DELETE"},   {"head", "HEAD"},   {"options", "OPTIONS"},
    {"link", "LINK"},       {"unlink", "UNLINK"},
};

constexpr RubyVerbRow kRailsVerbs[] = {
    {"get", "GET"},       {"post", "POST"},     {"put", "PUT"},
    {"patch", "PATCH"},   {"delete", "DELETE"}, {"match", "ANY"},
};

template <size_t N>
std::optional<std::string_view> ruby_verb_of(const RubyVerbRow (&rows)[N], std::string_view name) {
  for (const RubyVerbRow& r : rows)
    if (r.name == name) return r.verb;
  return std::nullopt;
}

// A key's text with ':' and ' ' trimmed at both ends (":to" and "to" alike).
std::string_view ruby_key_word(std::string_view t) {
  while (!t.empty() && (t.front() == ':' || t.front() == ' ')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ':' || t.back() == ' ')) t.remove_suffix(1);
  return t;
}

// A routes prefix: a chain of segments, each level pointing at the one it extends. Entries
// hold an index, so the prefix of every pending node costs nothing however deep the nesting;
// the text is built only for a route that needs it.
struct PrefixChain {
  struct Level {
    int32_t parent = -1;
    std::string segment;
  };
  std::vector<Level> levels;

  int32_t extend(int32_t parent, std::string_view segment) {
    levels.push_back(Level{parent, std::string(segment)});
    return static_cast<int32_t>(levels.size() - 1);
  }
  // Segments are non-empty and free of leading and trailing '/', so joining each to the
  // prefix before it comes to joining them all with '/'.
  std::string text(int32_t at) const {
    std::vector<const std::string*> segs;
    size_t bytes = 0;
    for (int32_t i = at; i >= 0; i = levels[static_cast<size_t>(i)].parent) {
      segs.push_back(&levels[static_cast<size_t>(i)].segment);
      bytes += segs.back()->size() + 1;
    }
    std::string out;
    out.reserve(bytes);
    for (size_t k = segs.size(); k-- > 0;) {
      if (k + 1 != segs.size()) out += '/';
      out += *segs[k];
    }
    return out;
  }
};

void add_ruby_route(std::string_view verb, std::string_view path,
                    const std::optional<std::pair<std::string, std::string>>& handler,
                    uint32_t line, RubyParseState& st) {
  std::string qname = fmt::format("{} {}", verb, code_domain::normalize_route_path(path));
  NodeId id = add_node(st.out, st.repo, graph::NodeKind::ROUTE, qname, qname, std::nullopt,
                       {graph::text_cell(graph::CellType::ROUTE_METHOD, std::string(verb))});
  st.out.nodes.back().confidence = graph::Confidence::Medium;
  // A route that names no handler is found where it is declared; one with a handler is
  // found at its handler.
  if (!handler)
    st.out.nodes.back().cells.push_back(
        graph::json_cell(graph::CellType::POSITION, position_json_after(st.position_head, line, line)));
  if (handler) {
    st.out.unresolved.push_back(graph::UnresolvedRef{
        id, st.module_id, graph::QAttribute{handler->first, handler->second},
        graph::EdgeCategory::HANDLED_BY, line});
  }
}

// The value of a `key:` option of a call (":module", "module" alike) as a symbol or string.
std::optional<std::string_view> ruby_option(TSNode call, std::string_view key, const RubyParseState& st) {
  TSNode args = st.field(call, st.g->f.arguments);
  if (!present(args)) return std::nullopt;
  std::vector<TSNode> kids;
  named_kids(st, args, kids);
  std::optional<std::string_view> out;
  for (TSNode a : kids) {
    if (!st.is(a, Kind::Pair) || ruby_key_word(st.text(st.field(a, st.g->f.key))) != key) continue;
    TSNode v = st.field(a, st.g->f.value);
    if (present(v)) out = symbol_or_string(v, st);
  }
  return out;
}

std::string_view trim_slashes(std::string_view seg) {
  seg = trim_ws(seg);
  while (!seg.empty() && seg.front() == '/') seg.remove_prefix(1);
  while (!seg.empty() && seg.back() == '/') seg.remove_suffix(1);
  return seg;
}

// The segment a namespace or scope call contributes; empty for none.
std::string_view ruby_scope_segment(TSNode call, const RubyParseState& st) {
  TSNode args = st.field(call, st.g->f.arguments);
  std::optional<std::string_view> path_option, positional;
  if (present(args)) {
    std::vector<TSNode> kids;
    named_kids(st, args, kids);
    for (TSNode a : kids) {
      Kind k = st.kind(a);
      if (k == Kind::Pair) {
        if (ruby_key_word(st.text(st.field(a, st.g->f.key))) == "path") {
          TSNode v = st.field(a, st.g->f.value);
          if (present(v)) path_option = symbol_or_string(v, st);
        }
      } else if ((k == Kind::String || k == Kind::SimpleSymbol) && !positional) {
        positional = symbol_or_string(a, st);
      }
    }
  }
  return trim_slashes(path_option ? *path_option : positional ? *positional : std::string_view());
}

// The controller module a namespace or scope call opens: a namespace's own name (or its
// module: option), a scope's module: option; empty for none.
std::string_view ruby_scope_module(TSNode call, std::string_view method, const RubyParseState& st) {
  if (auto m = ruby_option(call, "module", st)) return trim_slashes(*m);
  if (method != "namespace") return {};
  TSNode first = first_named_kid(st, st.field(call, st.g->f.arguments));
  return st.is(first, Kind::String) || st.is(first, Kind::SimpleSymbol)
             ? trim_slashes(symbol_or_string(first, st))
             : std::string_view();
}

// The framework's plural of a word, by its inflection rules: uncountable words, then the
// irregular endings, then the suffix rules from the most to the least specific.
constexpr std::string_view kUncountable[] = {"equipment", "information", "rice",  "money", "species",
                                             "series",    "fish",        "sheep", "jeans", "police"};
struct Irregular {
  std::string_view singular, plural;
};
constexpr Irregular kIrregular[] = {{"person", "people"}, {"man", "men"},     {"child", "children"},
                                    {"sex", "sexes"},     {"move", "moves"}, {"zombie", "zombies"}};

std::string plural_by_rules(std::string_view w) {
  auto is = [&](std::string_view whole) { return w == whole; };
  auto ends = [&](std::string_view tail) { return w.ends_with(tail); };
  auto cut = [&](size_t n, std::string_view add) { return std::string(w.substr(0, w.size() - n)).append(add); };
  auto before = [&](size_t n) { return w.size() > n ? w[w.size() - n - 1] : '\0'; };
  if (ends("quiz")) return cut(0, "zes");
  if (is("ox")) return "oxen";
  if (is("oxen")) return std::string(w);
  if (is("mouse") || is("louse")) return cut(4, "ice");
  if (is("mice") || is("lice")) return std::string(w);
  for (std::string_view stem : {"matr", "vert", "ind"})
    for (std::string_view tail : {"ix", "ex"})
      if (ends(std::string(stem).append(tail))) return cut(2, "ices");
  if (ends("x") || ends("ch") || ends("ss") || ends("sh")) return cut(0, "es");
  if (ends("quy")) return cut(1, "ies");
  if (ends("y") && w.size() > 1 && std::string_view("aeiouy").find(before(1)) == std::string_view::npos)
    return cut(1, "ies");
  if (ends("hive")) return cut(0, "s");
  if (ends("fe") && w.size() > 2 && before(2) != 'f') return cut(2, "ves");
  if (ends("lf") || ends("rf")) return cut(1, "ves");
  if (ends("sis")) return cut(3, "ses");
  if (ends("ta") || ends("ia")) return std::string(w);
  if (ends("tum") || ends("ium")) return cut(2, "a");
  if (ends("buffalo") || ends("tomato")) return cut(0, "es");
  if (ends("bus")) return cut(0, "es");
  if (ends("alias") || ends("status")) return cut(0, "es");
  if (ends("octopi") || ends("viri")) return std::string(w);
  if (ends("octopus") || ends("virus")) return cut(2, "i");
  if (is("axis") || is("testis")) return cut(2, "es");
  if (ends("s")) return std::string(w);
  return cut(0, "s");
}

// Where a routing call stands: its path prefix, the controller module of the namespaces
// around it, and the resource whose block holds it (its controller, its own path level).
struct RouteCtx {
  int32_t prefix = -1;  // -1: none
  std::string module;   // "admin/v1"
  std::string resource_controller;
  int32_t resource_level = -1;  // the prefix level of the resource's own path
  bool in_resource = false;
  bool singular = false;  // a `resource`: one member, no id in its paths
};

// A handler text's controller under the namespaces around it: "users#index" inside
// namespace :admin is "admin/users#index"; one already written from the namespace down, or
// from the root ("/users#index"), stays as written.
std::string under_module(std::string_view handler_text, std::string_view module) {
  std::string_view t = trim_ws(handler_text);
  if (t.starts_with('/')) return std::string(t.substr(1));
  if (module.empty() || (t.starts_with(module) && t.size() > module.size() && t[module.size()] == '/'))
    return std::string(t);
  return fmt::format("{}/{}", module, t);
}

// One routing DSL call other than namespace and scope, under the context `ctx` of `chain`,
// whose prefix text is built only for a declaration.
void rails_route_call(TSNode call, PrefixChain& chain, const RouteCtx& ctx, RubyParseState& st) {
  auto under = [&](int32_t at, std::string_view path) {
    return code_domain::normalize_route_path(
        code_domain::join_route_path(at < 0 ? std::string() : chain.text(at), path));
  };
  auto handler_of = [&](std::string_view text) {
    return text.empty() ? std::nullopt : controller_action(under_module(text, ctx.module));
  };
  std::string_view method = st.text(st.field(call, st.g->f.method));
  TSNode args = st.field(call, st.g->f.arguments);
  if (!present(args)) return;
  uint32_t line = row_of(call);
  if (method == "root") {
    TSNode first = first_named_kid(st, args);
    std::string_view text;
    if (st.is(first, Kind::String)) text = string_text(st.text(first));
    else if (auto to = ruby_option(call, "to", st)) text = *to;
    add_ruby_route("GET", under(ctx.prefix, "/"), handler_of(text), line, st);
    return;
  }
  if (method == "resources" || method == "resource") {
    TSNode first = first_named_kid(st, args);
    std::string_view name = st.is(first, Kind::String) ? string_text(st.text(first)) : st.text(first);
    while (!name.empty() && name.front() == ':') name.remove_prefix(1);
    name = trim_ws(name);
    if (name.empty()) return;
    add_ruby_route("ANY", under(ctx.prefix, fmt::format("/{}", name)), std::nullopt, line, st);
    return;
  }
  auto verb = ruby_verb_of(kRailsVerbs, method);
  if (!verb) return;
  std::vector<TSNode> kids;
  named_kids(st, args, kids);
  if (kids.empty()) return;
  std::string_view path, handler_text;
  std::string action_text;  // "stories#upvote" of an action named inside a resource
  TSNode first = kids.front();
  // Inside a resource, on: :member puts the route under the member's id, on: :collection
  // beside the resource's own path; otherwise it nests under the parent's id.
  int32_t at = ctx.prefix;
  if (ctx.in_resource) {
    if (auto on = ruby_option(call, "on", st)) {
      if (*on == "member" && ctx.resource_level >= 0)
        at = ctx.singular ? ctx.resource_level : chain.extend(ctx.resource_level, ":id");
      else if (*on == "collection") at = ctx.resource_level;
    }
  }
  if (st.is(first, Kind::Pair)) {
    TSNode key = st.field(first, st.g->f.key);
    if (!st.is(key, Kind::String)) return;
    path = string_text(st.text(key));
    TSNode value = st.field(first, st.g->f.value);
    if (st.is(value, Kind::String)) handler_text = string_text(st.text(value));
  } else if (st.is(first, Kind::String) || (ctx.in_resource && st.is(first, Kind::SimpleSymbol))) {
    path = st.is(first, Kind::String) ? string_text(st.text(first)) : symbol_or_string(first, st);
    if (auto to = ruby_option(call, "to", st)) handler_text = *to;
    // An action of the resource named by its path alone (get :preview, post 'upvote').
    std::string_view word = trim_slashes(path);
    if (handler_text.empty() && ctx.in_resource && !ctx.resource_controller.empty() && !word.empty() &&
        word.find_first_of("/:(*") == std::string_view::npos) {
      action_text = fmt::format("/{}#{}", ctx.resource_controller, word);
      handler_text = action_text;
    }
  } else {
    return;
  }
  // The handler written as options (:controller => 'search', :action => 'index').
  std::string options_text;
  if (handler_text.empty() || handler_text == action_text)
    if (auto c = ruby_option(call, "controller", st))
      if (auto a = ruby_option(call, "action", st); a && !c->empty() && !a->empty()) {
        options_text = fmt::format("{}#{}", *c, *a);
        handler_text = options_text;
      }
  // An empty path that names its handler is its scope's own (`get '', to: 'dashboard#index'`).
  if (path.empty() && handler_text.empty()) return;
  add_ruby_route(*verb, under(at, path), handler_of(handler_text), line, st);
}

}  // namespace

std::string_view string_text(std::string_view t) {
  while (!t.empty() && (t.front() == '"' || t.front() == '\'')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == '"' || t.back() == '\'')) t.remove_suffix(1);
  return t;
}

std::string_view symbol_or_string(TSNode n, const RubyParseState& st) {
  Kind k = st.kind(n);
  if (k == Kind::SimpleSymbol) {
    std::string_view t = st.text(n);
    while (!t.empty() && t.front() == ':') t.remove_prefix(1);
    return trim_ws(t);
  }
  if (k == Kind::String) return string_text(st.text(n));
  return {};
}

bool has_block(TSNode call, const RubyParseState& st) {
  if (present(st.field(call, st.g->f.block))) return true;
  uint32_t n = ts_node_named_child_count(call);
  if (n == 0) return false;
  Kind k = st.kind(ts_node_named_child(call, n - 1));
  return k == Kind::Block || k == Kind::DoBlock;
}

std::string camelize(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  size_t start = 0;
  while (start <= segment.size()) {
    size_t end = segment.find('_', start);
    if (end == std::string_view::npos) end = segment.size();
    std::string_view piece = segment.substr(start, end - start);
    if (!piece.empty()) {
      size_t i = 0;
      vesk::text::next_char(piece, i);
      out += code_domain::unicode_upper(piece.substr(0, i));
      out.append(piece.substr(i));
    }
    start = end + 1;
  }
  return out;
}

std::string rails_plural(std::string_view word) {
  for (std::string_view u : kUncountable)
    if (word == u) return std::string(word);
  for (const Irregular& r : kIrregular)
    if (word.ends_with(r.singular))
      return std::string(word.substr(0, word.size() - r.singular.size())).append(r.plural);
  return plural_by_rules(word);
}

std::optional<std::pair<std::string, std::string>> controller_action(std::string_view text) {
  size_t hash = text.find('#');
  if (hash == std::string_view::npos) return std::nullopt;
  std::string_view controller = trim_ws(text.substr(0, hash));
  std::string_view action = trim_ws(text.substr(hash + 1));
  if (controller.empty() || action.empty()) return std::nullopt;
  std::string cls;
  size_t start = 0;
  while (true) {
    size_t slash = controller.find('/', start);
    std::string_view seg = controller.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (start > 0) cls += "::";
    cls += camelize(seg);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  cls += "Controller";
  return std::make_pair(std::move(cls), std::string(action));
}

void walk_routes(TSNode root, RubyParseState& st, RouteCounters& counters) {
  // Routes files nest blocks without bound: an explicit stack of (node, context) visited in
  // the order of a recursive walk, each entry with its own context, so a namespace's block
  // never changes the prefix of its caller's later siblings.
  struct Entry {
    TSNode node;
    uint32_t ctx;
  };
  PrefixChain chain;
  std::vector<RouteCtx> ctxs{RouteCtx{}};
  std::vector<Entry> stack;
  std::vector<TSNode> kids;
  stack.push_back({root, 0});
  auto block_of = [&](TSNode call) -> std::optional<TSNode> {
    kids.clear();
    named_kids(st, call, kids);
    for (TSNode k : kids)
      if (st.is(k, Kind::Block) || st.is(k, Kind::DoBlock)) return k;
    return std::nullopt;
  };
  while (!stack.empty()) {
    Entry e = stack.back();
    stack.pop_back();
    if (st.is(e.node, Kind::Call)) {
      std::string_view method = st.text(st.field(e.node, st.g->f.method));
      if (method == "namespace" || method == "scope") {
        std::string_view seg = ruby_scope_segment(e.node, st);
        std::string_view module = ruby_scope_module(e.node, method, st);
        RouteCtx inner = ctxs[e.ctx];
        if (!seg.empty()) {
          ++counters.scopes;
          inner.prefix = chain.extend(inner.prefix, seg);
        }
        if (!module.empty())
          inner.module = inner.module.empty() ? std::string(module) : fmt::format("{}/{}", inner.module, module);
        if (auto b = block_of(e.node)) {
          ctxs.push_back(std::move(inner));
          stack.push_back({*b, static_cast<uint32_t>(ctxs.size() - 1)});
        }
        continue;
      }
      size_t before = st.out.nodes.size();
      rails_route_call(e.node, chain, ctxs[e.ctx], st);
      if (ctxs[e.ctx].prefix >= 0) counters.routes += st.out.nodes.size() - before;
      // A resource's block nests what it declares under the resource: its routes under the
      // parent's id (/stories/:story_id/comments), its member block under the member's id
      // and its collection block beside its own path, all served by its controller.
      const RouteCtx& outer = ctxs[e.ctx];
      std::optional<RouteCtx> inner;
      if (method == "resources" || method == "resource") {
        TSNode first = first_named_kid(st, st.field(e.node, st.g->f.arguments));
        std::string_view name = st.is(first, Kind::String) ? string_text(st.text(first))
                                : st.is(first, Kind::SimpleSymbol) ? symbol_or_string(first, st)
                                                                   : std::string_view();
        name = trim_slashes(name);
        if (!name.empty() && name.find('/') == std::string_view::npos) {
          RouteCtx r = outer;
          std::string_view path = ruby_option(e.node, "path", st).value_or(name);
          r.resource_level = chain.extend(outer.prefix, trim_slashes(path).empty() ? name : trim_slashes(path));
          r.prefix = method == "resources" ? chain.extend(r.resource_level, fmt::format(":{}_id", code_domain::singular_resource(name)))
                                           : r.resource_level;
          std::string controller(ruby_option(e.node, "controller", st)
                                     .value_or(method == "resources" ? name : std::string_view()));
          // A singular resource is served by the controller of its plural.
          if (controller.empty()) controller = rails_plural(name);
          r.resource_controller = under_module(controller, outer.module);
          r.in_resource = true;
          r.singular = method == "resource";
          inner = std::move(r);
        }
      } else if ((method == "member" || method == "collection") && outer.in_resource) {
        RouteCtx r = outer;
        r.prefix = method == "member" && outer.resource_level >= 0 && !outer.singular
                       ? chain.extend(outer.resource_level, ":id")
                       : outer.resource_level;
        inner = std::move(r);
      }
      if (inner) {
        std::optional<TSNode> b = block_of(e.node);
        ctxs.push_back(std::move(*inner));
        const uint32_t in = static_cast<uint32_t>(ctxs.size() - 1);
        kids.clear();
        named_kids(st, e.node, kids);
        for (size_t i = kids.size(); i-- > 0;)
          stack.push_back({kids[i], b && ts_node_eq(kids[i], *b) ? in : e.ctx});
        continue;
      }
    }
    kids.clear();
    named_kids(st, e.node, kids);
    for (size_t i = kids.size(); i-- > 0;) stack.push_back({kids[i], e.ctx});
  }
  // A route the file also declares with a handler is found at that handler: the place its
  // handlerless declaration gave it is taken back.
  std::unordered_set<NodeId> handled;
  for (const graph::UnresolvedRef& r : st.out.unresolved)
    if (r.category == graph::EdgeCategory::HANDLED_BY) handled.insert(r.from);
  if (handled.empty()) return;
  for (graph::Node& n : st.out.nodes) {
    if (!handled.contains(n.id) || graph::kind_of(st.out.nav, n.id) != graph::NodeKind::ROUTE) continue;
    std::erase_if(n.cells, [](const graph::Cell& c) { return c.kind == graph::CellType::POSITION; });
  }
}

void scan_verb_blocks(TSNode root, RubyParseState& st) {
  // A declared path is a quoted text beginning with '/': without a quote right before a '/'
  // anywhere in the file, no call can declare one, and the tree is not walked.
  if (st.source.find("'/") == std::string_view::npos &&
      st.source.find("\"/") == std::string_view::npos)
    return;
  std::vector<TSNode> stack;
  stack.push_back(root);
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    if (st.is(n, Kind::Call) && !present(st.field(n, st.g->f.receiver))) {
      auto verb = ruby_verb_of(kSinatraVerbs, st.text(st.field(n, st.g->f.method)));
      TSNode args = st.field(n, st.g->f.arguments);
      if (verb && present(args)) {
        TSNode first = first_named_kid(st, args);
        if (st.is(first, Kind::String)) {
          std::string_view p = string_text(st.text(first));
          if (!p.empty() && p.front() == '/' && has_block(n, st))
            add_ruby_route(*verb, p, std::nullopt, row_of(n), st);
        }
      }
    }
    named_kids(st, n, stack);
  }
}

}  // namespace vesk::parsers::code::ruby
