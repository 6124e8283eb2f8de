// Go routes: the route scanner with its router variables, the six registration forms, the
// ROUTE nodes and their handler references, router mounts (path prefix, parameter or struct
// field anchors) with the MountArg/FieldMount facts, and the router-group pre-pass that
// resolves which router each struct field holds.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "go.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/parsers/code/nodes.hpp"

namespace vesk::parsers::code::go {

using graph::MountField;
using graph::MountParam;
using graph::MountPrefix;

Mount mount_join(Mount m, std::string_view p) {
  if (auto* a = std::get_if<MountPrefix>(&m)) a->prefix = code_domain::join_route_path(a->prefix, p);
  else if (auto* b = std::get_if<MountParam>(&m)) b->suffix = code_domain::join_route_path(b->suffix, p);
  else if (auto* c = std::get_if<MountField>(&m)) c->suffix = code_domain::join_route_path(c->suffix, p);
  return m;
}

bool is_router_constructor(TSNode expr, std::string_view src) {
  const Fields& F = fields();
  if (!is(expr, K::call_expression)) return false;
  TSNode fn = fld(expr, F.function);
  if (!is(fn, K::selector_expression)) return false;
  TSNode op = fld(fn, F.operand), f = fld(fn, F.field);
  if (!is(op, K::identifier) || !has(f)) return false;
  std::string_view p = txt(op, src), n = txt(f, src);
  static constexpr std::pair<std::string_view, std::string_view> kCtors[] = {
      {"gin", "New"},        {"gin", "Default"},     {"chi", "NewMux"}, {"chi", "NewRouter"},
      {"mux", "NewRouter"},  {"echo", "New"},        {"http", "NewServeMux"},
      {"fiber", "New"},      {"httprouter", "New"}};
  for (const auto& [a, b] : kCtors)
    if (a == p && b == n) return true;
  return false;
}

std::optional<RouterClass> router_type_class(TSNode type, std::string_view src) {
  const Fields& F = fields();
  TSNode n = strip_pointer_types(type);
  if (is(n, "type_identifier")) {
    std::string_view t = txt(n, src);
    if (t == "IRouter" || t == "IRoutes" || t == "RouterGroup") return RouterClass::Group;
    return std::nullopt;
  }
  if (!is(n, "qualified_type")) return std::nullopt;
  TSNode pn = fld(n, F.package), nn = fld(n, F.name);
  if (!has(pn) || !has(nn)) return std::nullopt;
  std::string_view p = txt(pn, src), name = txt(nn, src);
  struct Row {
    std::string_view pkg, name;
    RouterClass cls;
  };
  static constexpr Row kRows[] = {
      {"gin", "Engine", RouterClass::Root},      {"gin", "IRouter", RouterClass::Group},
      {"gin", "IRoutes", RouterClass::Group},    {"gin", "RouterGroup", RouterClass::Group},
      {"chi", "Mux", RouterClass::Root},         {"chi", "Router", RouterClass::Root},
      {"mux", "Router", RouterClass::Root},      {"echo", "Echo", RouterClass::Root},
      {"echo", "Group", RouterClass::Group},     {"http", "ServeMux", RouterClass::Root},
      {"fiber", "App", RouterClass::Root},       {"fiber", "Group", RouterClass::Group},
      {"fiber", "Router", RouterClass::Group},   {"httprouter", "Router", RouterClass::Root}};
  for (const Row& r : kRows)
    if (r.pkg == p && r.name == name) return r.cls;
  return std::nullopt;
}

// The name of every router type holds one of these words.
bool holds_router_word(std::string_view text) {
  static constexpr std::string_view kRouterWords[] = {"Engine", "Router", "IRoutes", "Mux",
                                                      "Echo",   "Group",  "App"};
  return std::any_of(std::begin(kRouterWords), std::end(kRouterWords),
                     [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

bool plainly_no_router(TSNode type, std::string_view src) {
  static constexpr std::string_view kBuiltins[] = {
      "bool",   "byte",   "complex64", "complex128", "error",  "float32", "float64",
      "int",    "int8",   "int16",     "int32",      "int64",  "rune",    "string",
      "uint",   "uint8",  "uint16",    "uint32",     "uint64", "uintptr", "any"};
  TSNode n = strip_pointer_types(type);
  if (is(n, "type_identifier")) {
    std::string_view t = txt(n, src);
    return std::find(std::begin(kBuiltins), std::end(kBuiltins), t) != std::end(kBuiltins);
  }
  if (is(n, "qualified_type")) {
    // A type of another package whose name is no router's (`*redis.Client`, `store.KV`); a
    // router package's types not in the classifier's table keep a router's name.
    TSNode name = fld(n, fields().name);
    return has(name) && !router_type_class(type, src) && !holds_router_word(txt(name, src));
  }
  return is(n, "map_type") || is(n, "slice_type") || is(n, "array_type") ||
         is(n, "channel_type") || is(n, "function_type");
}

std::map<std::string, Mount> param_mounts(TSNode decl, std::string_view fn_qname,
                                          std::string_view src) {
  const Fields& F = fields();
  std::map<std::string, Mount> out;
  TSNode params = fld(decl, F.parameters);
  if (!has(params)) return out;
  // A parameter list whose text holds no router word declares no router, and its parameters
  // need not be read.
  if (!holds_router_word(node_text(params, src))) return out;
  uint32_t pos = 0;
  for (TSNode d : named(params)) {
    std::optional<RouterClass> cls;
    if (is(d, "parameter_declaration")) {
      TSNode t = fld(d, F.type);
      if (has(t)) cls = router_type_class(t, src);
    } else if (!is(d, "variadic_parameter_declaration")) {
      continue;
    }
    auto names = all_of_field(d, F.name);
    if (names.empty()) {
      ++pos;
      continue;
    }
    for (TSNode nm : names) {
      std::string_view name = txt(nm, src);
      if (cls && name != "_") {
        if (*cls == RouterClass::Root) out[std::string(name)] = MountPrefix{};
        else out[std::string(name)] = MountParam{std::string(fn_qname), pos, {}};
      }
      ++pos;
    }
  }
  return out;
}

bool is_group_call(TSNode n, std::string_view src) {
  const Fields& F = fields();
  while (is(n, K::call_expression)) {
    TSNode fn = fld(n, F.function);
    if (!is(fn, K::selector_expression)) return false;
    std::string_view name = txt(fld(fn, F.field), src);
    if (name == "Group") return true;
    if (name != "Use" && name != "With") return false;
    n = fld(fn, F.operand);
  }
  return false;
}

std::optional<std::string_view> group_prefix(TSNode arg, std::string_view src,
                                             const std::map<std::string, std::string>& consts) {
  if (auto v = string_value(arg, src)) return v;
  if (!is(arg, K::identifier) || consts.empty()) return std::nullopt;
  auto it = consts.find(std::string(txt(arg, src)));
  if (it == consts.end()) return std::nullopt;
  return std::string_view(it->second);
}

namespace {

// Longer constants are no route prefix.
constexpr size_t kMaxConstPrefix = 256;

// Go exports a name whose first letter is upper case.
bool exported_name(std::string_view name) {
  if (name.empty()) return false;
  int32_t at = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(name.data()), at, static_cast<int32_t>(name.size()), c);
  return c >= 0 && u_isupper(c);
}

}  // namespace

void read_string_consts(TSNode const_decl, GoParseState& st) {
  const Fields& F = fields();
  for (TSNode spec : named(const_decl)) {
    if (!is(spec, "const_spec")) continue;
    std::vector<TSNode> names;
    for (TSNode c : named(spec)) {
      if (!is(c, K::identifier)) break;
      names.push_back(c);
    }
    std::vector<TSNode> values = list_of_field(spec, F.value);
    if (names.size() != values.size()) continue;
    for (size_t i = 0; i < names.size(); ++i)
      if (auto v = string_value(values[i], st.src)) {
        std::string_view name = txt(names[i], st.src);
        st.string_consts.insert_or_assign(std::string(name), std::string(*v));
        // An exported one may be another package's group prefix (`r.Group(constants.API)`):
        // the graph pass reads it from the package's files.
        if (st.module_id && exported_name(name) && v->size() <= kMaxConstPrefix &&
            v->find_first_of(" \t\r\n") == std::string_view::npos)
          graph::add_nav_fact(st.out.nav, *st.module_id, graph::FactValueLiteral{std::string(name), std::string(*v)});
      }
  }
}

namespace {

// Adds to `out` the names that the nodes of `roots` and below assign a router or group to,
// and the parameters of a router type they declare.
void collect_router_names(const std::vector<TSNode>& roots, TSNode parent, GoParseState& st,
                          std::set<std::string>& out) {
  const Fields& F = fields();
  auto add_pairs = [&](const std::vector<TSNode>& left, const std::vector<TSNode>& right) {
    if (left.size() != right.size()) return;
    for (size_t i = 0; i < left.size(); ++i)
      if (is(left[i], K::identifier) &&
          (is_router_constructor(right[i], st.src) || is_group_call(right[i], st.src)))
        out.emplace(txt(left[i], st.src));
  };
  preorder(roots, parent, [&](TSNode n, TSNode) {
    const K k = kind_of(n);
    if (k == K::short_var_declaration || k == K::assignment_statement) {
      add_pairs(list_of_field(n, F.left), list_of_field(n, F.right));
    } else if (k == K::var_spec) {
      std::vector<TSNode> names;
      for (TSNode c : named(n)) {
        if (!is(c, K::identifier)) break;
        names.push_back(c);
      }
      TSNode t = fld(n, F.type);
      if (has(t) && router_type_class(t, st.src))
        for (TSNode nm : names) out.emplace(txt(nm, st.src));
      else
        add_pairs(names, list_of_field(n, F.value));
    } else if (is(n, "parameter_declaration")) {
      TSNode t = fld(n, F.type);
      if (has(t) && router_type_class(t, st.src))
        for (TSNode nm : all_of_field(n, F.name)) out.emplace(txt(nm, st.src));
    }
    return Walk::Descend;
  });
}

}  // namespace

bool names_router(std::string_view name, GoParseState& st) {
  if (!st.package_router_names) {
    std::set<std::string> out;
    std::vector<TSNode> vars;
    for (TSNode n : named(st.root))
      if (is(n, "var_declaration")) vars.push_back(n);
    collect_router_names(vars, st.root, st, out);
    st.package_router_names = std::move(out);
  }
  const std::string key(name);
  if (st.package_router_names->count(key)) return true;
  TSNode decl = st.place.node;
  if (!has(decl)) return false;
  const uint32_t start = ts_node_start_byte(decl);
  if (!st.decl_router_names || st.decl_router_names->first != start) {
    std::set<std::string> out;
    collect_router_names({decl}, st.place.parent, st, out);
    st.decl_router_names = std::pair{start, std::move(out)};
  }
  return st.decl_router_names->second.count(key) > 0;
}

namespace {

// Calls f(field name node, value node) for each keyed element `Name: value` of a composite
// literal's body; positional elements and other keys are passed over.
template <class Fn>
void for_each_keyed_field(TSNode literal, Fn&& f) {
  const Fields& F = fields();
  for (TSNode el : named(fld(literal, F.body))) {
    if (!is(el, "keyed_element")) continue;
    TSNode key = first_named(fld(el, F.key));
    if (!is(key, K::identifier)) continue;
    TSNode v = first_named(fld(el, F.value));
    if (has(v)) f(key, v);
  }
}

// ---- mounts during the route scan ----

const LocalTypeMap& scope_locals(RouterScope& s) {
  if (!s.local_types) s.local_types = local_types(s.fn.decl, s.body, s.src);
  return *s.local_types;
}

// Whether the function declares `name`: its receiver, a parameter, or a variable of its body.
// Its names are listed once per function, on the first ask.
bool declared_in_function(RouterScope& s, std::string_view name) {
  if (!s.declared) {
    const Fields& F = fields();
    std::set<std::string, std::less<>> names;
    for (TSNode list : {fld(s.fn.decl, F.receiver), fld(s.fn.decl, F.parameters)})
      for (TSNode p : named(list))
        for (TSNode nm : all_of_field(p, F.name)) names.emplace(txt(nm, s.src));
    for (const Site& site : s.body.sites()) {
      if (site.kind == K::short_var_declaration || site.kind == K::range_clause) {
        for (TSNode nm : list_of_field(site.node, F.left))
          if (is(nm, K::identifier)) names.emplace(txt(nm, s.src));
      } else if (site.kind == K::var_spec) {
        for (TSNode c : named(site.node)) {
          if (!is(c, K::identifier)) break;
          names.emplace(txt(c, s.src));
        }
      }
    }
    s.declared = std::move(names);
  }
  return s.declared->find(name) != s.declared->end();
}

std::optional<std::string> qualify_owner(const RouterScope& s, std::string_view t) {
  if (size_t dot = t.find('.'); dot != std::string_view::npos) {
    auto it = s.package_modules.find(std::string(t.substr(0, dot)));
    if (it == s.package_modules.end()) return std::nullopt;
    std::string_view type = t.substr(dot + 1);
    if (it->second.empty()) return std::string(type);
    return it->second + "::" + std::string(type);
  }
  size_t cut = s.module.rfind("::");
  if (cut == std::string_view::npos) return std::string(t);
  return std::string(s.module.substr(0, cut)) + "::" + std::string(t);
}

struct OwnerField {
  std::optional<std::string> owner;
  std::string field;
};

std::optional<OwnerField> selector_owner_field(RouterScope& s, TSNode n) {
  const Fields& F = fields();
  if (!is(n, K::selector_expression)) return std::nullopt;
  TSNode op = fld(n, F.operand), f = fld(n, F.field);
  if (!is(op, K::identifier) || !has(f)) return std::nullopt;
  OwnerField out;
  const LocalTypeMap& lt = scope_locals(s);
  if (auto it = lt.find(std::string(txt(op, s.src))); it != lt.end()) out.owner = it->second;
  out.field = std::string(txt(f, s.src));
  return out;
}

bool is_router_field(const RouterTables& t, const FieldKey& k) {
  return t.router_fields.count(k) || t.field_mounts.count(k);
}

// A field the file declares with a type that is plainly no router (`h.cache`, `h.kv`): calls
// on it register no route, whatever their method names and arguments.
bool typed_as_other(TSNode router, RouterScope& s) {
  if (s.tables.other_fields.empty() || !is(router, K::selector_expression)) return false;
  auto of = selector_owner_field(s, router);
  if (!of || !of->owner) return false;
  FieldKey k{*of->owner, of->field};
  return s.tables.other_fields.count(k) && !is_router_field(s.tables, k);
}

Mount field_mount(const RouterScope& s, const std::string& o, const std::string& f) {
  FieldKey k{o, f};
  if (auto it = s.tables.mount_owners.find(k); it != s.tables.mount_owners.end()) return it->second;
  if (auto it = s.tables.router_fields.find(k);
      it != s.tables.router_fields.end() && it->second == RouterClass::Root)
    return MountPrefix{};
  if (auto q = qualify_owner(s, o)) return MountField{std::move(*q), f, {}};
  return MountPrefix{};
}

// Keeps the text of an unread group prefix for the file's report (the first few only).
void note_unread_prefix(const std::string& text, GoParseState& st) {
  constexpr size_t kShown = 8;
  if (st.unread_prefixes.size() < kShown) st.unread_prefixes.insert(text);
}

// What a router expression stands for: a mount, or, with none, no router the expression is
// known to be. `unread`: the text of a prefix the file does not say, on which the router is
// built; the mount then holds the literal prefixes alone, and `bare` says that nothing
// literal follows that prefix, so that the router's own path is that prefix alone. `shown`:
// the expression is built on a router the function shows (a router variable or field).
struct RouterRead {
  std::optional<Mount> mount;
  std::optional<std::string> unread;
  bool bare = false, shown = false;
  bool local = false;  // a Group on a name the function declares (`r := newEngine(dep)`)
};

// A group prefix's literal tail is read over at most this many `+` parts.
constexpr size_t kMaxTailParts = 16;

// Calls on a router that hand back that router (middleware chained on a group).
bool returns_own_router(std::string_view name) { return name == "Use" || name == "With"; }

RouterRead chain_router(RouterScope& s, TSNode n);

RouterRead router_var(const RouterScope& s, const std::string& name) {
  auto it = s.router_vars.find(name);
  if (it == s.router_vars.end()) return {};
  RouterRead r;
  r.mount = it->second;
  r.shown = !s.weak_routers.count(name);
  if (auto u = s.unread_routers.find(name); u != s.unread_routers.end()) {
    r.unread = u->second.first;
    r.bare = u->second.second;
  }
  return r;
}

// The router a Group call or a registration is made on. A name that is no router variable is
// taken as a root router; a call is read through the calls chained on the group it builds.
RouterRead operand_router(RouterScope& s, TSNode n) {
  if (is(n, K::identifier)) {
    RouterRead r = router_var(s, std::string(txt(n, s.src)));
    if (!r.mount) r.mount = MountPrefix{};
    return r;
  }
  if (is(n, K::call_expression)) return chain_router(s, n);
  auto of = selector_owner_field(s, n);
  if (!of) return {};
  RouterRead r;
  if (!of->owner) {
    r.mount = MountPrefix{};
    return r;
  }
  r.mount = field_mount(s, *of->owner, of->field);
  r.shown = is_router_field(s.tables, {*of->owner, of->field});
  return r;
}

// A Group call, or a call chained on one that returns the group (`r.Group("/a").Use(mw)`,
// `r.Group("/a").Group("/b")`): the group's mount. A Group on what is not known to be a
// router is a group of a root router. A prefix the file does not say adds nothing to the
// mount and marks the group unread.
RouterRead chain_router(RouterScope& s, TSNode n) {
  const Fields& F = fields();
  if (!is(n, K::call_expression)) return {};
  TSNode fn = fld(n, F.function);
  if (!is(fn, K::selector_expression)) return {};
  std::string_view name = txt(fld(fn, F.field), s.src);
  TSNode op = fld(fn, F.operand);
  if (returns_own_router(name)) {
    // Only on what is known to be a router: `db.Use(plugin)` hands back no router.
    if (is(op, K::identifier)) {
      if (!s.router_vars.count(std::string(txt(op, s.src)))) return {};
    } else if (is(op, K::selector_expression)) {
      auto of = selector_owner_field(s, op);
      if (!of || !of->owner || !is_router_field(s.tables, {*of->owner, of->field})) return {};
    } else if (!is(op, K::call_expression)) {
      return {};
    }
    return operand_router(s, op);
  }
  if (name != "Group") return {};
  RouterRead base;
  base.mount = MountPrefix{};
  if (has(op)) {
    RouterRead b = operand_router(s, op);
    if (b.mount) base = std::move(b);
  }
  TSNode args = fld(n, F.arguments);
  TSNode arg = has(args) ? first_named(args) : TSNode{};
  // A router the function builds with a call of its own (`r := newEngine(dep)`) is a router
  // of some engine: a group on it says where its routes go, read or not.
  if (is(op, K::identifier) && !is(arg, "variadic_argument") &&
      declared_in_function(s, txt(op, s.src)))
    base.local = true;
  auto p = group_prefix(arg, s.src, *s.string_consts);
  if (!p) {
    // A literal tail after the unread head stays (`cfg.Prefix + "/admin"`); the head's first
    // line, briefly, names it in the file's report.
    std::string tail;
    TSNode head = arg;
    for (size_t steps = 0; steps < kMaxTailParts && is(head, "binary_expression"); ++steps) {
      TSNode o = fld(head, F.op);
      auto v = string_value(fld(head, F.right), s.src);
      if (!has(o) || code::kind(o) != "+" || !v) break;
      tail.insert(0, *v);
      head = fld(head, F.left);
    }
    // A constant of another package of the repository (`constants.APIPrefix`) on a root
    // router is the graph pass's to read: the group is mounted on it.
    if (is(head, K::selector_expression) && !base.unread)
      if (const auto* root = std::get_if<MountPrefix>(&*base.mount); root && root->prefix.empty()) {
        TSNode o = fld(head, F.operand), f = fld(head, F.field);
        auto pkg = is(o, K::identifier) ? s.package_modules.find(std::string(txt(o, s.src)))
                                        : s.package_modules.end();
        if (pkg != s.package_modules.end() && has(f) && exported_name(txt(f, s.src))) {
          base.mount = MountField{std::string(graph::kConstOwner) + pkg->second,
                                  std::string(txt(f, s.src)), tail};
          return base;
        }
      }
    constexpr size_t kLongest = 60;
    std::string_view text = txt(head, s.src);
    text = text.substr(0, std::min(text.find('\n'), kLongest));
    base.unread = std::string(text.empty() ? std::string_view("?") : text);
    base.mount = mount_join(std::move(*base.mount), tail);
    base.bare = tail.empty() || tail == "/";
    return base;
  }
  base.mount = mount_join(std::move(*base.mount), *p);
  if (!p->empty() && *p != "/") base.bare = false;
  return base;
}

std::optional<Mount> mount_of_expr(RouterScope& s, TSNode n, bool selectors) {
  const Fields& F = fields();
  while (is(n, K::parenthesized_expression)) {
    n = first_named(n);
    if (!has(n)) return std::nullopt;
  }
  const K k = kind_of(n);
  // A router whose own path is an unread prefix alone is handed on with no mount: where it
  // goes, its routes keep the paths read after it, and its empty path names no known route.
  if (k == K::identifier) {
    if (s.router_vars.empty()) return std::nullopt;
    RouterRead r = router_var(s, std::string(txt(n, s.src)));
    if (r.unread && r.bare) return std::nullopt;
    return r.mount;
  }
  if (k == K::call_expression) {
    if (is_router_constructor(n, s.src)) return MountPrefix{};
    RouterRead r = chain_router(s, n);
    if (r.unread && r.bare) return std::nullopt;
    return r.mount;
  }
  if (k == K::selector_expression && selectors) {
    // A field names a router only through one of the file's router-field tables.
    if (s.tables.router_fields.empty() && s.tables.field_mounts.empty()) return std::nullopt;
    std::string f(txt(fld(n, F.field), s.src));
    bool named_field = false;
    for (const auto& [key, cls] : s.tables.router_fields) named_field |= key.second == f;
    for (const auto& key : s.tables.field_mounts) named_field |= key.second == f;
    if (!named_field) return std::nullopt;
    auto of = selector_owner_field(s, n);
    if (!of || !of->owner) return std::nullopt;
    if (!is_router_field(s.tables, {*of->owner, f})) return std::nullopt;
    return field_mount(s, *of->owner, f);
  }
  return std::nullopt;
}

bool record_mount_fact(NodeId id, graph::NavFact fact, GoParseState& st) {
  auto it = st.out.nav.facts.find(id);
  bool fresh = it == st.out.nav.facts.end() ||
               std::find(it->second.begin(), it->second.end(), fact) == it->second.end();
  if (fresh) {
    if (std::holds_alternative<graph::FactMountArg>(fact)) ++st.mounts_args;
    else if (std::holds_alternative<graph::FactFieldMount>(fact)) ++st.mounts_assigns;
  }
  graph::add_nav_fact(st.out.nav, id, std::move(fact));
  return fresh;
}

void record_field_mounts(TSNode n, RouterScope& s, GoParseState& st) {
  const Fields& F = fields();
  struct Entry {
    std::string owner, field;
    Mount mount;
  };
  std::vector<Entry> entries;
  if (is(n, K::assignment_statement)) {
    TSNode op = fld(n, F.op);
    if (!has(op) || code::kind(op) != "=") return;
    auto left = list_of_field(n, F.left), right = list_of_field(n, F.right);
    if (left.size() != right.size()) return;
    for (size_t i = 0; i < left.size(); ++i) {
      auto m = mount_of_expr(s, right[i], false);
      if (!m) continue;
      auto of = selector_owner_field(s, left[i]);
      if (!of || !of->owner) continue;
      entries.push_back({*of->owner, of->field, std::move(*m)});
    }
  } else if (is(n, K::composite_literal)) {
    TSNode t = fld(n, F.type);
    if (!has(t)) return;
    auto o = declared_type_name(t, s.src);
    if (!o) return;
    for_each_keyed_field(n, [&](TSNode key, TSNode v) {
      if (auto m = mount_of_expr(s, v, false))
        entries.push_back({*o, std::string(txt(key, s.src)), std::move(*m)});
    });
  } else {
    return;
  }
  for (Entry& e : entries) {
    auto q = qualify_owner(s, e.owner);
    if (!q) continue;
    bool fresh = record_mount_fact(s.fn.id, graph::FactFieldMount{*q, e.field, std::move(e.mount)}, st);
    if (fresh && e.owner.find('.') != std::string::npos) ++st.mount_owners_foreign;
  }
}

// ---- route nodes ----

constexpr std::string_view kPredeclared[] = {
    "append", "cap", "clear", "close", "complex", "copy", "delete", "imag", "len", "make",
    "max", "min", "new", "panic", "print", "println", "real", "recover", "bool", "byte",
    "complex64", "complex128", "error", "float32", "float64", "int", "int8", "int16", "int32",
    "int64", "rune", "string", "uint", "uint8", "uint16", "uint32", "uint64", "uintptr", "any"};
static_assert(std::size(kPredeclared) == 39);

// At most this many references come out of one function-literal handler.
constexpr size_t kLiteralRefCap = 8;

std::vector<std::pair<graph::CallQualifier, uint32_t>> literal_handler_refs(TSNode lit,
                                                                            GoParseState& st) {
  const Fields& F = fields();
  std::vector<std::string> params;
  for (TSNode p : named(fld(lit, F.parameters)))
    for (TSNode nm : all_of_field(p, F.name)) params.emplace_back(txt(nm, st.src));
  std::vector<std::pair<graph::CallQualifier, uint32_t>> out;
  TSNode body = fld(lit, F.body);
  if (!has(body)) return out;
  auto is_param = [&](std::string_view s) {
    return std::find(params.begin(), params.end(), s) != params.end();
  };
  preorder(named(body), body, [&](TSNode c, TSNode) {
    if (out.size() >= kLiteralRefCap) return Walk::Stop;
    if (is(c, K::func_literal)) return Walk::Skip;
    if (is(c, K::call_expression)) {
      TSNode fn = fld(c, F.function);
      std::optional<graph::CallQualifier> cand;
      if (is(fn, K::identifier)) {
        std::string_view n = txt(fn, st.src);
        if (std::find(std::begin(kPredeclared), std::end(kPredeclared), n) == std::end(kPredeclared) &&
            !is_param(n))
          cand = graph::QBare{std::string(n)};
      } else if (is(fn, K::selector_expression)) {
        TSNode op = fld(fn, F.operand), f = fld(fn, F.field);
        if (is(op, K::identifier) && has(f)) {
          std::string o(txt(op, st.src));
          if (!is_param(o) && !st.external_packages.count(o))
            cand = graph::QAttribute{std::move(o), std::string(txt(f, st.src))};
        }
      }
      if (cand && std::none_of(out.begin(), out.end(), [&](const auto& e) { return e.first == *cand; }))
        out.emplace_back(std::move(*cand), start_row(c));
    }
    return Walk::Descend;
  });
  return out;
}

std::string json_str(std::string_view s) {
  return "\"" + code_domain::json_escape(s) + "\"";
}

// The position of a registration's handler, `first` being the argument after the path: under a
// router that runs its chain to the last argument (gin, fiber), that one, so that middleware in
// front of it (`r.POST(path, mw, h)`) is not taken for it. Where the file's routers disagree,
// or the chain ends in a spread list, which one runs last is not known and `first` stays.
size_t handler_position(const std::vector<TSNode>& argv, size_t first, const GoParseState& st) {
  if (st.router_handler_places != static_cast<uint8_t>(HandlerPlace::Last)) return first;
  size_t end = argv.size();
  while (end > first + 1 && is(argv[end - 1], K::comment)) --end;
  if (end <= first + 1 || is(argv[end - 1], "variadic_argument")) return first;
  return end - 1;
}

bool mint_route(TSNode call, std::string_view verb, size_t path_pos, size_t handler_pos,
                std::optional<std::string_view> explicit_path, RouterScope& s, GoParseState& st) {
  const Fields& F = fields();
  TSNode fn = fld(call, F.function);
  TSNode router = fld(fn, F.operand);
  if (!has(fn) || !has(router)) return false;
  if (typed_as_other(router, s)) return false;
  RouterRead rr = operand_router(s, router);
  if (!rr.mount) return false;
  bool plain = is(router, K::identifier);
  TSNode args = fld(call, F.arguments);
  if (!has(args)) return false;
  auto argv = named(args);
  std::string_view path;
  if (explicit_path) {
    path = *explicit_path;
  } else {
    if (path_pos >= argv.size()) return false;
    auto v = string_value(argv[path_pos], st.src);
    if (!v) return false;
    path = *v;
  }
  // A route's empty path is its router's own: where that is an unread prefix alone, or the
  // router is a local the function never shows as one (`x := build()`), the path is not known
  // and the route is named rather than put at the app's root. A name the function does not
  // declare is a router of the package, taken as a root one.
  auto unshown_local = [&] {
    return plain && !s.router_vars.count(std::string(txt(router, st.src))) &&
           declared_in_function(s, txt(router, st.src));
  };
  if (path.empty() && ((rr.unread && rr.bare) || unshown_local())) {
    st.unmade_route_rows.push_back(start_row(call));
    return false;
  }
  std::optional<Mount> mount = std::move(rr.mount);
  if (rr.unread) {
    ++st.unread_prefix_routes;
    note_unread_prefix(*rr.unread, st);
  }
  std::string text = code_domain::mount_route_label(verb, *mount, path);
  size_t sp = text.find(' ');
  std::string route_path = sp == std::string::npos ? std::string() : text.substr(sp + 1);
  if (std::holds_alternative<MountParam>(*mount)) ++st.mounts_param;
  else if (std::holds_alternative<MountField>(*mount)) ++st.mounts_field;
  NodeId id = graph::node_id(st.repo, graph::NodeKind::ROUTE, text);

  handler_pos = handler_position(argv, handler_pos, st);
  TSNode handler = handler_pos < argv.size() ? argv[handler_pos] : TSNode{};
  std::optional<std::string> display;
  std::optional<graph::CallQualifier> ref;
  if (is(handler, K::identifier)) {
    display = std::string(txt(handler, st.src));
    ref = graph::QBare{*display};
  } else if (is(handler, K::selector_expression)) {
    TSNode op = fld(handler, F.operand), f = fld(handler, F.field);
    if (is(op, K::identifier) && has(f)) {
      std::string o(txt(op, st.src)), fname(txt(f, st.src));
      display = o + "." + fname;
      if (st.receiver && st.receiver->first == o) {
        ref = graph::QAttribute{st.receiver->second, fname};
        ++st.receiver_handlers;
      } else {
        ref = graph::QAttribute{o, fname};
      }
    } else if (has(f)) {
      // A method value on a field or a call (`s.users.List`, `h.Users().List`): its receiver
      // is spelled as a call's is, the method's own receiver as "self", for the Go pass to type.
      std::optional<std::string> recv;
      if (st.receiver) recv = st.receiver->first;
      if (auto base = receiver_text(op, st.src, recv)) {
        display = std::string(txt(handler, st.src));
        ref = graph::QAttribute{std::move(*base), std::string(txt(f, st.src))};
      }
    }
  }
  TSPoint p = ts_node_start_point(call);
  std::string rm = "{\"method\":" + json_str(verb) +
                   ",\"handler\":" + (display ? json_str(*display) : std::string("null")) +
                   ",\"file\":" + json_str(st.path) + ",\"line\":" + std::to_string(p.row + 1) +
                   ",\"col\":" + std::to_string(p.column + 1) + "}";
  ++st.route_registrations;
  if (!plain) st.field_router_calls.insert(ts_node_start_byte(call));
  ++st.route_positioned;
  st.out.nodes.push_back(graph::Node{id, st.repo, graph::Confidence::Strong,
                                     {position_cell(call, st.path),
                                      graph::json_cell(graph::CellType::ROUTE_METHOD, rm)}});
  if (st.route_ids.insert(id).second)
    graph::define(st.out.nav, id, text, text, graph::NodeKind::ROUTE, std::nullopt);
  st.route_paths.insert(route_path);
  st.route_texts.insert(text);
  const graph::EdgeCategory handled_by = graph::EdgeCategory::HANDLED_BY;
  if (ref)
    st.out.unresolved.push_back(
        graph::UnresolvedRef{id, *st.module_id, std::move(*ref), handled_by, p.row});
  if (is(handler, K::func_literal)) {
    uint32_t start = ts_node_start_byte(handler);
    st.literal_handlers.insert(start);
    if (st.literal_handler_routes.insert({start, id}).second) {
      for (auto& [q, row] : literal_handler_refs(handler, st)) {
        st.out.unresolved.push_back(graph::UnresolvedRef{id, *st.module_id, std::move(q), handled_by, row});
        ++st.literal_handler_ref_count;
      }
    }
  }
  return true;
}

// ---- registration forms ----

std::optional<std::string_view> verb_in_literal_table(std::string_view s) {
  static constexpr std::string_view kVerbs[] = {"GET",   "PUT",    "POST",    "HEAD",   "PATCH",
                                                "TRACE", "DELETE", "OPTIONS", "CONNECT"};
  for (auto v : kVerbs)
    if (v == s) return v;
  return std::nullopt;
}

std::optional<std::string_view> literal_verb(TSNode n, std::string_view src) {
  auto v = string_value(n, src);
  if (!v) return std::nullopt;
  return verb_in_literal_table(*v);
}

std::optional<std::string_view> method_name_verb(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"GET", "GET"},       {"Get", "GET"},         {"PUT", "PUT"},     {"Put", "PUT"},
      {"POST", "POST"},     {"Post", "POST"},       {"HEAD", "HEAD"},   {"Head", "HEAD"},
      {"PATCH", "PATCH"},   {"Patch", "PATCH"},     {"DELETE", "DELETE"}, {"Delete", "DELETE"},
      {"OPTIONS", "OPTIONS"}, {"Options", "OPTIONS"}, {"All", "ANY"},   {"Any", "ANY"}};
  for (const auto& [k, v] : kNames)
    if (k == name) return v;
  return std::nullopt;
}

bool arg_is_path(const std::vector<TSNode>& argv, size_t i, std::string_view src) {
  if (i >= argv.size()) return false;
  auto v = string_value(argv[i], src);
  return v && !v->empty() && v->front() == '/';
}

// Whether `router`, the operand of a call, is a router the file shows: a router variable
// (a parameter of a router type, a constructor's or a Group's result) or a field a router-field
// table names. In a file that imports a router package, a field of another file's struct
// followed by a handler argument (a function, method value or literal) counts as one too.
bool known_router(TSNode router, bool handler, RouterScope& s, GoParseState& st) {
  if (is(router, K::identifier)) return s.router_vars.count(std::string(txt(router, st.src))) > 0;
  if (is(router, K::call_expression)) return chain_router(s, router).mount.has_value();
  auto of = selector_owner_field(s, router);
  if (!of) return false;
  if (of->owner && is_router_field(s.tables, {*of->owner, of->field})) return true;
  static constexpr std::string_view kRouterPackages[] = {"gin", "echo", "fiber", "chi", "mux", "httprouter"};
  return handler && std::any_of(std::begin(kRouterPackages), std::end(kRouterPackages), [&](std::string_view p) {
           return st.external_packages.count(std::string(p)) > 0;
         });
}

// A route path argument: one written from '/', or an empty one on a router the file shows,
// which routers serve as their own path (a group's prefix, else "/"). An empty text on any
// other receiver (`cache.Get("")`) registers nothing.
bool arg_is_route_path(TSNode call, const std::vector<TSNode>& argv, size_t i, RouterScope& s,
                       GoParseState& st) {
  if (arg_is_path(argv, i, st.src)) return true;
  if (i >= argv.size()) return false;
  auto v = string_value(argv[i], st.src);
  if (!v || !v->empty()) return false;
  TSNode fn = fld(call, fields().function);
  TSNode router = has(fn) ? fld(fn, fields().operand) : TSNode{};
  const bool handler = i + 1 < argv.size() && (is(argv[i + 1], K::identifier) ||
                                                is(argv[i + 1], K::selector_expression) ||
                                                is(argv[i + 1], K::func_literal));
  return has(router) && known_router(router, handler, s, st);
}

std::optional<std::pair<std::string_view, std::string_view>> pattern_verb_path(TSNode n,
                                                                               std::string_view src) {
  auto v = string_value(n, src);
  if (!v) return std::nullopt;
  size_t sp = v->find_first_of(" \t");
  if (sp == std::string_view::npos) return std::nullopt;
  auto verb = verb_in_literal_table(v->substr(0, sp));
  if (!verb) return std::nullopt;
  std::string_view rest = v->substr(sp);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  return std::pair{*verb, rest};
}

std::optional<std::vector<std::string_view>> verb_list(TSNode n, std::string_view src) {
  const Fields& F = fields();
  if (!is(n, K::composite_literal)) return std::nullopt;
  TSNode body = fld(n, F.body);
  if (!has(body)) return std::nullopt;
  std::vector<std::string_view> verbs;
  for (TSNode c : named(body)) {
    if (is(c, K::comment)) continue;
    if (!is(c, "literal_element")) return std::nullopt;
    auto v = literal_verb(first_named(c), src);
    if (!v) return std::nullopt;
    verbs.push_back(*v);
  }
  if (verbs.empty()) return std::nullopt;
  return verbs;
}

bool is_client_name(std::string_view s) {
  std::string low(s);
  for (char& c : low)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return low == "c" || low.ends_with("client");
}

bool pattern_form(TSNode call, const std::vector<TSNode>& argv, RouterScope& s, GoParseState& st) {
  if (!argv.empty())
    if (auto vp = pattern_verb_path(argv[0], st.src)) {
      bool minted = mint_route(call, vp->first, 0, 1, vp->second, s, st);
      if (minted) ++st.form_pattern;
      return minted;
    }
  if (arg_is_route_path(call, argv, 0, s, st)) return mint_route(call, "ANY", 0, 1, std::nullopt, s, st);
  return false;
}

bool verb_method_form(TSNode call, TSNode fn, std::string_view name, const std::vector<TSNode>& argv,
                      RouterScope& s, GoParseState& st) {
  const Fields& F = fields();
  auto verb = method_name_verb(name);
  if (!verb) return false;
  if (TSNode op = fld(fn, F.operand); has(op)) {
    TSNode rn{};
    // A router variable is a router whatever its name (`c := v1.Group("/roles")`).
    if (is(op, K::identifier) && !known_router(op, false, s, st)) rn = op;
    else if (is(op, K::selector_expression)) rn = fld(op, F.field);
    if (has(rn) && is_client_name(txt(rn, st.src))) return false;
  }
  bool mixed = !name.empty() && name[0] >= 'A' && name[0] <= 'Z' &&
               std::any_of(name.begin() + 1, name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  if (mixed && !arg_is_route_path(call, argv, 0, s, st)) return false;
  bool minted = mint_route(call, *verb, 0, 1, std::nullopt, s, st);
  if (minted && name == "Any") ++st.form_any;
  return minted;
}

bool methods_chain_routes(TSNode outer, RouterScope& s, GoParseState& st) {
  const Fields& F = fields();
  TSNode inner = fld(fld(outer, F.function), F.operand);
  if (!is(inner, K::call_expression)) return false;
  TSNode ifn = fld(inner, F.function);
  if (!is(ifn, K::selector_expression)) return false;
  std::string_view iname = txt(fld(ifn, F.field), st.src);
  if (iname != "Handle" && iname != "HandleFunc") return false;
  TSNode args = fld(outer, F.arguments);
  if (!has(args)) return false;
  bool any = false;
  for (TSNode a : named(args)) {
    auto v = string_value(a, st.src);
    if (!v) continue;
    std::string verb(*v);
    for (char& c : verb)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    any |= mint_route(inner, verb, 0, 1, std::nullopt, s, st);
  }
  return any;
}

bool analyse_registration(TSNode call, const CallParts& c, TSNode parent, RouterScope& s,
                          GoParseState& st) {
  const Fields& F = fields();
  TSNode fn = c.fn;
  if (!is(fn, K::selector_expression)) return false;
  TSNode fnode = c.field;
  if (!has(fnode)) return false;
  std::string_view name = txt(fnode, st.src);
  if (name == "Methods") return methods_chain_routes(call, s, st);
  if ((name == "Add" || name == "Handle" || name == "Method" || name == "HandleFunc" ||
       name == "MethodFunc") &&
      is(parent, K::selector_expression) && txt(fld(parent, F.field), st.src) == "Methods")
    return true;
  // Every other name registers nothing unless it is one of the forms below or a verb
  // method: most calls leave here, before their arguments are listed.
  bool named_form = name == "Handle" || name == "Method" || name == "MethodFunc" ||
                    name == "Add" || name == "HandleFunc" || name == "Match";
  if (!named_form && !method_name_verb(name)) return false;
  TSNode args = c.args;
  if (!has(args)) return false;
  auto argv = named(args);
  auto method_first = [&](bool& tried) {
    tried = false;
    if (argv.size() < 3) return false;
    auto verb = literal_verb(argv[0], st.src);
    if (!verb || !arg_is_route_path(call, argv, 1, s, st)) return false;
    tried = true;
    bool minted = mint_route(call, *verb, 1, 2, std::nullopt, s, st);
    if (minted) ++st.form_handle;
    return minted;
  };
  bool tried = false;
  if (name == "Handle") {
    bool minted = method_first(tried);
    if (tried) return minted;
    return pattern_form(call, argv, s, st);
  }
  if (name == "Method" || name == "MethodFunc" || name == "Add") {
    bool minted = method_first(tried);
    if (tried) return minted;
    return verb_method_form(call, fn, name, argv, s, st);
  }
  if (name == "HandleFunc") return pattern_form(call, argv, s, st);
  if (name == "Match") {
    if (argv.size() <= 2) return false;
    auto verbs = verb_list(argv[0], st.src);
    if (!verbs || !arg_is_route_path(call, argv, 1, s, st)) return false;
    bool any = false;
    for (auto v : *verbs) any |= mint_route(call, v, 1, 2, std::nullopt, s, st);
    if (any) ++st.form_match;
    return any;
  }
  return verb_method_form(call, fn, name, argv, s, st);
}

// The functions a loop of the function calls through `name`, its range value, when the loop
// ranges over a list of function names written in the function or the file
// (`for _, reg := range []func(*gin.RouterGroup){a, b} { reg(v1) }`): each with its call.
std::vector<std::pair<std::string, graph::CallQualifier>> loop_registrars(TSNode call,
                                                                          std::string_view name,
                                                                          RouterScope& s,
                                                                          GoParseState& st) {
  const Fields& F = fields();
  std::vector<std::pair<std::string, graph::CallQualifier>> out;
  // The innermost loop around the call that ranges with that name.
  TSNode list{};
  const uint32_t at = ts_node_start_byte(call);
  for (const Site& site : s.body.sites()) {
    if (site.kind != K::range_clause || at < ts_node_start_byte(site.parent) ||
        at >= ts_node_end_byte(site.parent))
      continue;
    auto left = list_of_field(site.node, F.left);
    if (left.size() == 2 && is(left[1], K::identifier) && txt(left[1], s.src) == name)
      list = fld(site.node, F.right);
  }
  std::string_view range_var;
  if (is(list, K::identifier)) {
    // A list the function or the file declares once under that name.
    std::string_view var = txt(list, s.src);
    range_var = var;
    list = TSNode{};
    auto single_value = [&](const std::vector<TSNode>& names, const std::vector<TSNode>& values) {
      if (names.size() == 1 && values.size() == 1 && is(names[0], K::identifier) &&
          txt(names[0], s.src) == var)
        list = values[0];
    };
    for (const Site& site : s.body.sites())
      if (site.kind == K::short_var_declaration)
        single_value(list_of_field(site.node, F.left), list_of_field(site.node, F.right));
    if (!has(list))
      for (TSNode d : named(st.root)) {
        if (!is(d, "var_declaration")) continue;
        for (TSNode spec : named(d)) {
          if (!is(spec, K::var_spec)) continue;
          std::vector<TSNode> names;
          for (TSNode c : named(spec)) {
            if (!is(c, K::identifier)) break;
            names.push_back(c);
          }
          single_value(names, list_of_field(spec, F.value));
        }
      }
  }
  if (!is(list, K::composite_literal)) {
    // A package list no literal fills (`var routers = make([]func(*gin.RouterGroup), 0)`) holds
    // what the package's bodies append to it, which the graph pass reads across its files.
    if (!range_var.empty() && !declared_in_function(s, range_var)) {
      std::string marker(graph::kRangeCallee);
      marker += range_var;
      out.emplace_back(std::move(marker), graph::QBare{});
    }
    return out;
  }
  for (TSNode el : named(fld(list, F.body))) {
    if (!is(el, "literal_element")) continue;
    TSNode v = first_named(el);
    if (is(v, K::identifier)) {
      std::string n(txt(v, s.src));
      out.emplace_back(n, graph::QBare{n});
    } else if (is(v, K::selector_expression)) {
      TSNode op = fld(v, F.operand), f = fld(v, F.field);
      if (!is(op, K::identifier) || !has(f)) continue;
      std::string n(txt(f, s.src));
      out.emplace_back(n, graph::QAttribute{std::string(txt(op, s.src)), n});
    }
  }
  return out;
}

void mount_argument_step(TSNode call, const CallParts& c, RouterScope& s, GoParseState& st) {
  TSNode fn = c.fn;
  if (!has(fn)) return;
  std::string_view callee;
  const K fk = kind_of(fn);
  if (fk == K::identifier) {
    callee = txt(fn, st.src);
  } else if (fk == K::selector_expression) {
    TSNode op = c.op, f = c.field;
    if (!has(op) || !has(f)) return;
    std::string_view ft = txt(f, st.src);
    if (ft == "Group") return;
    if (is(op, K::identifier)) {
      std::string o(txt(op, st.src));
      if (st.external_packages.count(o) || s.router_vars.count(o)) return;
    }
    callee = ft;
  } else {
    return;
  }
  TSNode args = c.args;
  if (ts_node_is_null(args) || ts_node_named_child_count(args) == 0) return;
  uint32_t line = start_row(call);
  struct Handed {
    uint32_t pos;
    Mount mount;
    std::optional<std::string> unread;
  };
  std::vector<Handed> handed;
  uint32_t pos = 0;
  for_each_child(args, [&](TSNode a, TSFieldId) {
    if (!ts_node_is_named(a) || is(a, K::comment)) return;
    // A router the function shows, built on a prefix it does not say, is counted when handed
    // on; with that prefix alone for its own path it goes with no mount.
    RouterRead r;
    if (is(a, K::identifier)) r = router_var(s, std::string(txt(a, st.src)));
    else if (is(a, K::call_expression)) r = chain_router(s, a);
    std::optional<std::string> unread = r.shown ? r.unread : std::nullopt;
    if (auto m = mount_of_expr(s, a, true)) {
      handed.push_back({pos, std::move(*m), unread});
    } else if (unread) {
      ++st.unread_prefix_handovers;
      note_unread_prefix(*unread, st);
    }
    ++pos;
  });
  if (handed.empty()) return;
  // A router handed to each registrar of a list the function ranges over goes to every one
  // of them, and the loop's call is a call of each.
  std::vector<std::pair<std::string, graph::CallQualifier>> callees;
  if (fk == K::identifier) callees = loop_registrars(call, callee, s, st);
  if (callees.empty()) callees.emplace_back(std::string(callee), graph::QBare{});
  else
    for (auto& [name, q] : callees)
      if (!name.starts_with(graph::kRangeCallee))
        st.out.calls.push_back(graph::CallSite{s.fn.id, q, line});
  for (const auto& [name, q] : callees)
    for (const Handed& h : handed)
      if (record_mount_fact(s.fn.id, graph::FactMountArg{line, name, h.pos, h.mount}, st) && h.unread) {
        ++st.unread_prefix_handovers;
        note_unread_prefix(*h.unread, st);
      }
}

// The body's sites in pre-order (function literals left out), each with its parent at hand
// (the Methods chain looks one level up).
// Whether a call among `sites` may make a router: a router constructor or a Group call (both
// call a method of one of these names).
bool calls_router_maker(const SiteSpan& sites, std::string_view src) {
  static constexpr std::string_view kMakers[] = {"Group",  "New",         "Default",
                                                 "NewMux", "NewRouter",   "NewServeMux"};
  for (const Site& site : sites.sites()) {
    if (site.kind != K::call_expression) continue;
    const CallParts& c = sites.call(site);
    if (!has(c.field)) continue;
    std::string_view name = txt(c.field, src);
    if (std::find(std::begin(kMakers), std::end(kMakers), name) != std::end(kMakers)) return true;
  }
  return false;
}

// `L = append(L, f, pkg.G)` on a package list L: each function value appended, for the
// loops of the package that range over L.
void record_list_appends(TSNode n, RouterScope& s, GoParseState& st) {
  const Fields& F = fields();
  TSNode op = fld(n, F.op);
  if (!has(op) || code::kind(op) != "=" || !st.module_id) return;
  TSNode left = single_of_field(n, F.left), right = single_of_field(n, F.right);
  if (!is(left, K::identifier) || !is(right, K::call_expression)) return;
  TSNode fn = fld(right, F.function);
  if (!is(fn, K::identifier) || txt(fn, st.src) != "append") return;
  std::string_view list = txt(left, st.src);
  if (list.empty() || list == "_" || declared_in_function(s, list)) return;
  auto argv = named(fld(right, F.arguments));
  if (argv.size() < 2 || !is(argv[0], K::identifier) || txt(argv[0], st.src) != list) return;
  for (size_t i = 1; i < argv.size(); ++i) {
    TSNode v = argv[i];
    std::string name;
    if (is(v, K::identifier)) {
      name = std::string(txt(v, st.src));
    } else if (is(v, K::selector_expression)) {
      TSNode o = fld(v, F.operand), f = fld(v, F.field);
      if (!is(o, K::identifier) || !has(f)) continue;
      name = std::string(txt(o, st.src)) + "." + std::string(txt(f, st.src));
    }
    if (!name.empty())
      graph::add_nav_fact(st.out.nav, *st.module_id, graph::FactListAppend{std::string(list), std::move(name)});
  }
}

void scan_route_statements(const SiteSpan& sites, RouterScope& s, GoParseState& st) {
  const Fields& F = fields();
  // A value names a router only as a router variable, as a call that makes one, or (for call
  // arguments) as a field of the file's router-field tables. A body without any of them
  // records no mount, and its sites need not be read for one; no router variable appears
  // during the scan without a call that makes a router.
  const bool makers = calls_router_maker(sites, st.src);
  const bool values = makers || !s.router_vars.empty();
  const bool arguments =
      values || !s.tables.router_fields.empty() || !s.tables.field_mounts.empty();
  for (const Site& site : sites.sites()) {
    const TSNode n = site.node;
    switch (site.kind) {
      case K::composite_literal:
        if (values) record_field_mounts(n, s, st);
        break;
      case K::assignment_statement:
        if (values) record_field_mounts(n, s, st);
        record_list_appends(n, s, st);
        break;
      case K::short_var_declaration: {
        if (!makers && s.router_vars.empty()) break;
        // Only a call (a router constructor, a Group, or a call chained on a group that
        // returns it) makes a router variable.
        TSNode right = single_of_field(n, F.right);
        if (!is(right, K::call_expression)) break;
        TSNode left = single_of_field(n, F.left);
        if (is(left, K::identifier)) {
          std::string name(txt(left, st.src));
          RouterRead r;
          if (is_router_constructor(right, st.src)) r.mount = MountPrefix{};
          else r = chain_router(s, right);
          // A group of unread prefix on what the function shows as no router is no router
          // either (`body := nodx.Group(children...)`).
          if (r.mount && !(r.unread && !r.shown && !r.local)) {
            if (r.unread && !r.shown) s.weak_routers.insert(name);
            else s.weak_routers.erase(name);
            s.router_vars[name] = std::move(*r.mount);
            if (r.unread) s.unread_routers[name] = {std::move(*r.unread), r.bare};
            else s.unread_routers.erase(name);
          }
        }
        break;
      }
      case K::call_expression: {
        const CallParts& c = sites.call(site);
        if (!analyse_registration(n, c, site.parent, s, st) && arguments)
          mount_argument_step(n, c, s, st);
        break;
      }
      default:
        break;
    }
  }
}

// ---- router-group pre-pass ----

using FieldRouters = std::map<FieldKey, std::vector<RouterValue>>;
using RouterValues = std::map<std::string, RouterValue>;

// A function's locals, typed only once a field owner is asked for: most bodies of a file
// that mentions "Group" hold no router value, and typing their locals is a walk of its own.
struct LazyLocals {
  TSNode decl{};
  SiteSpan body;
  std::string_view src;
  std::optional<LocalTypeMap> map;
  const std::map<std::string, std::string>* consts = nullptr;  // the file's string constants
  const LocalTypeMap& get() {
    if (!map) map = local_types(decl, body, src);
    return *map;
  }
};

std::optional<FieldKey> field_owner_of(TSNode n, std::string_view src, LazyLocals& locals) {
  const Fields& F = fields();
  if (!is(n, K::selector_expression)) return std::nullopt;
  TSNode op = fld(n, F.operand), f = fld(n, F.field);
  if (!is(op, K::identifier) || !has(f)) return std::nullopt;
  const LocalTypeMap& lt = locals.get();
  auto it = lt.find(std::string(txt(op, src)));
  if (it == lt.end()) return std::nullopt;
  return FieldKey{it->second, std::string(txt(f, src))};
}

// A Group call, or a call chained on one that returns the group, as a router value.
std::optional<RouterValue> group_value(TSNode n, std::string_view src, LazyLocals& lt,
                                       const RouterValues& rv) {
  const Fields& F = fields();
  if (!is(n, K::call_expression)) return std::nullopt;
  TSNode fn = fld(n, F.function);
  if (!is(fn, K::selector_expression)) return std::nullopt;
  std::string_view name = txt(fld(fn, F.field), src);
  TSNode op = fld(fn, F.operand);
  if (!has(op)) return std::nullopt;
  if (returns_own_router(name)) {
    if (is(op, K::identifier)) {
      auto it = rv.find(std::string(txt(op, src)));
      if (it == rv.end()) return std::nullopt;
      return it->second;
    }
    return group_value(op, src, lt, rv);
  }
  if (name != "Group") return std::nullopt;
  TSNode args = fld(n, F.arguments);
  if (!has(args)) return std::nullopt;
  auto p = group_prefix(first_named(args), src, *lt.consts);
  if (!p) return std::nullopt;
  RouterValue v;
  if (is(op, K::identifier)) {
    if (auto it = rv.find(std::string(txt(op, src))); it != rv.end()) v = it->second;
  } else if (is(op, K::call_expression)) {
    // A group of a group builds on the inner one; on one of unread prefix it has no value.
    if (auto inner = group_value(op, src, lt, rv)) v = std::move(*inner);
    else if (is_group_call(op, src)) return std::nullopt;
  } else {
    v.field_root = field_owner_of(op, src, lt);
  }
  v.prefixes.emplace_back(*p);
  return v;
}

std::optional<RouterValue> router_value(TSNode n, std::string_view src, LazyLocals& lt,
                                        const RouterValues& rv) {
  if (is(n, K::identifier)) {
    auto it = rv.find(std::string(txt(n, src)));
    if (it == rv.end()) return std::nullopt;
    return it->second;
  }
  if (is_router_constructor(n, src)) return RouterValue{};
  return group_value(n, src, lt, rv);
}

void collect_field_routers(const SiteSpan& body, std::string_view src, LazyLocals& lt,
                           RouterValues& rv, FieldRouters& fr) {
  const Fields& F = fields();
  for (const Site& site : body.sites()) {
    const TSNode n = site.node;
    if (site.kind == K::composite_literal) {
      if (auto o = declared_type_name(fld(n, F.type), src)) {
        for_each_keyed_field(n, [&](TSNode key, TSNode v) {
          if (auto r = router_value(v, src, lt, rv))
            fr[{*o, std::string(txt(key, src))}].push_back(std::move(*r));
        });
      }
    } else if (site.kind == K::assignment_statement) {
      TSNode op = fld(n, F.op);
      if (has(op) && code::kind(op) == "=") {
        auto left = list_of_field(n, F.left), right = list_of_field(n, F.right);
        if (left.size() == right.size())
          for (size_t i = 0; i < left.size(); ++i) {
            // Both reads are pure: the value first, so that only a router value types the locals.
            auto r = router_value(right[i], src, lt, rv);
            if (!r) continue;
            if (auto key = field_owner_of(left[i], src, lt)) fr[*key].push_back(std::move(*r));
          }
      }
    } else if (site.kind == K::short_var_declaration) {
      // Only a Group call makes a group variable.
      TSNode right = single_of_field(n, F.right);
      if (!is(right, K::call_expression)) continue;
      TSNode left = single_of_field(n, F.left);
      if (is(left, K::identifier))
        if (auto r = group_value(right, src, lt, rv)) rv[std::string(txt(left, src))] = std::move(*r);
    }
  }
}

std::optional<Mount> resolve_field_mount(const FieldKey& k, const FieldRouters& fr,
                                         std::map<FieldKey, std::optional<Mount>>& memo,
                                         std::set<FieldKey>& visiting) {
  if (auto it = memo.find(k); it != memo.end()) return it->second;
  auto list = fr.find(k);
  if (list == fr.end()) return MountPrefix{};
  if (!visiting.insert(k).second) return std::nullopt;
  std::optional<Mount> candidate;
  bool failed = false;
  for (const RouterValue& r : list->second) {
    std::optional<Mount> c;
    if (r.mount) c = *r.mount;
    else if (!r.field_root) c = MountPrefix{};
    else c = resolve_field_mount(*r.field_root, fr, memo, visiting);
    if (!c) {
      failed = true;
      break;
    }
    for (const auto& p : r.prefixes) c = mount_join(std::move(*c), p);
    if (!candidate) candidate = std::move(c);
    else if (!(*candidate == *c)) {
      failed = true;
      break;
    }
  }
  visiting.erase(k);
  std::optional<Mount> result = failed ? std::nullopt : candidate;
  memo[k] = result;
  return result;
}

}  // namespace

void scan_routes(const FunctionRecord& fn, const SiteSpan& sites, GoParseState& st) {
  RouterScope s;
  s.body = sites;
  s.tables = std::move(st.router);
  st.router = {};
  s.package_modules = std::move(st.package_modules);
  st.package_modules = {};
  s.fn = fn;
  s.module = st.module;
  s.src = st.src;
  s.string_consts = &st.string_consts;
  s.router_vars = param_mounts(fn.decl, fn.qname, st.src);
  if (auto it = s.tables.local_types_by_body.find(ts_node_start_byte(fn.body));
      it != s.tables.local_types_by_body.end())
    s.local_types = std::move(it->second);  // read for this body only
  scan_route_statements(sites, s, st);
  st.router = std::move(s.tables);
  st.package_modules = std::move(s.package_modules);
}

void router_group_prepass(TSNode root, GoParseState& st) {
  const Fields& F = fields();
  FieldRouters fr;
  for (TSNode decl : named(root)) {
    bool method = is(decl, "method_declaration");
    if (!method && !is(decl, "function_declaration")) continue;
    TSNode body = fld(decl, F.body);
    if (!has(body)) continue;
    // The body is walked once here; the main pass reads the same list.
    const uint32_t start = ts_node_start_byte(body);
    const SiteSpan sites = collect_sites(body, false, TSNode{}, st.file_sites, st.walk);
    st.body_sites[start] = sites;
    LazyLocals lt{decl, sites, st.src, std::nullopt, &st.string_consts};
    std::optional<std::string> qname;
    TSNode name = fld(decl, F.name);
    if (has(name)) {
      if (method) {
        Receiver r = receiver(fld(decl, F.receiver), st.src);
        if (r.type)
          qname = std::string(st.module) + "::" + *r.type + "::" + std::string(txt(name, st.src));
      } else {
        qname = std::string(st.module) + "::" + std::string(txt(name, st.src));
      }
    }
    RouterValues rv;
    if (qname)
      for (auto& [pname, m] : param_mounts(decl, *qname, st.src))
        if (std::holds_alternative<MountParam>(m)) rv[pname] = RouterValue{{}, std::nullopt, m};
    collect_field_routers(sites, st.src, lt, rv, fr);
    // A body whose locals were not typed here gets them typed by the route scan, the same way.
    if (lt.map) st.router.local_types_by_body[start] = std::move(*lt.map);
  }
  std::map<FieldKey, std::optional<Mount>> memo;
  for (const auto& [key, values] : fr) {
    std::set<FieldKey> visiting;
    if (auto m = resolve_field_mount(key, fr, memo, visiting)) st.router.mount_owners[key] = *m;
    st.router.field_mounts.insert(key);
  }
}

}  // namespace vesk::parsers::code::go
