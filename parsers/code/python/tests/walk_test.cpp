// The body walk: one cursor pass lists the calls, attributes and assignments of a body in
// the order of a walk that pushes each node's named children on a stack, passing over
// subtrees that hold none its readers look at, and says whether it passed over a nested
// definition.
#include <string>
#include <unordered_set>
#include <vector>

#include "steps.hpp"
#include "support.hpp"

extern "C" const TSLanguage* vesk_python_language(void);

namespace walk_test {

using namespace vesk::parsers::code::python;

// The kinds the walk and its readers tell apart, looked up by name here.
std::vector<Kind> kinds_by_symbol(const TSLanguage* lang) {
  const std::pair<const char*, Kind> rows[] = {
      {"class_definition", Kind::ClassDefinition}, {"function_definition", Kind::FunctionDefinition},
      {"string", Kind::String},                    {"call", Kind::Call},
      {"attribute", Kind::Attribute},              {"assignment", Kind::Assignment},
  };
  std::vector<Kind> out(ts_language_symbol_count(lang), Kind::Other);
  for (uint32_t s = 0; s < out.size(); ++s) {
    if (ts_language_symbol_type(lang, static_cast<TSSymbol>(s)) != TSSymbolTypeRegular) continue;
    std::string_view name = ts_language_symbol_name(lang, static_cast<TSSymbol>(s));
    for (const auto& [n, k] : rows)
      if (name == n) out[s] = k;
  }
  return out;
}

// The walk as a stack of named children: pop a node, skip a definition (unless told to enter
// them), visit, push its named children first to last.
std::vector<WalkNode> stack_walk(const ParseContext& ctx, TSNode start, bool& passed_over,
                                 bool enter_definitions = false) {
  std::vector<WalkNode> out;
  std::vector<TSNode> stack{start};
  passed_over = false;
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    Kind k = ctx.kind(n);
    if ((k == Kind::ClassDefinition || k == Kind::FunctionDefinition) && !enter_definitions) {
      passed_over = true;
      continue;
    }
    out.push_back({n, k});
    for (uint32_t i = 0; i < ts_node_named_child_count(n); ++i)
      stack.push_back(ts_node_named_child(n, i));
  }
  return out;
}

// "kind@start-end" of what the readers of `reads` look at: the calls, and for a method the
// attributes whose receiver is `self` and the assignments to them. A walk that passes over a
// subtree must still list each of these, in the same order.
std::string span_of(const WalkNode& w) {
  return std::to_string(static_cast<int>(w.kind)) + "@" + std::to_string(ts_node_start_byte(w.node)) +
         "-" + std::to_string(ts_node_end_byte(w.node));
}
bool through_self(std::string_view src, TSNode attribute) {
  TSNode obj = ts_node_child_by_field_name(attribute, "object", 6);
  if (ts_node_is_null(obj) || std::string_view(ts_node_type(obj)) != "identifier") return false;
  return src.substr(ts_node_start_byte(obj), ts_node_end_byte(obj) - ts_node_start_byte(obj)) == "self";
}
std::vector<std::string> read_nodes(std::string_view src, const std::vector<WalkNode>& order,
                                    WalkReads reads) {
  std::vector<std::string> out;
  for (const WalkNode& w : order) {
    bool read = w.kind == Kind::Call;
    if (reads == WalkReads::CallsAndSelf) {
      if (w.kind == Kind::Attribute) read = through_self(src, w.node);
      if (w.kind == Kind::Assignment) {
        TSNode left = ts_node_child_by_field_name(w.node, "left", 4);
        read = !ts_node_is_null(left) && std::string_view(ts_node_type(left)) == "attribute" &&
               through_self(src, left);
      }
    }
    if (read) out.push_back(span_of(w));
  }
  return out;
}

// What a method other than __init__ reads where the class already has the members in `known`:
// the calls, the attributes through self naming another member (no dunder), and the
// assignments to self whose value is a call.
using Members = std::unordered_set<std::string, TextHash, std::equal_to<>>;
std::vector<std::string> read_loud(std::string_view src, const std::vector<WalkNode>& order,
                                   const Members& known) {
  auto member_of = [&](TSNode attribute) {
    TSNode name = ts_node_child_by_field_name(attribute, "attribute", 9);
    return src.substr(ts_node_start_byte(name), ts_node_end_byte(name) - ts_node_start_byte(name));
  };
  std::vector<std::string> out;
  for (const WalkNode& w : order) {
    bool read = w.kind == Kind::Call;
    if (w.kind == Kind::Attribute && through_self(src, w.node)) {
      std::string_view m = member_of(w.node);
      read = !is_dunder(m) && !known.contains(m);
    }
    if (w.kind == Kind::Assignment) {
      TSNode left = ts_node_child_by_field_name(w.node, "left", 4);
      TSNode right = ts_node_child_by_field_name(w.node, "right", 5);
      read = !ts_node_is_null(left) && std::string_view(ts_node_type(left)) == "attribute" &&
             through_self(src, left) && !ts_node_is_null(right) &&
             std::string_view(ts_node_type(right)) == "call";
    }
    if (read) out.push_back(span_of(w));
  }
  return out;
}

TEST(PythonWalk, CursorWalkListsWhatTheStackWalkVisits) {
  struct Case {
    const char* name;
    const char* src;
  };
  const Case kCases[] = {
      {"calls and attributes", "def f(a):\n    x = a.b(c(d), e.f)\n    self.y = g()[h.i]\n    return k(x)\n"},
      {"nested definitions", "def f():\n    a()\n    def g():\n        b()\n    class C:\n        def m(self): c()\n    d()\n"},
      {"decorated nested definition", "def f():\n    @dec(x())\n    def g():\n        b()\n    return g\n"},
      {"format strings", "def f():\n    s = f\"{a.b(c)}-{d!r:>{e()}}\"\n    t = 'plain(x)' + rb'raw.y'\n    u = T'{z()}'\n"},
      {"concatenated and docstring", "def f():\n    \"\"\"Doc (x).\"\"\"\n    q = ('a' 'b' f'{c()}')\n"},
      {"lambdas and comprehensions", "def f():\n    g = lambda v: v.w(1)\n    return [h(i) for i in j.k if m(i)]\n"},
      {"syntax errors", "def f():\n    a(b.c(\n    d = e(f\n    def g(:\n        h()\n    i.j = (k\n"},
      {"error inside a string", "def f():\n    x = 'abc\n    y = \"def {g()}\n    z()\n"},
      {"empty body", "def f(): pass\n"},
      {"method reads", "def m(self, a):\n    self.a = b.c\n    x = y.z + w[1]\n    q = [self.u, v.w]\n    return self.q.r(s.t)[0]\n"},
      {"self only in a string or a comment", "def m(self):\n    x = y.z  # self.k\n    t = 'self.j' + u.v\n    other.self = 1\n"},
      {"definition in a block without calls", "def f():\n    if a.b:\n        class C:\n            x = 1\n    return d.e\n"},
      {"call shapes", "def m(self):\n    f(a, b)\n    (g())(x)\n    (a.b)(c)\n    h(x)(y)\n    k(*a, **b)(z for z in w)\n    t = (u, v)\n    p = (q)\n"},
      {"self shapes", "def m(self):\n    self.f(x)\n    self.a.b = c\n    self.selfx = 1\n    self[0].a = 2\n    x = self.b[self.c]\n    self.d, self.e = 1, 2\n    self . g = 3\n    self.h += 1\n    y = self\n"},
      {"known members", "def m(self):\n    x = self.a + self.u\n    y = self.b\n    z = self.__class__\n"
       "    s = 'self.zz' + t.self\n    self.k = self.c\n    w = [self.a, myself.q, self .d]\n"
       "    self.u = f(x)\n    v = self.a.b[self.k]\n    q = self.\xC3\xA9\n    r = [self.a\xC3\xA9]\n"},
      {"error without an open paren", "def m(self):\n    x = a.b +\n    self.c = d]\n    e = f.\n"},
  };
  const TSLanguage* lang = vesk_python_language();
  const std::vector<Kind> kinds = kinds_by_symbol(lang);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string_view src = c.src;
    auto tree = vesk::parsers::code::parse_with(lang, src);
    ASSERT_TRUE(tree.has_value());
    ParseContext ctx;
    ctx.source = src;
    ctx.kind_of_symbol = kinds;
    list_open_parens(ctx);
    list_self_words(ctx);
    TSNode root = ts_tree_root_node(tree->get());
    // The module, each function and each function's body as the start of a walk.
    std::vector<TSNode> starts{root};
    for (uint32_t i = 0; i < ts_node_named_child_count(root); ++i) {
      TSNode def = ts_node_named_child(root, i);
      starts.push_back(def);
      starts.push_back(ts_node_child_by_field_name(def, "body", 4));
    }
    for (TSNode start : starts) {
      if (ts_node_is_null(start)) continue;
      bool expected_passed_over = false;
      std::vector<WalkNode> expected = stack_walk(ctx, start, expected_passed_over);
      // A method other than __init__ passes over what the class already has.
      const Members known{"a", "u", "k", "zz"};
      const QuietSelves quiet = quiet_selves(ctx, start, &known);
      std::vector<WalkNode> quiet_order;
      body_walk_order(ctx, start, quiet_order, WalkReads::CallsAndSelf, &quiet);
      EXPECT_EQ(read_loud(src, quiet_order, known), read_loud(src, expected, known));
      for (WalkReads reads : {WalkReads::Calls, WalkReads::CallsAndSelf}) {
        std::vector<WalkNode> order;
        bool passed_over = body_walk_order(ctx, start, order, reads);
        EXPECT_EQ(read_nodes(src, order, reads), read_nodes(src, expected, reads));
        // A definition is passed over unseen only inside a subtree that holds no call: when
        // the walk saw none, its calls are all the calls below the start, definitions included.
        if (passed_over) {
          EXPECT_TRUE(expected_passed_over);
        } else {
          bool unused = false;
          EXPECT_EQ(read_nodes(src, order, WalkReads::Calls),
                    read_nodes(src, stack_walk(ctx, start, unused, true), WalkReads::Calls));
        }
      }
    }
  }
}

}  // namespace

namespace walk_test {

// Parses `src` into `tree` and readies `ctx` over it as a parse does: its root, or a null node.
TSNode parse_into(ParseContext& ctx, vesk::parsers::code::TreePtr& tree, std::string_view src) {
  auto parsed = vesk::parsers::code::parse_with(vesk_python_language(), src);
  if (!parsed) return TSNode{};
  tree = std::move(*parsed);
  ctx.source = src;
  use_grammar_tables(ctx);
  list_open_parens(ctx);
  return ts_tree_root_node(tree.get());
}

// The calls under `root`, in source order.
void calls_under(const ParseContext& ctx, TSNode n, std::vector<TSNode>& out) {
  if (ctx.kind(n) == Kind::Call) out.push_back(n);
  for (uint32_t i = 0; i < ts_node_named_child_count(n); ++i)
    calls_under(ctx, ts_node_named_child(n, i), out);
}

std::string callee_text(const Callee& c) {
  return std::to_string(static_cast<int>(c.kind)) + "|" + std::string(c.name) + "|" +
         std::to_string(static_cast<int>(c.obj_kind)) + "|" + (c.has_obj ? "o" : "-") +
         (c.has_attr ? "a" : "-") + "|" + std::string(c.obj_text) + "|" + std::string(c.attr_text);
}

TEST(PythonWalk, CalleeFromBytesAgreesWithItsFields) {
  struct Case {
    const char* src;
    size_t plain;  // calls read from their bytes
  };
  const Case kCases[] = {
      {"f(x)\n", 1},
      {"a.b(x)\nself.m()\nsuper().m()\n", 3},
      // Only the inner calls: g(x), f(x), f().
      {"f(g(x))\nf(x)(y)\nf().g(x)\nf('(')\n", 3},
      {"print(x)\nexec(y)\nmatch(z)\ntype(w)\n_(v)\n", 5},
      {"a.b.c(x)\n(a)(b)\na[0](x)\n", 0},
      {"a .b(x)\na. b(x)\nf (x)\na.b (x)\n", 0},
      {"None.x()\nTrue.y()\nx.None()\n", 0},
      {"f\xC3\xA9(x)\nx.\xC3\xA9t\xC3\xA9()\n", 0},
      {"await f(x)\nnot g(y)\nlambda: h(z)\n", 3},
      {"f'{a.b(c)}'\n@d.e(f)\ndef g(): pass\n", 2},
      {"f(x for x in y)\na.b(*c, **d)\n", 2},
      {"a.b(\nc(d\n", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.src);
    std::string_view src = c.src;
    ParseContext ctx;
    vesk::parsers::code::TreePtr tree;
    TSNode root = parse_into(ctx, tree, src);
    ASSERT_FALSE(ts_node_is_null(root));
    std::vector<TSNode> calls;
    calls_under(ctx, root, calls);
    size_t plain = 0;
    for (TSNode call : calls) {
      std::optional<Callee> fast = plain_callee(ctx, call);
      if (!fast) continue;
      ++plain;
      EXPECT_EQ(callee_text(*fast), callee_text(callee_of(ctx, call)));
    }
    EXPECT_EQ(plain, c.plain);
  }
}

}  // namespace

namespace walk_test {

TEST(PythonWalk, SignatureGateOnlyPassesOverSignaturesWithoutTypes) {
  struct Case {
    const char* src;
    bool may_hold;
  };
  const Case kCases[] = {
      {"def f(a, b=1, *c, **d): pass\n", false},
      {"def f(a: int): pass\n", true},
      {"def f(a=1) -> Foo: pass\n", true},
      {"async def f(*, a: 'X' = None): pass\n", true},
      {"def f(a=lambda: 1): pass\n", true},
      {"def f(a={1: 2}):\n    pass\n", true},
      // A ':' in a comment before the body is taken as a type: looked into, finding none.
      {"def f(a):  # note: here\n    pass\n", true},
      {"def f(a):\n    x: int = 1\n", false},
      {"def f(a, *args: int, **kw: str): pass\n", true},
      {"def f(a: int\n    pass\n", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.src);
    ParseContext ctx;
    vesk::parsers::code::TreePtr tree;
    TSNode root = parse_into(ctx, tree, c.src);
    ASSERT_FALSE(ts_node_is_null(root));
    TSNode def = ts_node_named_child(root, 0);
    if (ctx.kind(def) != Kind::FunctionDefinition) def = ts_node_named_child(def, 0);
    const bool may_hold = signature_may_hold_types(ctx, def, ctx.field(def, ctx.f.body));
    EXPECT_EQ(may_hold, c.may_hold);
    signature_type_refs(ctx, def, 1);
    return_type_refs(ctx, def, 1);
    if (!may_hold) {
      EXPECT_TRUE(ctx.unresolved.empty());
    }
  }
}

}  // namespace
