// HTTP client calls (fetch and verb calls such as api.get(url)) become call candidates;
// in TypeORM files, repository factories and entity-manager calls link the caller to a
// DATA_ENTITY node.
#include "acc.hpp"
#include "ts_util.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/parsers/code/framework_tables.hpp"
#include "vesk/parsers/code/typescript/typescript.hpp"

namespace vesk::parsers::code::typescript {

using graph::EdgeCategory;
using graph::NodeKind;

namespace {

// Compared with the property's text exactly and case-sensitively, so `api.get` matches and
// `api.GET` does not; http_client_step uppercases the match for the record.
constexpr std::string_view kVerbs[] = {"get", "put", "post", "head", "patch", "delete",
                                       "options"};

// Names like `find` or `delete` also occur on arrays and sets, so typeorm_step accepts them only
// together with looks_like_entity_manager.
constexpr std::string_view kManagerMethods[] = {
    "find",       "findBy",        "findOne",        "findOneBy",    "findOneOrFail",
    "findOneByOrFail", "findAndCount", "findAndCountBy", "count",    "countBy",
    "exists",     "existsBy",      "sum",            "average",      "minimum",
    "maximum",    "save",          "insert",         "update",       "upsert",
    "delete",     "softDelete",    "restore",        "remove",       "increment",
    "decrement",  "preload",       "clear",          "createQueryBuilder"};

template <size_t N>
bool in(const std::string_view (&table)[N], std::string_view s) {
  for (auto t : table)
    if (t == s) return true;
  return false;
}

// Changes ASCII letters only, independent of locale; bytes of multi-byte characters pass through
// untouched.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return out;
}

// The first `method` pair with a string literal value wins: `{ headers: h, 'method': 'post' }`
// gives POST. Shorthand and spread entries are not pairs and are passed over. With no result, the
// caller falls back to GET at lower confidence.
std::optional<std::string> options_method(const Ctx& c, TSNode opts) {
  if (!is(opts, "object")) return std::nullopt;
  std::optional<std::string> out;
  each_named(opts, [&](TSNode p) {
    if (out || kind(p) != "pair") return;
    TSNode key = field(p, c.f.key);
    std::string_view k;
    if (is(key, "string")) {
      std::string_view t = text(c, key);
      // Guards the substr below: with fewer than two characters, `size() - 2` would wrap around.
      if (t.size() < 2) return;
      k = t.substr(1, t.size() - 2);
    } else if (is(key, "property_identifier")) {
      k = text(c, key);
    } else {
      return;
    }
    if (k != "method") return;
    TSNode v = field(p, c.f.value);
    if (!is(v, "string")) return;  // a variable or member: keep looking
    out = upper(unquote(text(c, v)));
  });
  return out;
}

// Strong becomes Medium; any other value becomes Weak, so repeated lowering stops there.
Confidence lower_one_step(Confidence conf) {
  return conf == Confidence::Strong ? Confidence::Medium : Confidence::Weak;
}

// Holds at most one of the two: `name` for `api.get(...)`, `field` for `this.api.get(...)`. A
// fetch call leaves both empty, so the later checks on receivers don't apply to it.
struct Receiver {
  std::optional<std::string> name;
  std::optional<std::string> field;
};

// Appends one candidate per call without looking for duplicates. receiver_gate may still drop it,
// and finish turns the rest into ENDPOINT records.
void record_http_call(TSNode call, NodeId from, std::optional<NodeId> cls,
                      std::string method, UrlArg url, Receiver recv, Acc& acc) {
  TSPoint start = ts_node_start_point(call);
  HttpCallCandidate h;
  h.cls = cls;
  h.method = std::move(method);
  auto stripped = code_domain::strip_scheme_host(url.text);
  h.path = code_domain::ensure_leading_slash(stripped.path);
  // `raw` is kept only when normalising changed the text: `users` is stored as path `/users` with
  // raw `users`, while `/users` stores no raw.
  if (h.path != url.text) h.raw = url.text;
  h.file = acc.path;
  h.receiver_name = std::move(recv.name);
  h.receiver_field = std::move(recv.field);
  h.templ = std::move(url.templ);
  h.wrapper = std::move(url.wrapper);
  h.wrapper_of = std::move(url.wrapper_of);
  h.from = from;
  // Tree-sitter rows and columns start at 0, the stored ones at 1. finish subtracts the 1 again
  // for the edge's evidence. Widening before the addition keeps it from overflowing.
  h.line = static_cast<uint64_t>(start.row) + 1;
  h.col = static_cast<uint64_t>(start.column) + 1;
  h.confidence = url.confidence;
  h.source = url.source;
  acc.http_calls.push_back(std::move(h));
}

// Judges by the last name alone, ignoring ASCII case: `manager`, `this.entityManager` and
// `ds.manager` pass, `mongoManager` does not. No type is consulted.
bool looks_like_entity_manager(const Ctx& c, TSNode obj) {
  std::string_view name;
  if (is(obj, "identifier")) {
    name = text(c, obj);
  } else if (is(obj, "member_expression") && ok(field(obj, c.f.property))) {
    name = text(c, field(obj, c.f.property));
  } else {
    return false;
  }
  std::string low(name);
  for (char& ch : low)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return low.ends_with("manager") && low.find("mongo") == std::string::npos;
}

// `configService.get('persistence.provider')` reads a setting, and a key with no '/' names
// no path (`map.get('a.b')`) unless the receiver is an HTTP client, whose base URL it
// extends (`api.get('users')`).
bool is_no_url_call(const Receiver& recv, const UrlArg& url) {
  // The config getter test comes first, so such a receiver is turned away even when its key
  // contains a '/'.
  const std::optional<std::string>& who = recv.name ? recv.name : recv.field;
  if (who && code_domain::is_config_getter_name(*who)) return true;
  // An unresolved argument is let through here, since its text says nothing about the key;
  // receiver_gate judges it later by the receiver's type.
  if (url.text == kUnresolved || url.text.find('/') != std::string::npos ||
      url.text.find("${") != std::string::npos)
    return false;
  return !(who && code_domain::is_http_client_name(*who));
}

}  // namespace

// Handles two call shapes: bare `fetch(url, options)`, and a verb on a plain name or on a field of
// `this`. Any other callee records nothing.
void http_client_step(const Ctx& c, const Anc& call_anc, NodeId from, std::optional<NodeId> cls,
                      Acc& acc) {
  TSNode call = call_anc.node;
  TSNode fn = field(call, c.f.function);
  if (!ok(fn)) return;
  if (is(fn, "identifier") && text(c, fn) == "fetch") {
    TSNode args = field(call, c.f.arguments);
    if (!ok(args)) return;
    // Comments are named nodes of the tree but no arguments: one before the URL or after
    // it must neither hide the URL nor pass for an options object.
    NonComment a = non_comment_children(args);
    if (a.count == 0) return;
    // Lives on the stack and links to the caller's chain, so it is valid only while
    // resolve_url_arg runs.
    Anc args_anc{args, &call_anc};
    UrlArg url = resolve_url_arg(c, a.first, &args_anc, true);
    std::optional<std::string> method;
    if (a.count >= 2) method = options_method(c, a.second);
    // `fetch(url)` is GET at the URL's own confidence. `fetch(url, opts)` whose method can't be
    // read is also recorded as GET, but one step lower, because the options may name another
    // method.
    if (!method) {
      method = "GET";
      if (a.count >= 2) url.confidence = lower_one_step(url.confidence);
    }
    record_http_call(call, from, cls, std::move(*method), std::move(url), {}, acc);
    return;
  }
  if (!is(fn, "member_expression")) return;
  TSNode prop = field(fn, c.f.property);
  if (!ok(prop)) return;
  std::string_view verb = text(c, prop);
  if (!in(kVerbs, verb)) return;
  TSNode obj = field(fn, c.f.object);
  Receiver recv;
  // Deeper receivers such as `a.b.get(url)` or `make().get(url)` are skipped: the later gates can
  // look up only an imported name or a field of the class.
  if (is(obj, "identifier")) {
    recv.name = std::string(text(c, obj));
  } else if (is(obj, "member_expression") && is(field(obj, c.f.object), "this") &&
             ok(field(obj, c.f.property))) {
    recv.field = std::string(text(c, field(obj, c.f.property)));
  } else {
    return;
  }
  TSNode args = field(call, c.f.arguments);
  TSNode u = first_named(args, true);
  if (!ok(u)) return;
  Anc args_anc{args, &call_anc};
  UrlArg url = resolve_url_arg(c, u, &args_anc, true);
  if (is_no_url_call(recv, url)) return;
  record_http_call(call, from, cls, upper(verb), std::move(url), std::move(recv), acc);
}

// getRepository and getTreeRepository count on any receiver or as bare calls; the manager methods
// need a receiver named like a manager. The entity is the first argument in each case.
void typeorm_step(const Ctx& c, TSNode call, NodeId from, Acc& acc) {
  TSNode fn = field(call, c.f.function);
  TSNode args = field(call, c.f.arguments);
  if (!ok(fn) || !ok(args)) return;
  std::optional<std::string> entity;
  if (is(fn, "identifier")) {
    std::string_view t = text(c, fn);
    if (t == "getRepository" || t == "getTreeRepository") entity = entity_argument(c, args);
  } else if (is(fn, "member_expression")) {
    TSNode obj = field(fn, c.f.object);
    TSNode prop = field(fn, c.f.property);
    if (!ok(obj) || !ok(prop)) return;
    std::string_view p = text(c, prop);
    if (p == "getRepository" || p == "getTreeRepository") {
      entity = entity_argument(c, args);
    } else if (in(kManagerMethods, p) && looks_like_entity_manager(c, obj)) {
      entity = entity_argument(c, args);
    }
  }
  if (entity) link_data_entity(*entity, from, acc);
}

// Takes the last name of the argument and requires an ASCII capital, which tells a class from an
// instance: `manager.find(User)` and `find(models.User)` give User, `manager.save(user)` gives
// nothing.
std::optional<std::string> entity_argument(const Ctx& c, TSNode args) {
  TSNode x = first_named(args, true);
  if (!ok(x)) return std::nullopt;
  std::string_view name;
  if (is(x, "identifier")) {
    name = text(c, x);
  } else if (is(x, "member_expression")) {
    TSNode p = field(x, c.f.property);
    if (!ok(p)) return std::nullopt;
    name = text(c, p);
  } else {
    return std::nullopt;
  }
  if (name.empty() || name.front() < 'A' || name.front() > 'Z') return std::nullopt;
  return std::string(name);
}

// Each call raises repo_calls, but the node is added once per entity and the edge once per caller
// and entity. Two `getRepository(User)` calls in one function give repo_calls 2, one node and one
// edge.
void link_data_entity(std::string_view entity, NodeId from, Acc& acc) {
  if (!acc.repo) return;
  ++acc.typeorm.repo_calls;
  std::string q = data_entity_qname("sql", entity);
  NodeId id = graph::node_id(*acc.repo, NodeKind::DATA_ENTITY, q);
  if (acc.typeorm.entity_ids.insert(id).second) {
    acc.nodes.push_back(graph::Node{id, *acc.repo, graph::Confidence::Strong, {}});
    graph::define(acc.nav, id, entity, q, NodeKind::DATA_ENTITY, std::nullopt);
  }
  if (acc.typeorm.entity_links.insert({from, id}).second)
    push_edge(acc, from, id, EdgeCategory::ACCESSES_DATA);
}

}  // namespace vesk::parsers::code::typescript
