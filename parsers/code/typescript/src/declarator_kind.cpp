// What a top-level declarator holds when its value is a call given a function literal: the
// function it was given, or a value the call builds from it. Evidence is read in order: the
// declarator's type, what the callee returns (its definition in the file, or a library wrapper
// known to return what it is given), how the file uses the name, what the other declarators of
// the same callee show (one callee returns one kind), a `pipe` given a value, a member chain on a
// value, the table of value-computing calls; where nothing tells, the function is kept.
#include <algorithm>

#include "ts_util.hpp"
#include "vesk/parsers/code/framework_tables.hpp"

namespace vesk::parsers::code::typescript {

// The top-level declarations the rules look names up in: types (interfaces and aliases),
// functions (declarations and function-valued declarators), and the names bound to a module of
// the repository (`import * as utils from './utils'`, `const utils = require('../utils')`).
struct TopIndex {
  std::unordered_map<std::string_view, TSNode> types;
  std::unordered_map<std::string_view, TSNode> functions;
  std::unordered_set<std::string_view> local_modules;
  bool server_actions = false;  // the file opens with 'use server': every export is an action
  std::unordered_map<std::string_view, ValueKind> returns;  // memo of callee_returns
  // Declarators whose value is a call, by the text of its callee (`createTable` of
  // `posts = createTable(…)`): siblings one callee builds.
  std::unordered_map<std::string_view, std::vector<TSNode>> by_callee;
  std::unordered_map<std::string_view, ValueKind> callee_groups;  // memo of sibling_kind
  // Top-level values (`const S = { … }`, `const xs = [1, 2]`), which a call may start from.
  std::unordered_set<std::string_view> values;
  // What each imported name is bound from: `pipe` → `fp-ts/function`.
  std::unordered_map<std::string_view, std::string_view> import_sources;
  // The call each top-level declarator holds: `createTable` → `pgTableCreator((n) => n)`.
  std::unordered_map<std::string_view, TSNode> calls;
};

namespace {

constexpr int kMaxDepth = 4;
// Nodes a callee's body is searched for its returns; a longer body tells nothing.
constexpr int kMaxReturnScan = 4000;

bool is_function_literal(TSNode v) {
  return is(v, "function_expression") || is(v, "arrow_function");
}

bool relative_module(std::string_view specifier) {
  return specifier.starts_with("./") || specifier.starts_with("../") || specifier.starts_with("@/") ||
         specifier.starts_with("~/");
}

std::string_view unquoted(std::string_view s) {
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'' || s.front() == '`')) return s.substr(1, s.size() - 2);
  return s;
}

// The callee a declarator's call is known by, through curried calls (`styled(Base)(fn)` is
// `styled`'s): its text as written; empty for a callee of another kind.
std::string_view callee_key(const Ctx& c, TSNode call) {
  TSNode callee = field(call, c.f.function);
  for (int i = 0; i < kMaxDepth && is(callee, "call_expression"); ++i) callee = field(callee, c.f.function);
  if (!is(callee, "identifier") && !is(callee, "member_expression")) return {};
  return text(c, callee);
}

// Literal values a call may be given first (`pipe({ a: 1 }, …)`); `new X()` builds one.
bool value_literal(TSNode e) {
  static constexpr KindName kValues[] = {"object", "string", "template_string", "number", "true", "false",
                                         "null", "regex", "new_expression", "binary_expression"};
  if (!ok(e)) return false;
  const Kind k = kind(e);
  return std::any_of(std::begin(kValues), std::end(kValues), [&](KindName v) { return k == v; });
}

void index_declaration(const Ctx& c, TSNode decl, TopIndex& ix) {
  if (is(decl, "export_statement")) {
    if (TSNode d = field(decl, c.f.declaration); ok(d)) index_declaration(c, d, ix);
    return;
  }
  if (is(decl, "interface_declaration") || is(decl, "type_alias_declaration")) {
    if (std::string_view n = text(c, field(decl, c.f.name)); !n.empty()) ix.types.emplace(n, decl);
  } else if (is(decl, "function_declaration")) {
    if (std::string_view n = text(c, field(decl, c.f.name)); !n.empty()) ix.functions.emplace(n, decl);
  } else if (is(decl, "lexical_declaration") || is(decl, "variable_declaration")) {
    each_named(decl, [&](TSNode d) {
      if (!is(d, "variable_declarator")) return;
      TSNode name = field(d, c.f.name);
      if (!is(name, "identifier")) return;
      TSNode v = unwrapped(field(d, c.f.value));
      if (is_function_literal(v)) {
        ix.functions.emplace(text(c, name), v);
      } else if (is(v, "call_expression") && text(c, field(v, c.f.function)) == "require") {
        TSNode arg = first_named(field(v, c.f.arguments), true);
        if (is(arg, "string") && relative_module(unquoted(text(c, arg)))) ix.local_modules.insert(text(c, name));
      } else if (value_literal(v) || is(v, "array")) {
        ix.values.insert(text(c, name));
      }
      if (is(v, "call_expression")) {
        ix.calls.emplace(text(c, name), v);
        if (std::string_view key = callee_key(c, v); !key.empty()) ix.by_callee[key].push_back(d);
      }
    });
  } else if (is(decl, "import_statement")) {
    const std::string_view source = unquoted(text(c, field(decl, c.f.source)));
    const bool relative = relative_module(source);
    each_named(decl, [&](TSNode clause) {
      if (!is(clause, "import_clause")) return;
      each_named(clause, [&](TSNode ch) {
        if (is(ch, "identifier")) {
          ix.import_sources.emplace(text(c, ch), source);
        } else if (is(ch, "namespace_import")) {
          if (TSNode id = first_named(ch, false); is(id, "identifier")) {
            ix.import_sources.emplace(text(c, id), source);
            if (relative) ix.local_modules.insert(text(c, id));
          }
        } else if (is(ch, "named_imports")) {
          each_named(ch, [&](TSNode sp) {
            if (!is(sp, "import_specifier")) return;
            TSNode local = field(sp, c.f.alias);
            if (!ok(local)) local = field(sp, c.f.name);
            if (is(local, "identifier")) ix.import_sources.emplace(text(c, local), source);
          });
        }
      });
    });
  }
}

TopIndex& top_index(const Ctx& c) {
  if (!c.top_index) {
    c.top_index = std::make_shared<TopIndex>();
    if (c.top) {
      for (TSNode s : *c.top) index_declaration(c, s, *c.top_index);
      // The directive prologue: string statements before any other.
      for (TSNode s : *c.top) {
        if (is(s, "comment")) continue;
        TSNode e = first_named(s, true);
        if (!is(s, "expression_statement") || !is(e, "string")) break;
        if (unquoted(text(c, e)) == "use server") c.top_index->server_actions = true;
      }
    }
  }
  return *c.top_index;
}

ValueKind both(ValueKind a, ValueKind b) { return a == b ? a : ValueKind::unknown; }

ValueKind members_kind(TSNode body) {
  bool any = false, callable = false;
  each_named(body, [&](TSNode m) {
    if (is(m, "comment")) return;
    any = true;
    callable = callable || is(m, "call_signature") || is(m, "construct_signature");
  });
  if (!any) return ValueKind::unknown;
  return callable ? ValueKind::function : ValueKind::value;
}

// Type names whose values are functions or values wherever they are written.
ValueKind known_type(std::string_view name) {
  static constexpr std::string_view kFunctions[] = {"FC", "Function", "FunctionComponent", "VFC"};
  static constexpr std::string_view kValues[] = {"Array",  "Map",     "Promise", "ReadonlyArray",
                                                 "ReadonlyMap", "ReadonlySet", "Record", "RegExp",
                                                 "Set",    "WeakMap", "WeakSet"};
  for (std::string_view n : kFunctions)
    if (n == name) return ValueKind::function;
  for (std::string_view n : kValues)
    if (n == name) return ValueKind::value;
  return ValueKind::unknown;
}

ValueKind type_kind(const Ctx& c, TSNode type, int depth) {
  for (int i = 0; i < kMaxDepth && (is(type, "type_annotation") || is(type, "parenthesized_type")); ++i)
    type = first_named(type, true);
  if (!ok(type) || depth > kMaxDepth) return ValueKind::unknown;
  Kind k = kind(type);
  if (k == "function_type" || k == "constructor_type") return ValueKind::function;
  if (k == "object_type") return members_kind(type);
  if (k == "literal_type" || k == "array_type" || k == "tuple_type" || k == "readonly_type" ||
      k == "template_literal_type")
    return ValueKind::value;
  if (k == "predefined_type") {
    std::string_view t = text(c, type);
    return t == "any" || t == "unknown" || t == "never" ? ValueKind::unknown : ValueKind::value;
  }
  if (k == "union_type" || k == "intersection_type") {
    // A union or an intersection tells what all its members tell; an intersection with something
    // callable is callable.
    std::vector<ValueKind> parts;
    each_named(type, [&](TSNode t) {
      if (!is(t, "comment")) parts.push_back(type_kind(c, t, depth + 1));
    });
    if (parts.empty()) return ValueKind::unknown;
    if (k == "intersection_type" && std::find(parts.begin(), parts.end(), ValueKind::function) != parts.end())
      return ValueKind::function;
    ValueKind all = parts.front();
    for (ValueKind p : parts) all = both(all, p);
    return all;
  }
  TSNode name = type;
  if (k == "generic_type") name = field(type, c.f.name);
  if (is(name, "nested_type_identifier")) {
    // `React.FC`, `z.ZodType`: only names known wherever they are written tell.
    std::string_view t = text(c, name);
    return known_type(t.substr(t.rfind('.') + 1));
  }
  if (!is(name, "type_identifier")) return ValueKind::unknown;
  std::string_view n = text(c, name);
  if (ValueKind known = known_type(n); known != ValueKind::unknown) return known;
  const TopIndex& ix = top_index(c);
  auto it = ix.types.find(n);
  if (it == ix.types.end()) return ValueKind::unknown;
  TSNode decl = it->second;
  if (is(decl, "type_alias_declaration")) return type_kind(c, field(decl, c.f.value), depth + 1);
  TSNode body = field(decl, c.f.body);
  ValueKind own = members_kind(body);
  // An interface of no members of its own is what it extends, which this file may not say.
  return own;
}

// What a function returns: its return type when that tells, else the values of its return
// statements (the expression of an arrow), all functions or all values. Returning one of its
// parameters returns what it was given.
ValueKind expression_kind(const Ctx& c, TSNode e, TSNode fn) {
  e = unwrapped(e);
  if (!ok(e)) return ValueKind::unknown;
  Kind k = kind(e);
  if (k == "function_expression" || k == "arrow_function" || k == "class") return ValueKind::function;
  // A proxy is what it stands for, which may be a function.
  if (k == "new_expression" && text(c, field(e, c.f.constructor)) == "Proxy") return ValueKind::unknown;
  if (k == "object" || k == "array" || k == "string" || k == "template_string" || k == "number" ||
      k == "true" || k == "false" || k == "null" || k == "regex" || k == "new_expression" ||
      k == "binary_expression")
    return ValueKind::value;
  if (k == "identifier") {
    std::string_view n = text(c, e);
    bool param = false;
    TSNode params = field(fn, c.f.parameters);
    each_named(params, [&](TSNode p) {
      TSNode pat = field(p, c.f.pattern);
      if (text(c, ok(pat) ? pat : p) == n) param = true;
    });
    if (!ok(params)) param = text(c, field(fn, c.f.parameter)) == n;
    return param ? ValueKind::function : ValueKind::unknown;
  }
  return ValueKind::unknown;
}

ValueKind returns_of(const Ctx& c, TSNode fn) {
  if (ValueKind t = type_kind(c, field(fn, c.f.return_type), 0); t != ValueKind::unknown) return t;
  TSNode body = field(fn, c.f.body);
  if (!ok(body)) return ValueKind::unknown;
  if (!is(body, "statement_block")) return expression_kind(c, body, fn);
  // The return statements of the body itself, not of the functions and classes inside it.
  std::optional<ValueKind> all;
  int budget = kMaxReturnScan;
  std::vector<TSNode> stack{body};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    if (--budget < 0) return ValueKind::unknown;
    if (is(n, "return_statement")) {
      ValueKind r = expression_kind(c, first_named(n, true), fn);
      all = all ? both(*all, r) : r;
      if (*all == ValueKind::unknown) return ValueKind::unknown;
      continue;
    }
    Kind k = kind(n);
    if (!same(n, body) && (k == "function_expression" || k == "arrow_function" ||
                           k == "function_declaration" || k == "class_declaration" ||
                           k == "class" || k == "method_definition"))
      continue;
    each_named(n, [&](TSNode ch) { stack.push_back(ch); });
  }
  return all.value_or(ValueKind::unknown);
}

// The callee of a call, through curried calls (`styled(Base)(fn)`), and the name it is read on.
struct Callee {
  TSNode node;          // identifier or member_expression
  std::string_view name;    // `lazy` of `React.lazy`
  std::string_view object;  // `React`, or the text of what the member is read on
  bool curried = false;
};

Callee callee_of(const Ctx& c, TSNode call) {
  Callee out;
  TSNode callee = field(call, c.f.function);
  for (int i = 0; i < kMaxDepth && is(callee, "call_expression"); ++i) {
    callee = field(callee, c.f.function);
    out.curried = true;
  }
  out.node = callee;
  if (is(callee, "identifier")) {
    out.name = text(c, callee);
  } else if (is(callee, "member_expression")) {
    out.name = text(c, field(callee, c.f.property));
    out.object = text(c, field(callee, c.f.object));
  }
  return out;
}

// The root of a member chain: `styled` of `styled.div.attrs(…)`, `z` of `z.string().refine`.
TSNode chain_root(const Ctx& c, TSNode n) {
  for (int i = 0; i < 256; ++i) {
    if (is(n, "member_expression")) n = field(n, c.f.object);
    else if (is(n, "call_expression")) n = field(n, c.f.function);
    else if (is(n, "non_null_expression") || is(n, "parenthesized_expression")) n = first_named(n, true);
    else break;
  }
  return n;
}

bool first_argument_is_literal(const Ctx& c, TSNode call) {
  return is_function_literal(unwrapped(first_named(field(call, c.f.arguments), true)));
}

}  // namespace

ValueKind declared_type_kind(const Ctx& c, TSNode type) { return type_kind(c, type, 0); }

ValueKind callee_kind(const Ctx& c, TSNode call) {
  const Callee callee = callee_of(c, call);
  if (callee.name.empty()) return ValueKind::unknown;
  if (!callee.curried && computes_value_from_base(callee.name))
    return first_argument_is_literal(c, call) ? ValueKind::function : ValueKind::value;
  if (callee.name == "assign" && callee.object == "Object")  // Object.assign(Comp, { Item })
    return first_argument_is_literal(c, call) ? ValueKind::function : ValueKind::unknown;
  if (returns_function_given(is(callee.node, "identifier") ? std::string_view{} : callee.object, callee.name))
    return ValueKind::function;
  if (callee.curried) return ValueKind::unknown;
  if (builds_value_from_callback(callee.name)) return ValueKind::value;
  if (!is(callee.node, "identifier")) return ValueKind::unknown;
  TopIndex& ix = top_index(c);
  // `createTable = pgTableCreator(…)` is a table builder: what it builds is a table.
  if (auto made = ix.calls.find(callee.name); made != ix.calls.end()) {
    const Callee maker = callee_of(c, made->second);
    if (!maker.curried && returns_value_builder(maker.name)) return ValueKind::value;
  }
  auto fn = ix.functions.find(callee.name);
  if (fn == ix.functions.end()) return ValueKind::unknown;
  if (auto m = ix.returns.find(callee.name); m != ix.returns.end()) return m->second;
  ix.returns.emplace(callee.name, ValueKind::unknown);  // a function returning a call of itself
  ValueKind r = returns_of(c, fn->second);
  ix.returns[callee.name] = r;
  return r;
}

ValueKind member_chain_kind(const Ctx& c, TSNode call) {
  const Callee callee = callee_of(c, call);
  if (callee.curried || !is(callee.node, "member_expression")) return ValueKind::unknown;
  TSNode root = chain_root(c, callee.node);
  if (is(root, "identifier")) {
    std::string_view r = text(c, root);
    if (r == "styled") return ValueKind::function;  // `styled.span(({ theme }) => …)`
    // A function of a module of the repository (`utils.catchAsync(…)`) returns what its
    // definition says, which this file does not hold.
    if (top_index(c).local_modules.contains(r) && ts_node_eq(field(callee.node, c.f.object), root))
      return ValueKind::unknown;
  }
  return member_call_builds_value(callee.object, callee.name) ? ValueKind::value : ValueKind::unknown;
}

namespace {

bool starts_with_any(std::string_view s, std::initializer_list<std::string_view> heads) {
  for (std::string_view h : heads)
    if (s == h || (s.starts_with(h) && s.size() > h.size() && s[h.size()] == '/')) return true;
  return false;
}

// Calls whose result depends on what they are given, not on the callee alone: their
// declarators share no kind.
bool argument_dependent(std::string_view callee_name) {
  return callee_name == "pipe" || callee_name == "flow" || callee_name == "compose" || callee_name == "assign" ||
         computes_value_from_base(callee_name);
}

}  // namespace

ValueKind pipe_kind(const Ctx& c, TSNode call) {
  const Callee callee = callee_of(c, call);
  if (callee.curried || (callee.name != "pipe" && callee.name != "flow")) return ValueKind::unknown;
  if (is(callee.node, "member_expression") && !is(field(callee.node, c.f.object), "identifier"))
    return ValueKind::unknown;  // `x.pipe(…)` is a method of its value
  const TopIndex& ix = top_index(c);
  const std::string_view bound_by = is(callee.node, "identifier") ? callee.name : callee.object;
  std::string_view source;
  if (auto it = ix.import_sources.find(bound_by); it != ix.import_sources.end()) source = it->second;
  TSNode first = unwrapped(first_named(field(call, c.f.arguments), true));
  if (value_literal(first)) return ValueKind::value;
  if (is(first, "array")) {
    // `pipe([1, 2], A.map(…))` starts from a value; `flow([f, g])` is a list of functions.
    bool values = true;
    each_named(first, [&](TSNode e) { values = values && (is(e, "comment") || value_literal(unwrapped(e))); });
    return values ? ValueKind::value : ValueKind::unknown;
  }
  // A composition: `flow(f, g)`, and the `pipe` of libraries that compose with it.
  if (callee.name == "flow" || starts_with_any(source, {"ramda", "rambda", "lodash", "lodash-es", "lodash/fp", "rxjs"}))
    return ValueKind::unknown;
  if (is(first, "identifier")) return ix.values.contains(text(c, first)) ? ValueKind::value : ValueKind::unknown;
  if (is(first, "member_expression") && is(field(first, c.f.object), "identifier")) {
    // `pipe(N.Ord, …)`: an instance of a module of data-first combinators, or a constant by its
    // capital (`S.Eq`), where the module is not named.
    std::string_view member = text(c, field(first, c.f.property));
    const bool data_first = starts_with_any(source, {"fp-ts", "effect", "remeda"}) || source.starts_with("@effect/") ||
                            source.starts_with("fp-ts-");
    if (data_first || (!member.empty() && member.front() >= 'A' && member.front() <= 'Z')) return ValueKind::value;
  }
  return ValueKind::unknown;
}

namespace {

enum UseBits : uint8_t {
  kCalled = 1, kJsx = 2, kNewed = 4, kHandler = 8,  // uses of a function
  kMember = 16, kSpread = 32,                        // uses of a value
};

bool ident_char(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '_' || ch == '$' || static_cast<unsigned char>(ch) >= 0x80;
}
bool blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

// Members every function has, or that a function object is given (`Comp.displayName`): reading
// them tells nothing.
bool function_member(std::string_view m) {
  static constexpr std::string_view kMembers[] = {"contextTypes", "defaultProps", "displayName", "length",
                                                  "name", "propTypes", "prototype", "toString"};
  return std::find(std::begin(kMembers), std::end(kMembers), m) != std::end(kMembers);
}

// One pass over the file's text: for each name not read as a member of something else, how it is
// used. Strings and comments are read as code; the rules only ask about top-level names.
std::unordered_map<std::string_view, uint8_t> scan_uses(std::string_view src) {
  std::unordered_map<std::string_view, uint8_t> uses;
  const size_t n = src.size();
  auto word_before = [&](size_t b) {
    size_t e = b;
    while (e > 0 && blank(src[e - 1])) --e;
    size_t s = e;
    while (s > 0 && ident_char(src[s - 1])) --s;
    return src.substr(s, e - s);
  };
  size_t i = 0;
  while (i < n) {
    if (!ident_char(src[i]) || (src[i] >= '0' && src[i] <= '9')) {
      ++i;
      continue;
    }
    size_t b = i;
    while (i < n && ident_char(src[i])) ++i;
    std::string_view name = src.substr(b, i - b);
    uint8_t bits = 0;
    if (b >= 3 && src.substr(b - 3, 3) == "...") {
      bits |= kSpread;
    } else if (b > 0 && src[b - 1] == '.') {
      continue;  // a member of something else
    } else if (b > 0 && src[b - 1] == '<') {
      bits |= kJsx;
    } else if (std::string_view w = word_before(b); w == "new" || w == "instanceof") {
      bits |= kNewed;
    } else {
      // `onClick={name}`: a handler given to an element.
      size_t p = b;
      while (p > 0 && blank(src[p - 1])) --p;
      if (p >= 2 && src[p - 1] == '{' && src[p - 2] == '=') {
        std::string_view attr = word_before(p - 2);
        if (attr.size() > 2 && attr.starts_with("on") && attr[2] >= 'A' && attr[2] <= 'Z') bits |= kHandler;
      }
    }
    size_t a = i;
    while (a < n && blank(src[a])) ++a;
    if (a < n && src[a] == '(') {
      bits |= kCalled;
    } else if (a + 1 < n && (src[a] == '.' || (src[a] == '?' && src[a + 1] == '.')) && src[a + 1] != '.') {
      size_t m = a + (src[a] == '?' ? 2 : 1);
      if (m < n && src[m] == '(') {
        bits |= kCalled;  // `name?.(…)`
      } else {
        size_t me = m;
        while (me < n && ident_char(src[me])) ++me;
        std::string_view member = src.substr(m, me - m);
        size_t q = me;
        while (q < n && blank(src[q])) ++q;
        const bool assigned = q < n && src[q] == '=' && (q + 1 >= n || (src[q + 1] != '=' && src[q + 1] != '>'));
        if (member == "call" || member == "apply" || member == "bind") bits |= kCalled;
        else if (!member.empty() && !assigned && !function_member(member)) bits |= kMember;
      }
    } else if (a + 1 < n && src[a] == '[' && src[a + 1] != ']') {
      bits |= kMember;
    }
    if (bits) uses[name] |= bits;
  }
  return uses;
}

}  // namespace

bool server_action_module(const Ctx& c) { return top_index(c).server_actions; }

ValueKind use_kind(const Ctx& c, std::string_view name, Acc& acc) {
  if (!acc.name_uses) acc.name_uses = scan_uses(c.src);
  auto it = acc.name_uses->find(name);
  if (name.empty() || it == acc.name_uses->end()) return ValueKind::unknown;
  const bool fn = it->second & (kCalled | kJsx | kNewed | kHandler);
  const bool val = it->second & (kMember | kSpread);
  if (fn == val) return ValueKind::unknown;
  return fn ? ValueKind::function : ValueKind::value;
}

ValueKind sibling_kind(const Ctx& c, TSNode call, Acc& acc) {
  const std::string_view key = callee_key(c, call);
  if (key.empty() || argument_dependent(callee_of(c, call).name)) return ValueKind::unknown;
  TopIndex& ix = top_index(c);
  auto group = ix.by_callee.find(key);
  if (group == ix.by_callee.end() || group->second.size() < 2) return ValueKind::unknown;
  if (auto m = ix.callee_groups.find(key); m != ix.callee_groups.end()) return m->second;
  std::optional<ValueKind> all;
  for (TSNode d : group->second) {
    ValueKind k = declared_type_kind(c, field(d, c.f.type));
    if (k == ValueKind::unknown) k = use_kind(c, text(c, field(d, c.f.name)), acc);
    if (k == ValueKind::unknown) continue;
    if (all && *all != k) {
      all = ValueKind::unknown;  // the siblings disagree: each keeps its own evidence
      break;
    }
    all = k;
  }
  const ValueKind out = all.value_or(ValueKind::unknown);
  ix.callee_groups.emplace(key, out);
  return out;
}

}  // namespace vesk::parsers::code::typescript
