// The class walk: CLASS, METHOD and STATE_VAR nodes, heritage references, member types of
// fields and constructor parameters, and the class-field call records the receiver gate
// and the inject references are built from.
#include <unordered_set>

#include "acc.hpp"
#include "ts_util.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::parsers::code::typescript {

using graph::EdgeCategory;
using graph::NodeKind;

namespace {

// Affects only the state_signal_fields counter; a call-initialised field becomes a STATE_VAR
// whether or not its callee is listed.
constexpr std::string_view kSignalNames[] = {
    "input",    "model",      "signal",       "effect",       "output",     "computed",
    "toSignal", "resource",   "viewChild",    "rxResource",   "linkedSignal",
    "viewChildren", "contentChild", "httpResource", "contentChildren", "outputFromObservable"};

bool is_signal_name(std::string_view n) {
  for (auto s : kSignalNames)
    if (s == n) return true;
  return false;
}

bool is_member_name(TSNode n) {
  return is(n, "property_identifier") || is(n, "private_property_identifier");
}

// Gathered before any member is visited, so a field standing above a method of the same name can
// still give way to it.
std::unordered_set<std::string> collect_method_names(const Ctx& c, TSNode body) {
  std::unordered_set<std::string> out;
  for (TSNode m : read_through_errors(named_kids(body))) {
    Kind k = kind(m);
    if (k != "method_definition" && k != "abstract_method_signature") continue;
    TSNode name = field(m, c.f.name);
    if (ok(name)) out.emplace(text(c, name));
  }
  return out;
}

bool is_accessor(TSNode m) { return has_anon_child(m, "get") || has_anon_child(m, "set"); }

// Reduces a type to one class-like name. `Foo | null | undefined` nests as `(Foo | null) |
// undefined`: the first pass drops `undefined` and keeps the inner union, the second drops `null`
// and keeps `Foo`.
std::optional<std::string> type_name_of(const Ctx& c, TSNode t) {
  // Unions nest to the left, so a long `X | null | undefined` chain is unwrapped in a loop.
  while (is(t, "union_type")) {
    uint32_t kept = 0;
    TSNode only{};
    each_named(t, [&](TSNode ch) {
      if (kind(ch) == "literal_type") {
        std::string_view s = trim_ws(text(c, ch));
        if (s == "null" || s == "undefined") return;
      }
      ++kept;
      only = ch;
    });
    // `Foo | Bar` keeps two parts and `null | undefined` keeps none; neither names a single type.
    if (kept != 1) return std::nullopt;
    t = only;
  }
  if (!ok(t)) return std::nullopt;
  Kind k = kind(t);
  // Other forms, such as arrays, function types and `string`, yield no name.
  if (k == "generic_type" || k == "type_identifier" || k == "nested_type_identifier")
    return type_base_name(c, t);
  return std::nullopt;
}

// Both `input()` and `input.required()` give `input`; a member call with another property, or on
// something other than a plain identifier, gives nothing.
std::optional<std::string> signal_callee_name(const Ctx& c, TSNode callee) {
  if (is(callee, "identifier")) return std::string(text(c, callee));
  if (is(callee, "member_expression")) {
    TSNode obj = field(callee, c.f.object);
    TSNode prop = field(callee, c.f.property);
    if (is(obj, "identifier") && ok(prop) && text(c, prop) == "required")
      return std::string(text(c, obj));
  }
  return std::nullopt;
}

// Growth of the walked records while a body is walked; 0 when the sum shrank.
uint64_t record_count(const Acc& acc) { return acc.calls.size() + acc.http_calls.size(); }
uint64_t growth(uint64_t before, uint64_t after) { return after > before ? after - before : 0; }

// State shared by the member handlers of one class. It holds references, so it must not outlive
// the class_declaration call that builds it.
struct ClassScope {
  const Ctx& c;
  Acc& acc;
  NodeId class_id;
  NodeId parent;
  std::string qname;
  std::unordered_set<std::string> method_names;
  std::unordered_set<std::string> inject_names;
};

// The one place where members enter class_members, which the later binding steps search. A second
// member with the same name replaces the entry, so callers that want the first to win must check
// beforehand.
NodeId make_member(ClassScope& s, NodeKind kind, const std::string& name,
                   std::vector<graph::Cell> cells) {
  NodeId id = push_node(s.c, s.acc, kind, name, qjoin(s.qname, name), s.class_id,
                        std::move(cells));
  push_edge(s.acc, s.class_id, id, EdgeCategory::DEFINES);
  s.acc.class_members[{s.class_id, name}] = id;
  return id;
}

void method_member(ClassScope& s, const Site& site, std::optional<TSNode> lead) {
  const Ctx& c = s.c;
  TSNode m = site.node();
  TSNode name_node = field(m, c.f.name);
  if (!ok(name_node)) return;
  std::string name(text(c, name_node));
  NodeId id = make_member(s, NodeKind::METHOD, name,
                          node_cells(c, lead, m, doc_comment_at(c, site)));
  // link_method_refs reads this set to leave accessors out.
  if (is_accessor(m)) s.acc.accessor_methods.insert(id);
  record_arity(c, id, m, s.acc);
  each_named(field(m, c.f.parameters),
             [&](TSNode p) { inject_repository_links(c, p, id, s.acc); });
  TSNode body = field(m, c.f.body);
  std::vector<Anc> buf;
  // The walk must start at the body: it stops at any method_definition, so passing the method
  // itself would record nothing. The ancestor chain hands it the method and everything above.
  if (ok(body)) members_and_calls(c, body, ancestors_of({m}, &site, buf), id, s.class_id, s.acc);
}

// Adds a METHOD without a body walk, since a signature has no calls to record; the abstract fact
// on the node marks the difference.
void abstract_member(ClassScope& s, const Site& site, std::optional<TSNode> lead) {
  const Ctx& c = s.c;
  TSNode m = site.node();
  TSNode name_node = field(m, c.f.name);
  if (!is_member_name(name_node)) return;
  std::string name(text(c, name_node));
  // Here the first entry wins, so a signature never displaces a member already recorded under that
  // name.
  if (s.acc.class_members.contains({s.class_id, name})) return;
  NodeId id = make_member(s, NodeKind::METHOD, name,
                          node_cells(c, lead, m, doc_comment_at(c, site)));
  if (is_accessor(m)) s.acc.accessor_methods.insert(id);
  graph::add_nav_fact(s.acc.nav, id, graph::FactAbstract{});
  ++s.acc.abstract_methods;
}

// Handles a field in stages: its type, a record of its initialising call, then at most one node,
// either METHOD for a function value or STATE_VAR for a call. A field with any other value gets no
// node.
void field_member(ClassScope& s, const Site& site) {
  const Ctx& c = s.c;
  TSNode fld = site.node();
  std::vector<Anc> buf;
  Acc& acc = s.acc;
  inject_repository_links(c, fld, s.class_id, acc);

  TSNode name_node = field(fld, c.f.name);
  std::optional<std::string> name;
  if (ok(name_node)) name = std::string(text(c, name_node));
  std::optional<std::string> declared;
  TSNode type = field(fld, c.f.type);
  if (ok(type)) declared = annotation_type_name(c, type);
  if (name && declared) graph::add_member_type(acc.nav, s.class_id, *name, *declared);

  TSNode value = field(fld, c.f.value);
  if (!ok(value)) return;
  Kind vk = kind(value);

  if (vk == "new_expression") {
    // A written annotation takes precedence; only `svc = new Foo()` without one takes its type
    // from the constructor.
    if (name && !declared) {
      TSNode ctor = field(value, c.f.constructor);
      if (is(ctor, "identifier") || is(ctor, "member_expression"))
        if (auto t = type_base_name(c, ctor)) acc.member_types[{s.class_id, *name}] = *t;
    }
  } else if (vk == "call_expression") {
    TSNode fn = field(value, c.f.function);
    TSNode arg = first_named(field(value, c.f.arguments), true);
    // Records any callee, not just `inject`; inject_fn_refs filters by name later. The argument
    // must be a name, so `signal(0)` leaves no record.
    if (is(fn, "identifier") && (is(arg, "identifier") || is(arg, "member_expression"))) {
      auto base = type_base_name(c, arg);
      if (base && *base != "undefined") {
        ClassFieldCall rec;
        rec.callee = std::string(text(c, fn));
        rec.argument = *base;
        if (name && !declared) {
          TSNode targs = field(value, c.f.type_arguments);
          if (ok(targs)) {
            // An explicit type argument beats the call argument: `inject<Store>(TOKEN)` infers
            // `Store`. If it has no simple name, as with `<string[]>`, nothing is inferred and
            // TOKEN is not used instead.
            if (auto t = type_name_of(c, first_named(targs, false)))
              rec.inferred = std::make_pair(*name, *t);
          } else {
            // Without type arguments the argument itself serves as the type: `inject(UserService)`
            // infers `UserService`.
            rec.inferred = std::make_pair(*name, rec.argument);
          }
        }
        rec.owner = s.class_id;
        rec.module = s.parent;
        rec.line = row(value);
        acc.class_fields.push_back(std::move(rec));
      }
    }
  }

  // Function-valued field: a method in all but syntax, also behind an assertion
  // (`onTick = ((e) => this.go(e)) as Handler`).
  TSNode fn_value = unwrapped(value);
  Kind fk = kind(fn_value);
  bool arrow = fk == "arrow_function";
  bool function = fk == "function_expression" || fk == "generator_function";
  // The name check also guarantees that `*name` below holds a value.
  if ((arrow || function) && is_member_name(name_node)) {
    // The member already known under this name wins. Returning here also means the function's body
    // is not walked, so its calls go unrecorded.
    if (s.method_names.contains(*name) || acc.class_members.contains({s.class_id, *name})) {
      ++acc.field_fn_shadowed;
      return;
    }
    NodeId id = make_member(s, NodeKind::METHOD, *name,
                            node_cells(c, std::nullopt, fld, doc_comment_at(c, site)));
    record_arity(c, id, fn_value, acc);
    TSNode body = field(fn_value, c.f.body);
    if (ok(body)) {
      uint64_t before = record_count(acc);
      // With no assertion or parentheses around the function, fn_value and value are the same
      // node, and listing both would put it in the ancestor chain twice.
      const Anc* up = same(fn_value, value) ? ancestors_of({value, fld}, &site, buf)
                                            : ancestors_of({fn_value, value, fld}, &site, buf);
      members_and_calls(c, body, up, id, s.class_id, acc);
      acc.field_fn_calls += growth(before, record_count(acc));
    }
    ++(arrow ? acc.field_fn_arrow : acc.field_fn_function);
    return;
  }

  // Call-initialised field (state).
  TSNode inner = value;
  // Peels `(signal(0) as X)` down to the call to decide whether this field is state; the walk
  // below still starts at the unpeeled value.
  while (is_assertion_or_parens(inner)) {
    inner = first_named(inner, true);
    if (!ok(inner)) return;
  }
  if (kind(inner) != "call_expression") return;
  TSNode fn = field(inner, c.f.function);
  if (is(fn, "identifier")) {
    std::string_view callee = text(c, fn);
    // Injected fields are dependencies, not state: they get no node, and the `inject` call is not
    // recorded as a call site.
    if (callee == "inject") return;
    if (s.inject_names.contains(std::string(callee))) return;
  }
  if (!is_member_name(name_node)) return;
  if (s.method_names.contains(*name) || acc.class_members.contains({s.class_id, *name})) return;
  NodeId id = make_member(s, NodeKind::STATE_VAR, *name,
                          node_cells(c, std::nullopt, fld, doc_comment_at(c, site)));
  uint64_t before = record_count(acc);
  // Starts at the value, so the initialising call counts too: `total = computed(() => this.sum())`
  // records both `computed` and `this.sum`, with the STATE_VAR as their source.
  members_and_calls(c, value, ancestors_of({fld}, &site, buf), id, s.class_id, acc);
  acc.state_calls += growth(before, record_count(acc));
  ++acc.state_call_fields;
  if (auto sig = signal_callee_name(c, fn); sig && is_signal_name(*sig))
    ++acc.state_signal_fields;
}

}  // namespace

// Only a method_definition counts, so constructor overload signatures are passed over.
std::optional<TSNode> find_constructor(const Ctx& c, TSNode body) {
  std::optional<TSNode> out;
  each_named(body, [&](TSNode m) {
    // The visitor cannot end the iteration early, so the check on `out` is what keeps the first
    // match.
    if (out || kind(m) != "method_definition") return;
    TSNode name = field(m, c.f.name);
    if (ok(name) && text(c, name) == "constructor") out = m;
  });
  return out;
}

std::optional<std::string> annotation_type_name(const Ctx& c, TSNode annotation) {
  TSNode first = first_named(annotation, false);
  if (!ok(first)) return std::nullopt;
  return type_name_of(c, first);
}

// Returns the names `inject` goes by in this file: `di` for `import { inject as di }`, otherwise
// `inject` itself. The set is empty when it is not imported.
std::unordered_set<std::string> inject_aliases(const std::vector<graph::ImportStmt>& imports) {
  std::unordered_set<std::string> out;
  for (const auto& imp : imports)
    if (auto* s = std::get_if<graph::ImportSymbol>(&imp.target); s && s->name == "inject")
      out.insert(s->alias ? *s->alias : std::string("inject"));
  return out;
}

// Creates the class node first, because heritage references, members and injection records all
// need its id. A class without a name is skipped unless the caller supplies one in `unnamed`.
void class_declaration(const Ctx& c, const Site& site, NodeId parent, Acc& acc,
                       std::string_view unnamed) {
  TSNode cls = site.node();
  TSNode name_node = field(cls, c.f.name);
  if (!ok(name_node) && unnamed.empty()) return;
  std::string name(ok(name_node) ? text(c, name_node) : unnamed);
  std::string q = qjoin(c.module_qname, name);
  NodeId class_id = push_node(c, acc, NodeKind::CLASS, name, q, parent,
                              node_cells(c, std::nullopt, cls, doc_comment_at(c, site)));
  push_edge(acc, parent, class_id, EdgeCategory::DEFINES);
  if (kind(cls) == "abstract_class_declaration") ++acc.abstract_classes;

  // Heritage: the first class_heritage only.
  TSNode heritage{};
  bool have = false;
  each_named(cls, [&](TSNode ch) {
    if (!have && kind(ch) == "class_heritage") {
      heritage = ch;
      have = true;
    }
  });
  // Base types are left as unresolved names, since they may be declared in another file; a type
  // without a base name is dropped.
  auto reference = [&](TSNode t, EdgeCategory cat) {
    if (auto base = type_base_name(c, t))
      acc.unresolved.push_back(
          graph::UnresolvedRef{class_id, parent, graph::QBare{*base}, cat, row(t)});
  };
  if (have) {
    each_named(heritage, [&](TSNode clause) {
      if (kind(clause) == "implements_clause") {
        each_named(clause, [&](TSNode t) { reference(t, EdgeCategory::IMPLEMENTS); });
      } else if (kind(clause) == "extends_clause") {
        // An extends clause also holds type arguments, so only its value field is read: `extends
        // Base<Item>` refers to `Base`, not `Item`.
        each_in_field(clause, c.f.value,
                      [&](TSNode t) { reference(t, EdgeCategory::INHERITS_FROM); });
      }
    });
  }

  if (acc.typeorm.imports_typeorm) entity_step(c, cls, site.parent, name, class_id, acc);

  TSNode body = field(cls, c.f.body);
  if (!ok(body)) return;
  std::vector<TSNode> ckids = named_kids(cls);
  size_t body_at = 0;
  while (body_at < ckids.size() && !ts_node_eq(ckids[body_at], body)) ++body_at;
  if (body_at == ckids.size()) return;
  // A Site points into its sibling list and to its parent Site, so ckids, bkids and bsite must
  // stay alive and unchanged while members are processed.
  Site bsite{cls, &ckids, body_at, &site};
  // Members the grammar built inside a region of the body it could not parse are members.
  std::vector<TSNode> bkids = read_through_errors(named_kids(body));
  ClassScope s{c, acc, class_id, parent, q, collect_method_names(c, body),
               inject_aliases(acc.imports)};
  // A member's outer node is the earliest decorator of the unbroken run of decorators right
  // before it (method decorators are siblings of the method inside the class body).
  std::optional<TSNode> lead;
  for (size_t j = 0; j < bkids.size(); ++j) {
    TSNode m = bkids[j];
    Kind k = kind(m);
    if (k == "decorator") {
      // Keeps the first decorator of the run: with `@A() @B() run()`, lead stays at `@A()`.
      if (!lead) lead = m;
      continue;
    }
    Site msite{body, &bkids, j, &bsite};
    if (k == "method_definition") {
      method_member(s, msite, lead);
    } else if (k == "abstract_method_signature") {
      abstract_member(s, msite, lead);
    } else if (k == "public_field_definition") {
      field_member(s, msite);
    }
    // Cleared after every non-decorator, so a field's decorators are not carried over to the next
    // method.
    lead.reset();
  }

  constructor_injection(c, cls, site.parent, body, class_id, parent, acc);

  // Constructor parameters give member types as well: `constructor(private http: HttpClient)` maps
  // `http` to `HttpClient`.
  if (auto ctor = find_constructor(c, body)) {
    each_named(field(*ctor, c.f.parameters), [&](TSNode p) {
      if (kind(p) != "required_parameter" && kind(p) != "optional_parameter") return;
      TSNode pat = field(p, c.f.pattern);
      // A destructured parameter has no single name to attach a type to.
      if (!is(pat, "identifier")) return;
      TSNode type = field(p, c.f.type);
      if (!ok(type)) return;
      if (auto t = annotation_type_name(c, type))
        graph::add_member_type(acc.nav, class_id, text(c, pat), *t);
    });
  }
}

}  // namespace vesk::parsers::code::typescript
