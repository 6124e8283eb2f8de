// The top-level statement walk: imports, functions and function-valued variables,
// interfaces, enumerations and exported constants; classes go to the class walk and
// top-level expressions to the body walk.
#include <algorithm>

#include "acc.hpp"
#include "ts_util.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/parsers/code/framework_tables.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/typescript/typescript.hpp"

namespace vesk::parsers::code::typescript {

using graph::EdgeCategory;
using graph::NodeKind;

namespace {

bool is_function_value(TSNode v) { return is(v, "function_expression") || is(v, "arrow_function"); }

// A function literal a declarator's value stands for, with the nodes between the value and
// it, outermost first: the ancestors its body is walked under.
struct WrappedFunction {
  TSNode fn;
  std::vector<TSNode> between;
  bool setup = false;  // the `setup` of an options object argument
};

// The function literals a value holds (itself, or those a call is given), with the functions of
// its calls' option objects that none of them is.
struct ValueFunctions {
  std::vector<WrappedFunction> fns;
  uint64_t other_members = 0;  // `methods: { go() {…} }` beside a `setup`
};

// Calls nested in calls deeper than this wrap nothing the walk looks for; real wrappers stack
// two or three (`memo(forwardRef(…))`).
constexpr int kMaxWrapDepth = 4;

// `setup` of an options object (`defineComponent({ setup() {…} })`): the function the
// component runs.
TSNode setup_function(const Ctx& c, TSNode obj) {
  TSNode found{};
  each_named(obj, [&](TSNode m) {
    if (ok(found)) return;
    Kind k = kind(m);
    if (k != "method_definition" && k != "pair") return;
    TSNode key = field(m, k == "pair" ? c.f.key : c.f.name);
    if (text(c, key) != "setup") return;
    if (k == "method_definition") found = m;
    else if (is_function_value(field(m, c.f.value))) found = field(m, c.f.value);
  });
  return found;
}

uint64_t object_functions(const Ctx& c, TSNode obj, int depth);

// The function literals a call is given among its arguments (`forwardRef((p, ref) => …)`,
// `memo(function Card() {…})`, `styled(Base)(fn)`, `[…].map(cb)`), through calls nested in
// them (`memo(forwardRef(fn))`) and the `setup` of an options object argument.
void literals_in_call(const Ctx& c, TSNode call, std::vector<TSNode>& between, int depth,
                      ValueFunctions& out) {
  TSNode args = field(call, c.f.arguments);
  if (!is(args, "arguments")) return;
  between.push_back(call);
  between.push_back(args);
  each_named(args, [&](TSNode a) {
    if (is_function_value(a)) {
      out.fns.push_back({a, between});
    } else if (is(a, "call_expression") && depth + 1 < kMaxWrapDepth) {
      literals_in_call(c, a, between, depth + 1, out);
    } else if (is(a, "object")) {
      uint64_t members = object_functions(c, a, 0);
      if (TSNode fn = setup_function(c, a); ok(fn)) {
        between.push_back(a);
        out.fns.push_back({fn, between, true});
        between.pop_back();
        --members;  // the setup is the function itself
      }
      out.other_members += members;
    }
  });
  between.pop_back();
  between.pop_back();
}

// The function literals of a declarator's value: itself when it is one, else those a call
// around it is given; empty for any other value.
ValueFunctions literals_of_value(const Ctx& c, TSNode value) {
  ValueFunctions out;
  std::vector<TSNode> between;
  TSNode core = unwrapped(value, &between);
  if (is_function_value(core)) {
    out.fns.push_back({core, std::move(between)});
  } else if (is(core, "call_expression")) {
    literals_in_call(c, core, between, 0, out);
  }
  return out;
}

// The name a call is known by: its callee's, through curried calls (`styled(Base)(fn)`,
// `pLimit(2)(fn)`) and namespaces (`React.lazy`, `Effect.map`); empty for any other callee.
std::string_view callee_name(const Ctx& c, TSNode call) {
  TSNode callee = field(call, c.f.function);
  for (int i = 0; i < kMaxWrapDepth && is(callee, "call_expression"); ++i)
    callee = field(callee, c.f.function);
  if (is(callee, "identifier")) return text(c, callee);
  if (is(callee, "member_expression")) return text(c, field(callee, c.f.property));
  return {};
}

// Whether a call given a function literal computes a value from it rather than returning a
// function: the known value-computing calls (`[…].map(cb)`, `.then(cb)`, `computed(cb)`,
// `createContext`, …), or a builder chain on an object made here.
bool computes_value(const Ctx& c, TSNode call) {
  const std::string_view callee = callee_name(c, call);
  if (computes_value_from_callback(callee) && !builds_value_from_callback(callee)) return true;
  // A builder chain on an object made here (`new Hono().use(…).get('/', (c) => …)`) returns
  // that object; such chains run to dozens of links.
  TSNode n = field(call, c.f.function);
  for (int i = 0; i < 256; ++i) {
    if (is(n, "member_expression")) n = field(n, c.f.object);
    else if (is(n, "call_expression")) n = field(n, c.f.function);
    else break;
  }
  return is(n, "new_expression");
}

// What a declarator holding a function literal declares: that function, a value the evidence
// shows a call builds from it, or a value of the table of value-computing calls (which the module
// computes, as it always has).
enum class Verdict : uint8_t { function, value, table_value };

// What a call given a function literal returns, from what tells, in order: the declarator's type
// (`type`, null without one), what the callee returns, how the file uses the declarator's name
// (`name`, empty for a value without one; an export of a server-action module is one), what the
// declarators the same callee builds say, a `pipe` given a value, a member chain on a value, the
// table of value-computing calls. Where nothing tells, the function it was given is kept.
Verdict call_verdict(const Ctx& c, TSNode call, TSNode type, std::string_view name, bool exported,
                     Acc& acc) {
  auto of = [&](ValueKind k) {
    if (k == ValueKind::function) return Verdict::function;
    return computes_value(c, call) ? Verdict::table_value : Verdict::value;
  };
  for (ValueKind k : {declared_type_kind(c, type), callee_kind(c, call)})
    if (k != ValueKind::unknown) return of(k);
  if (exported && server_action_module(c)) return Verdict::function;
  if (!name.empty()) {
    if (ValueKind k = use_kind(c, name, acc); k != ValueKind::unknown) return of(k);
    if (ValueKind k = sibling_kind(c, call, acc); k != ValueKind::unknown) return of(k);
  }
  if (ValueKind k = pipe_kind(c, call); k != ValueKind::unknown) return of(k);
  if (ValueKind k = member_chain_kind(c, call); k != ValueKind::unknown) return of(k);
  return computes_value(c, call) ? Verdict::table_value : Verdict::function;
}

// What a value whose literals are `lits` declares; none without a function literal.
std::optional<Verdict> value_verdict(const Ctx& c, TSNode value, const ValueFunctions& lits, TSNode type,
                                     std::string_view name, bool exported, Acc& acc) {
  if (lits.fns.empty()) return std::nullopt;
  TSNode core = unwrapped(value);
  if (is_function_value(core)) return Verdict::function;
  if (!is(core, "call_expression")) return std::nullopt;
  return call_verdict(c, core, type, name, exported, acc);
}

bool is_function_valued(const Ctx& c, TSNode value, const ValueFunctions& lits, bool exported, Acc& acc) {
  return value_verdict(c, value, lits, TSNode{}, {}, exported, acc) == Verdict::function;
}

// What a declarator declares (value_verdict, by its type and name).
std::optional<Verdict> declarator_verdict(const Ctx& c, TSNode d, TSNode value, const ValueFunctions& lits,
                                          bool exported, Acc& acc) {
  return value_verdict(c, value, lits, field(d, c.f.type), text(c, field(d, c.f.name)), exported, acc);
}

bool declares_function(const Ctx& c, TSNode d, TSNode value, const ValueFunctions& lits, bool exported,
                       Acc& acc) {
  return declarator_verdict(c, d, value, lits, exported, acc) == Verdict::function;
}

// A STATE_VAR of a module-level declarator: the text and position of the declarator, with the
// declaration's doc comment when there is one.
NodeId push_state_var(const Ctx& c, Acc& acc, TSNode d, std::string_view name, const std::optional<std::string>& doc) {
  std::vector<graph::Cell> cells;
  cells.push_back(code_cell_of(c, d));
  cells.push_back(graph::json_cell(graph::CellType::POSITION, node_position(d, c.path)));
  if (doc) cells.push_back(doc_cell(*doc));
  NodeId id = push_node(c, acc, NodeKind::STATE_VAR, name, qjoin(c.module_qname, name), c.module_id,
                        std::move(cells));
  push_edge(acc, c.module_id, id, EdgeCategory::DEFINES);
  return id;
}

// The functions an object literal holds (`export default { data() {…}, methods: { go() {…} } }`,
// `const api = { get() {…} }`, `module.exports = { run: function () {…} }`, or the object a
// call is given, as `defineComponent({…})`), through nested objects: each a declaration the
// walk reads and makes no node for.
uint64_t object_functions(const Ctx& c, TSNode obj, int depth) {
  uint64_t n = 0;
  each_named(obj, [&](TSNode m) {
    Kind k = kind(m);
    if (k == "method_definition") {
      ++n;
    } else if (k == "pair") {
      TSNode v = field(m, c.f.value);
      if (is_function_value(v)) ++n;
      else if (is(v, "object") && depth + 1 < kMaxWrapDepth * 2) n += object_functions(c, v, depth + 1);
    }
  });
  return n;
}

uint64_t options_functions(const Ctx& c, TSNode value) {
  if (is(value, "object")) return object_functions(c, value, 0);
  uint64_t n = 0;
  if (is(value, "call_expression"))
    each_named(field(value, c.f.arguments), [&](TSNode a) {
      if (is(a, "object")) n += object_functions(c, a, 0);
    });
  return n;
}

// `require('m')`, or its `.default`, with one string argument.
bool is_require_call(const Ctx& c, TSNode v) {
  if (is(v, "member_expression") && text(c, field(v, c.f.property)) == "default") v = field(v, c.f.object);
  if (!is(v, "call_expression")) return false;
  TSNode fn = field(v, c.f.function);
  if (!is(fn, "identifier") || text(c, fn) != "require") return false;
  const NonComment args = non_comment_children(field(v, c.f.arguments));
  return args.count == 1 && is(args.first, "string");
}

// The module of a require call (is_require_call): `m` of `require('m')` or `require('m').default`.
std::string required_module(const Ctx& c, TSNode v) {
  if (is(v, "member_expression")) v = field(v, c.f.object);
  return unquote(text(c, non_comment_children(field(v, c.f.arguments)).first));
}

size_t index_of(const std::vector<TSNode>& kids, TSNode n) {
  for (size_t i = 0; i < kids.size(); ++i)
    if (ts_node_eq(kids[i], n)) return i;
  return kids.size();
}

// One `{ name as alias }` entry of an import or a re-export from `spec`.
template <class Push>
void push_specifier(const Ctx& c, TSNode sp, const std::string& spec, Push& push) {
  TSNode name = field(sp, c.f.name);
  if (!ok(name)) return;
  TSNode alias = field(sp, c.f.alias);
  std::optional<std::string> a;
  if (ok(alias)) a = std::string(text(c, alias));
  push(graph::ImportSymbol{spec, std::string(text(c, name)), std::move(a), 0});
}

void import_statement(const Ctx& c, TSNode stmt, Acc& acc) {
  TSNode src = field(stmt, c.f.source);
  if (!ok(src)) return;  // import x = require(...)
  std::string spec = unquote(text(c, src));
  uint32_t line = row(stmt);
  auto push = [&](graph::ImportTarget t) {
    acc.imports.push_back(graph::ImportStmt{std::string(c.module_qname), std::move(t), line});
  };
  TSNode clause{};
  bool have_clause = false;
  each_named(stmt, [&](TSNode ch) {
    if (!have_clause && kind(ch) == "import_clause") {
      clause = ch;
      have_clause = true;
    }
  });
  if (!have_clause) {
    push(graph::ImportModule{spec, std::nullopt});
    return;
  }
  each_named(clause, [&](TSNode ch) {
    Kind k = kind(ch);
    if (k == "identifier") {
      push(graph::ImportSymbol{spec, "default", std::string(text(c, ch)), 0});
    } else if (k == "namespace_import") {
      TSNode id = first_named(ch, false);
      if (is(id, "identifier")) push(graph::ImportModule{spec, std::string(text(c, id))});
    } else if (k == "named_imports") {
      each_named(ch, [&](TSNode sp) {
        if (kind(sp) == "import_specifier") push_specifier(c, sp, spec, push);
      });
    }
  });
}

// `export … from "m"` imports what it passes on: `export { A, B as C }` the names,
// `export * as ns` the module under a name, `export *` every name (recorded as the name "*",
// which no binding takes, so the binder can look through it).
void reexport_statement(const Ctx& c, TSNode stmt, Acc& acc) {
  std::string spec = unquote(text(c, field(stmt, c.f.source)));
  uint32_t line = row(stmt);
  auto push = [&](graph::ImportTarget t) {
    acc.imports.push_back(graph::ImportStmt{std::string(c.module_qname), std::move(t), line});
  };
  bool named = false;
  each_named(stmt, [&](TSNode ch) {
    Kind k = kind(ch);
    if (k == "namespace_export") {
      named = true;
      TSNode id = first_named(ch, false);
      if (ok(id)) push(graph::ImportModule{spec, std::string(text(c, id))});
    } else if (k == "export_clause") {
      named = true;
      each_named(ch, [&](TSNode sp) {
        if (kind(sp) == "export_specifier") push_specifier(c, sp, spec, push);
      });
    }
  });
  if (!named) push(graph::ImportSymbol{spec, "*", std::nullopt, 0});
}

// A module-level declaration named by its `name` field: its node under the module and the
// DEFINES edge; nothing when the declaration has no name.
std::optional<std::pair<NodeId, std::string>> define_top_level(const Ctx& c, const Site& site,
                                                               Acc& acc, NodeKind kind) {
  TSNode decl = site.node();
  TSNode name_node = field(decl, c.f.name);
  if (!ok(name_node)) return std::nullopt;
  std::string name(text(c, name_node));
  NodeId id = push_node(c, acc, kind, name, qjoin(c.module_qname, name), c.module_id,
                        node_cells(c, std::nullopt, decl, doc_comment_at(c, site)));
  push_edge(acc, c.module_id, id, EdgeCategory::DEFINES);
  return std::pair{id, std::move(name)};
}

void function_declaration(const Ctx& c, const Site& site, Acc& acc) {
  TSNode decl = site.node();
  auto defined = define_top_level(c, site, acc, NodeKind::FUNCTION);
  if (!defined) return;
  auto& [id, name] = *defined;
  acc.function_ids[name] = id;
  record_arity(c, id, decl, acc);
  TSNode body = field(decl, c.f.body);
  std::vector<Anc> buf;
  if (ok(body)) members_and_calls(c, body, ancestors_of({decl}, &site, buf), id, std::nullopt, acc);
}

void function_variables(const Ctx& c, const Site& site, Acc& acc) {
  TSNode decl = site.node();
  std::vector<TSNode> dkids = named_kids(decl);
  for (size_t j = 0; j < dkids.size(); ++j) {
    TSNode d = dkids[j];
    if (kind(d) != "variable_declarator") continue;
    TSNode value = field(d, c.f.value);
    if (is(value, "class")) ++acc.unread_class_values;
    if (is_require_call(c, value) && is(field(d, c.f.name), "identifier"))
      acc.required_names.emplace(text(c, field(d, c.f.name)), required_module(c, value));
    TSNode name_node = field(d, c.f.name);
    if (!is(name_node, "identifier")) continue;
    const ValueFunctions lits = literals_of_value(c, value);
    if (lits.fns.empty()) {
      acc.unread_object_members += options_functions(c, value);
      continue;
    }
    Site dsite{decl, &dkids, j, &site};
    std::vector<TSNode> vkids = named_kids(d);
    Site vsite{d, &vkids, index_of(vkids, value), &dsite};
    std::string name(text(c, name_node));
    std::string q = qjoin(c.module_qname, name);
    NodeId id = c.module_id;
    const std::optional<Verdict> verdict =
        declarator_verdict(c, d, value, lits, is(site.parent, "export_statement"), acc);
    if (verdict == Verdict::function) {
      // A function, or one wrapped in a call (`const Button = forwardRef((props, ref) => …)`):
      // its node spans the declarator from its name, type included, so a change to its
      // signature lines is a change to it, and carries the calls of every wrapped body.
      id = push_node(c, acc, NodeKind::FUNCTION, name, q, c.module_id,
                     node_cells(c, std::nullopt, d, doc_comment_at(c, vsite)));
      push_edge(acc, c.module_id, id, EdgeCategory::DEFINES);
      acc.function_ids[name] = id;
      record_arity(c, id, lits.fns.front().fn, acc);
      acc.unread_object_members += lits.other_members;
    } else {
      // A value computed from its callbacks (`[…].map(cb)`, `computed(cb)`, `.then(cb)`) stays
      // a value: the callbacks' calls are its own when it is an exported constant's node, else
      // the module's, as the module's top-level statements are. A value the evidence shows a
      // call builds (`z.string().refine(cb)`, `pgTable(…, cb)`) is a STATE_VAR whether exported
      // or not: a declaration that once read as the function it was given keeps a node.
      NodeId var = graph::node_id(c.repo, NodeKind::STATE_VAR, q);
      if (graph::kind_of(acc.nav, var) == NodeKind::STATE_VAR) id = var;
      else if (verdict == Verdict::value) id = push_state_var(c, acc, d, name, doc_comment_at(c, site));
      acc.unread_object_members += options_functions(c, value);
    }
    std::vector<Anc> buf, inner;
    for (const auto& w : lits.fns) {
      TSNode body = field(w.fn, c.f.body);
      if (!ok(body)) continue;
      // Nearest first: the literal, the argument lists and calls around it, then the value
      // (`between`'s first node) and what holds the declarator.
      const Anc* up = ancestors_of({value}, &vsite, buf);
      if (!w.between.empty()) {
        inner.clear();
        inner.push_back(Anc{w.fn, nullptr});
        for (size_t k = w.between.size() - 1; k > 0; --k) inner.push_back(Anc{w.between[k], nullptr});
        for (size_t k = 0; k + 1 < inner.size(); ++k) inner[k].up = &inner[k + 1];
        inner.back().up = up;
        up = &inner.front();
      }
      members_and_calls(c, body, up, id, std::nullopt, acc);
    }
  }
}

void interface_declaration(const Ctx& c, const Site& site, Acc& acc) {
  TSNode decl = site.node();
  auto defined = define_top_level(c, site, acc, NodeKind::INTERFACE);
  if (!defined) return;
  auto& [id, name] = *defined;
  each_named(decl, [&](TSNode clause) {
    if (kind(clause) != "extends_type_clause") return;
    each_in_field(clause, c.f.type, [&](TSNode t) {
      auto base = type_base_name(c, t);
      if (!base) return;
      bool dup = std::any_of(acc.unresolved.begin(), acc.unresolved.end(), [&](const auto& r) {
        if (r.from != id || r.category != graph::EdgeCategory::INHERITS_FROM) return false;
        auto* b = std::get_if<graph::QBare>(&r.qualifier);
        return b && b->name == *base;
      });
      if (dup) return;
      acc.unresolved.push_back(graph::UnresolvedRef{id, c.module_id, graph::QBare{*base},
                                                    graph::EdgeCategory::INHERITS_FROM,
                                                    row(t)});
    });
  });
}

void enum_declaration(const Ctx& c, const Site& site, Acc& acc) {
  TSNode decl = site.node();
  TSNode name_node = field(decl, c.f.name);
  if (!ok(name_node)) return;
  std::string name(text(c, name_node));
  std::string q = qjoin(c.module_qname, name);
  NodeId id;
  if (auto it = acc.enum_ids.find(name); it != acc.enum_ids.end()) {
    id = it->second;  // repeated declarations of one enumeration merge
  } else {
    id = push_node(c, acc, NodeKind::ENUM, name, q, c.module_id,
                   node_cells(c, std::nullopt, decl, doc_comment_at(c, site)));
    push_edge(acc, c.module_id, id, EdgeCategory::DEFINES);
    acc.enum_ids[name] = id;
  }
  TSNode body = field(decl, c.f.body);
  if (!ok(body)) return;
  std::vector<TSNode> ekids = named_kids(decl);
  Site bsite{decl, &ekids, index_of(ekids, body), &site};
  std::vector<TSNode> bkids = named_kids(body);
  for (size_t j = 0; j < bkids.size(); ++j) {
    TSNode member = bkids[j];
    TSNode name_of = member;
    if (kind(member) == "enum_assignment") {
      name_of = field(member, c.f.name);
      if (!ok(name_of)) continue;
    }
    std::string mname;
    if (kind(name_of) == "string") {
      mname = unquote(text(c, name_of));
    } else if (kind(name_of) == "property_identifier") {
      mname = std::string(text(c, name_of));
    } else {
      continue;
    }
    if (mname.empty()) continue;
    auto key = std::make_pair(name, mname);
    if (acc.enum_members.contains(key)) continue;
    Site msite{body, &bkids, j, &bsite};
    NodeId mid = push_node(c, acc, NodeKind::ATTRIBUTE, mname, qjoin(q, mname), id,
                           node_cells(c, std::nullopt, member, doc_comment_at(c, msite)));
    push_edge(acc, id, mid, EdgeCategory::HAS_ATTRIBUTE);
    acc.enum_members.emplace(std::move(key), mid);
  }
}

size_t char_count(std::string_view s) {
  size_t n = 0;
  for (unsigned char ch : s)
    if ((ch & 0xC0) != 0x80) ++n;
  return n;
}

void exported_constants(const Ctx& c, const Site& site, Acc& acc) {
  TSNode decl = site.node();
  if (!has_child_kind(decl, "const")) return;
  std::optional<std::string> doc = doc_comment_at(c, site);
  each_named(decl, [&](TSNode d) {
    if (kind(d) != "variable_declarator") return;
    TSNode name_node = field(d, c.f.name);
    if (!is(name_node, "identifier")) return;
    TSNode value = field(d, c.f.value);
    if (declares_function(c, d, value, literals_of_value(c, value), true, acc)) return;
    if (!doc) {
      if (!ok(value)) return;
      Kind vk = kind(value);
      if (vk == "true" || vk == "false" || vk == "number") return;
      if (vk == "string" && char_count(unquote(text(c, value))) < 32) return;
    }
    push_state_var(c, acc, d, text(c, name_node), doc);
  });
}

}  // namespace

void walk_statement(const Ctx& c, const Site& site, Acc& acc) {
  TSNode stmt = site.node();
  Kind k = kind(stmt);
  if (k == "import_statement") {
    import_statement(c, stmt, acc);
  } else if (k == "export_statement") {
    if (ok(field(stmt, c.f.source))) {
      reexport_statement(c, stmt, acc);
      return;
    }
    TSNode decl = field(stmt, c.f.declaration);
    // `export default class extends Controller { … }` has no name of its own: the class is
    // kept under the name its module exports it by, which no declaration can take.
    TSNode value = field(stmt, c.f.value);
    if (!ok(decl) && is(value, "class")) {
      std::vector<TSNode> kids = named_kids(stmt);
      size_t i = index_of(kids, value);
      if (i == kids.size()) return;
      Site vsite{stmt, &kids, i, &site};
      class_declaration(c, vsite, c.module_id, acc, "default");
      return;
    }
    if (!ok(decl)) {
      // A default-exported function, wrapped or not, or the functions of an options object.
      acc.unread_object_members += options_functions(c, value);
      const ValueFunctions lits = literals_of_value(c, value);
      if (is_function_valued(c, value, lits, true, acc) &&
          std::any_of(lits.fns.begin(), lits.fns.end(),
                      [](const WrappedFunction& w) { return !w.setup; }))
        ++acc.unread_default;
      return;
    }
    std::vector<TSNode> kids = named_kids(stmt);
    size_t i = index_of(kids, decl);
    if (i == kids.size()) return;
    Site dsite{stmt, &kids, i, &site};
    if (kind(decl) == "lexical_declaration") exported_constants(c, dsite, acc);
    walk_statement(c, dsite, acc);
  } else if (k == "enum_declaration") {
    enum_declaration(c, site, acc);
  } else if (k == "class_declaration" || k == "abstract_class_declaration") {
    class_declaration(c, site, c.module_id, acc);
  } else if (k == "function_declaration") {
    function_declaration(c, site, acc);
  } else if (k == "lexical_declaration" || k == "variable_declaration") {
    function_variables(c, site, acc);
  } else if (k == "generator_function_declaration") {
    ++acc.unread_generators;
  } else if (k == "expression_statement") {
    if (TSNode e = first_named(stmt, true); is(e, "assignment_expression")) {
      TSNode right = field(e, c.f.right);
      const ValueFunctions lits = literals_of_value(c, right);
      if (is(right, "class")) {
        ++acc.unread_assigned;
      } else if (is_function_valued(c, right, lits, false, acc)) {
        ++acc.unread_assigned;
        acc.unread_object_members += lits.other_members;
      } else {
        acc.unread_object_members += options_functions(c, right);
      }
    }
    std::vector<Anc> buf;
    members_and_calls(c, stmt, ancestors_of({}, &site, buf), c.module_id, std::nullopt, acc);
  } else if (k == "interface_declaration") {
    interface_declaration(c, site, acc);
  }
}

void record_arity(const Ctx& c, NodeId id, TSNode fn, Acc& acc) {
  uint32_t n = 0;
  TSNode params = field(fn, c.f.parameters);
  if (ok(params)) {
    n = non_comment_children(params).count;
  } else if (ok(field(fn, c.f.parameter))) {
    n = 1;
  }
  auto [it, fresh] = acc.arity.emplace(id, n);
  if (!fresh) it->second = std::max(it->second, n);
}

std::optional<std::string> type_base_name(const Ctx& c, TSNode type) {
  if (!ok(type) || kind(type) == "comment") return std::nullopt;
  if (kind(type) == "generic_type") {
    TSNode name = field(type, c.f.name);
    if (ok(name)) type = name;
  }
  std::string_view s = trim_ws(text(c, type));
  if (auto dot = s.rfind('.'); dot != std::string_view::npos) s = s.substr(dot + 1);
  if (auto lt = s.find('<'); lt != std::string_view::npos) s = s.substr(0, lt);
  s = trim_ws(s);
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

}  // namespace vesk::parsers::code::typescript
