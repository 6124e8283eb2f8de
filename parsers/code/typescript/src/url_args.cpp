// Resolution of the URL argument of an HTTP client call: literals and templates, wrapper
// calls, and one indirection through a lexically scoped const, a read-only field or
// getter, or a zero-argument method of the same class. Reads only the file's tree.
#include <unordered_set>
#include <vector>

#include "acc.hpp"
#include "ts_util.hpp"
#include "vesk/parsers/code/typescript/typescript.hpp"

namespace vesk::parsers::code::typescript {

namespace {

// Turns the expression given as a URL into text with a confidence and a source, from syntax alone.
// resolve_url_arg chooses by node kind: strings and templates are read directly, calls are tried
// as a wrapper, then as this.name(), then for a string inside them, while names and this.name are
// followed to their declaration. What a declaration yields is resolved again with further
// indirection switched off, then passes through tag_source, which decides whether it still looks
// like a path. Scope travels as Anc chains, so a jump to another place in the tree builds that
// place's chain first. Block indexes and string searches are cached in Ctx.
UrlArg tag_source(UrlArg r, ArgSource src);

// The text itself marks failure: tag_source compares it with kUnresolved, so a failed result must
// carry exactly that text.
UrlArg unresolved(ArgSource src = ArgSource::LITERAL) {
  UrlArg a;
  a.text = std::string(kUnresolved);
  a.confidence = Confidence::Weak;
  a.source = src;
  return a;
}

UrlArg string_value(const Ctx& c, TSNode s) {
  UrlArg a;
  a.text = unquote(text(c, s));
  a.confidence = Confidence::Strong;
  return a;
}

bool contains_slash(const std::string& s) { return s.find('/') != std::string::npos; }

UrlArg template_arg(const Ctx& c, TSNode t) {
  UrlArg a;
  std::string tmpl;
  bool sub = false;
  // Two strings grow side by side: for `/users/${id}` the text is "/users/" plus kPlaceholder,
  // while the template keeps "/users/${id}". The template is stored only when there was a
  // substitution, which also lowers the confidence to Medium.
  each_named(t, [&](TSNode ch) {
    Kind k = kind(ch);
    if (k == "string_fragment") {
      a.text += text(c, ch);
      tmpl += text(c, ch);
    } else if (k == "template_substitution") {
      a.text += kPlaceholder;
      tmpl += text(c, ch);
      sub = true;
    }
  });
  if (sub) a.templ = std::move(tmpl);
  a.confidence = sub ? Confidence::Medium : Confidence::Strong;
  return a;
}

struct UrlClassScope {
  TSNode body;
  bool is_static = false;
  const Anc* body_anc = nullptr;  // the class body with its ancestors
};

// The class body whose `this` a node with ancestors `up` sees, and whether that member is
// static.
std::optional<UrlClassScope> enclosing_class_body(const Anc* up) {
  // Walks outward from the nearest ancestor. Arrow functions match none of the tests and are
  // passed through, because they keep the `this` of the code around them.
  for (const Anc* a = up; a; a = a->up) {
    Kind k = kind(a->node);
    if (k == "program" || k == "class_body") return std::nullopt;
    if (k == "function_expression" || k == "function_declaration" ||
        k == "generator_function" || k == "generator_function_declaration")
      return std::nullopt;  // `this` is rebound there
    if (k == "method_definition" || k == "public_field_definition" ||
        k == "class_static_block") {
      if (!a->up || kind(a->up->node) != "class_body")
        return std::nullopt;  // a method of an object literal
      // Inside a static block `this` is the class itself, so it counts as static although it is
      // not a method or field.
      bool is_static = k == "class_static_block" || has_anon_child(a->node, "static");
      return UrlClassScope{a->up->node, is_static, a->up};
    }
  }
  return std::nullopt;
}

// `up`: the call's ancestors (the callee and the call itself never rebind `this`).
std::optional<UrlArg> wrapper_call_arg(const Ctx& c, TSNode call, const Anc* up) {
  // Accepts a call with exactly one string or template argument, comments aside. In a class
  // member, this.cfg.url("/users") gives text "/users", wrapper "url" and wrapper_of "cfg"; a
  // plain url("/users") leaves wrapper_of unset.
  TSNode args = field(call, c.f.arguments);
  if (!is(args, "arguments")) return std::nullopt;
  NonComment nc = non_comment_children(args);
  if (nc.count != 1) return std::nullopt;
  TSNode a = nc.first;
  if (!is(a, "string") && !is(a, "template_string")) return std::nullopt;
  TSNode fn = field(call, c.f.function);
  std::string name;
  if (is(fn, "identifier")) {
    name = std::string(text(c, fn));
  } else if (is(fn, "member_expression") && ok(field(fn, c.f.property))) {
    name = std::string(text(c, field(fn, c.f.property)));
  } else {
    return std::nullopt;
  }
  UrlArg r;
  if (is(a, "template_string")) {
    r = template_arg(c, a);
    // Returning an unresolved value rather than nullopt ends the search, so the caller does not go
    // on to its later attempts. The slash is looked for in the text with placeholders, not in the
    // source of the substitutions.
    if (!contains_slash(r.text)) return unresolved();
  } else {
    r = string_value(c, a);
  }
  r.confidence = Confidence::Weak;
  r.wrapper = std::move(name);
  r.source = ArgSource::WRAPPER;
  if (is(fn, "member_expression")) {
    TSNode inner = field(fn, c.f.object);
    if (is(inner, "member_expression") && is(field(inner, c.f.object), "this")) {
      TSNode ip = field(inner, c.f.property);
      if ((is(ip, "property_identifier") || is(ip, "private_property_identifier")) &&
          enclosing_class_body(up))
        r.wrapper_of = std::string(text(c, ip));
    }
  }
  return r;
}

std::optional<std::string> zero_arg_self_call(const Ctx& c, TSNode call) {
  TSNode fn = field(call, c.f.function);
  if (!is(fn, "member_expression") || !is(field(fn, c.f.object), "this")) return std::nullopt;
  TSNode prop = field(fn, c.f.property);
  if (!ok(prop)) return std::nullopt;
  TSNode args = field(call, c.f.arguments);
  // An argument list holding just comments still counts as empty.
  if (!is(args, "arguments") || non_comment_children(args).count != 0) return std::nullopt;
  return std::string(text(c, prop));
}

// The body and return statement are kept beside the expression so that resolve_return can rebuild
// the expression's ancestors.
struct ReturnExpr {
  TSNode body;
  TSNode ret;
  TSNode expr;
};

std::optional<ReturnExpr> single_return_expr(const Ctx& c, TSNode fn) {
  TSNode body = field(fn, c.f.body);
  if (!ok(body)) return std::nullopt;
  NonComment nc = non_comment_children(body);
  // The return must be the sole statement, since earlier statements could change what it yields. A
  // bare `return;` has no named child and fails the next test.
  if (nc.count != 1 || !is(nc.first, "return_statement")) return std::nullopt;
  TSNode e = first_named(nc.first, true);
  if (!ok(e)) return std::nullopt;
  return ReturnExpr{body, nc.first, e};
}

// The one return expression of a getter or method, resolved without further indirection.
UrlArg resolve_return(const Ctx& c, TSNode fn, const ReturnExpr& r, const Anc* fn_up,
                      ArgSource src) {
  // The chain is linked from the inside out and lives in this frame, which is enough because it is
  // read only during the call below. Even without indirection it matters: wrapper_call_arg uses it
  // to find the enclosing class for wrapper_of.
  Anc a_fn{fn, fn_up};
  Anc a_body{r.body, &a_fn};
  Anc a_ret{r.ret, &a_body};
  return tag_source(resolve_url_arg(c, r.expr, &a_ret, false), src);
}

// `up`: the ancestors of the call this.name().
std::optional<UrlArg> method_indirection(const Ctx& c, const Anc* up, std::string_view name) {
  auto scope = enclosing_class_body(up);
  if (!scope) return std::nullopt;
  TSNode body = scope->body;
  bool is_static = scope->is_static;
  std::optional<TSNode> method;
  each_named(body, [&](TSNode m) {
    // each_named cannot be stopped early, so the test on `method` makes the first match win and
    // ignores later ones.
    if (method || kind(m) != "method_definition") return;
    TSNode mn = field(m, c.f.name);
    if (!ok(mn) || text(c, mn) != name) return;
    // Accessors are skipped because this.name() on a getter calls the value it returns, not the
    // getter.
    if (has_anon_child(m, "get") || has_anon_child(m, "set")) return;
    if (has_anon_child(m, "static") != is_static) return;
    method = m;
  });
  if (!method) return std::nullopt;
  // A method that declares parameters is refused even though the call passes none, as its result
  // may depend on their defaults.
  if (non_comment_children(field(*method, c.f.parameters)).count != 0) return std::nullopt;
  auto r = single_return_expr(c, *method);
  if (!r) return std::nullopt;
  return resolve_return(c, *method, *r, scope->body_anc, ArgSource::METHOD);
}

std::optional<std::string> first_string_literal(const Ctx& c, TSNode n) {
  // The search visits nodes in preorder, so when it ends every visited node's answer is
  // known: the hit for the nodes on the path down to it, none for the others (their whole
  // subtrees were searched). A node answered by an earlier search is not entered again.
  struct Seen {
    TSNode node;
    int64_t parent;  // index in `seen`, -1 for the start
  };
  std::vector<Seen> seen;
  std::vector<Seen> stack{{n, -1}};
  std::optional<TSNode> hit;
  int64_t hit_at = -1;  // the deepest visited node on the path to the hit
  while (!stack.empty()) {
    Seen t = stack.back();
    stack.pop_back();
    // A cached "none" skips the whole subtree. A cached hit ends the search, and marking starts at
    // the parent because this node already has its entry.
    if (auto m = c.first_string.find(t.node.id); m != c.first_string.end()) {
      if (!m->second) continue;
      hit = m->second;
      hit_at = t.parent;
      break;
    }
    int64_t self = static_cast<int64_t>(seen.size());
    seen.push_back(t);
    if (kind(t.node) == "string") {
      hit = t.node;
      hit_at = self;
      break;
    }
    // The stack pops the last child first, so siblings are searched from right to left: build("a",
    // "b") finds "b".
    each_named(t.node, [&](TSNode ch) { stack.push_back({ch, self}); });
  }
  // Visited nodes are entered as holding no string, then the loop below overwrites those on the
  // path to the hit. Nodes still on the stack were not searched and get no entry.
  for (const Seen& s : seen) c.first_string.emplace(s.node.id, std::nullopt);
  for (int64_t i = hit_at; i >= 0; i = seen[static_cast<size_t>(i)].parent)
    c.first_string[seen[static_cast<size_t>(i)].node.id] = hit;
  if (!hit) return std::nullopt;
  return std::string(text(c, *hit));
}

UrlArg tag_source(UrlArg r, ArgSource src) {
  if (r.text == kUnresolved) return unresolved(src);
  // A method's wrapper call is kept even without a slash, as the wrapper name is useful by itself.
  // Otherwise a value needs one: a const holding "/users" is kept, one holding "users" becomes
  // unresolved.
  if (src == ArgSource::METHOD && r.wrapper) {
    r.source = src;
    return r;
  }
  if (contains_slash(r.text)) {
    r.source = src;
    return r;
  }
  return unresolved(src);
}

// ---- lexical scope tests ----

bool pattern_binds(const Ctx& c, TSNode p, std::string_view n) {
  // Looks at identifiers anywhere below the pattern: `{ a: b }` matches b but not the key a, and
  // `{ a = b }` matches both. Callers take a match as a reason to give up, so a wide answer costs
  // a resolution, not a wrong value.
  if (!ok(p)) return false;
  std::vector<TSNode> stack{p};
  while (!stack.empty()) {
    TSNode t = stack.back();
    stack.pop_back();
    Kind k = kind(t);
    if ((k == "identifier" || k == "shorthand_property_identifier_pattern") && text(c, t) == n)
      return true;
    each_named(t, [&](TSNode ch) { stack.push_back(ch); });
  }
  return false;
}

bool declaration_binds(const Ctx& c, TSNode d, std::string_view n) {
  if (is(d, "variable_declaration") || is(d, "lexical_declaration")) {
    bool hit = false;
    each_named(d, [&](TSNode v) {
      if (!hit && kind(v) == "variable_declarator" && pattern_binds(c, field(v, c.f.name), n))
        hit = true;
    });
    return hit;
  }
  return pattern_binds(c, d, n);
}

bool params_bind(const Ctx& c, TSNode fn, std::string_view n) {
  // An arrow function written `x => ...` has this single field instead of a parameter list.
  TSNode single = field(fn, c.f.parameter);
  if (ok(single)) return pattern_binds(c, single, n);
  bool hit = false;
  each_named(field(fn, c.f.parameters), [&](TSNode q) {
    if (hit) return;
    // Searching the pattern alone keeps a parameter's type and default value out of the test.
    TSNode target = field(q, c.f.pattern);
    if (!ok(target)) target = field(q, c.f.name);
    if (!ok(target)) target = q;
    hit = pattern_binds(c, target, n);
  });
  return hit;
}

// A `var` inside one of these does not belong to the function around it, so body_declares_var does
// not descend into them.
bool own_var_scope(Kind k) {
  return k == "class" || k == "arrow_function" || k == "class_declaration" ||
         k == "generator_function" || k == "function_expression" ||
         k == "function_declaration" || k == "abstract_class_declaration" ||
         k == "generator_function_declaration";
}

bool body_declares_var(const Ctx& c, TSNode fn, std::string_view n) {
  TSNode body = field(fn, c.f.body);
  if (!ok(body)) return false;
  // A `var` is visible in its whole function, even from a nested block or after the use, so the
  // entire body is searched and position is ignored. `let` and `const` are left to scan_block.
  std::vector<TSNode> stack{body};
  while (!stack.empty()) {
    TSNode t = stack.back();
    stack.pop_back();
    if (kind(t) == "variable_declaration" && declaration_binds(c, t, n)) return true;
    each_named(t, [&](TSNode ch) {
      if (!own_var_scope(kind(ch))) stack.push_back(ch);
    });
  }
  return false;
}

// NotDeclared lets the lookup move to the next outer scope and Binding gives a value to follow;
// the other two end the lookup, since the name belongs to this block but its value cannot be used.
enum class Scan { NotDeclared, Binding, Shadowed, DeclaredLater };

struct ScanResult {
  Scan verdict = Scan::NotDeclared;
  TSNode value{};
  TSNode declarator{};
  TSNode declaration{};
  TSNode statement{};  // differs from `declaration` for an export statement
};

// Declarations of one block by name, in statement order, built once per block: every URL
// lookup that reaches a block then costs a hash lookup instead of a scan of its statements.
BlockIndex build_block_index(const Ctx& c, TSNode block) {
  BlockIndex idx;
  auto statement = [&](TSNode s) {
    TSNode d = s;
    if (kind(s) == "export_statement") {
      d = field(s, c.f.declaration);
      // An export without a declaration, such as `export { a }`, declares no new name here.
      if (!ok(d)) return;
    }
    Kind k = kind(d);
    // The end of the whole statement is stored, so a use inside a declaration's own initializer
    // does not count as coming after it.
    uint32_t end = ts_node_end_byte(s);
    if (k == "class_declaration" || k == "abstract_class_declaration" ||
        k == "function_declaration" || k == "generator_function_declaration") {
      TSNode nm = field(d, c.f.name);
      // Functions and classes have no value to follow, but are recorded so that they hide an outer
      // const of the same name.
      if (ok(nm)) idx[std::string(text(c, nm))].push_back(BlockDecl{end, false, {}, {}, {}, {}});
    } else if (k == "lexical_declaration" || k == "variable_declaration") {
      TSNode kf = field(d, c.f.kind);
      bool constant = k == "lexical_declaration" && ok(kf) && text(c, kf) == "const";
      std::unordered_set<std::string_view> seen;  // the first declarator binding a name decides
      each_named(d, [&](TSNode v) {
        if (kind(v) != "variable_declarator") return;
        TSNode nm = field(v, c.f.name);
        if (!ok(nm)) return;
        TSNode val = field(v, c.f.value);
        // `const u = "/a"` can be followed; `let u = "/a"` and `const { u } = cfg` are entered as
        // shadowing names.
        bool binding = constant && is(nm, "identifier") && ok(val);
        std::vector<TSNode> stack{nm};
        while (!stack.empty()) {
          TSNode t = stack.back();
          stack.pop_back();
          Kind tk = kind(t);
          if (tk == "identifier" || tk == "shorthand_property_identifier_pattern") {
            std::string_view name = text(c, t);
            if (seen.insert(name).second)
              idx[std::string(name)].push_back(BlockDecl{end, binding, val, v, d, s});
          }
          each_named(t, [&](TSNode ch) { stack.push_back(ch); });
        }
      });
    }
  };
  if (kind(block) == "switch_body") {
    // Statements sit one level deeper here, inside the cases, and all cases of a switch share one
    // scope.
    each_named(block, [&](TSNode cs) { each_named(cs, statement); });
  } else {
    each_named(block, statement);
  }
  return idx;
}

ScanResult scan_block(const Ctx& c, TSNode block, std::string_view n, uint32_t use_start) {
  // The symbol is part of the key because two nodes can cover the same bytes, such as a program
  // made of a single block.
  BlockKey key{ts_node_start_byte(block), ts_node_end_byte(block), ts_node_symbol(block)};
  auto it = c.block_index.find(key);
  if (it == c.block_index.end()) it = c.block_index.emplace(key, build_block_index(c, block)).first;
  auto hit = it->second.find(std::string(n));
  if (hit == it->second.end()) return ScanResult{};
  // The nearest declaration ending before the use decides; one only later shadows too.
  const BlockDecl* cand = nullptr;
  // Entries are in statement order, so the last match is the nearest. With declarations ending at
  // bytes 20 and 60, a use at 40 takes the first, and a use at 10 finds none.
  for (const auto& d : hit->second)
    if (d.stmt_end <= use_start) cand = &d;
  if (!cand) return ScanResult{Scan::DeclaredLater, {}};
  if (!cand->binding) return ScanResult{Scan::Shadowed, {}};
  return ScanResult{Scan::Binding, cand->value, cand->declarator, cand->declaration,
                    cand->statement};
}

struct Binding {
  ScanResult scan;
  const Anc* block = nullptr;  // the block holding the declaration, with its ancestors
};

std::optional<Binding> resolve_const_binding(const Ctx& c, TSNode ident, const Anc* up) {
  std::string_view n = text(c, ident);
  // Empty text means the name could not be read from the source, so there is nothing to look up.
  if (n.empty()) return std::nullopt;
  uint32_t use_start = ts_node_start_byte(ident);
  // Scopes are tried from the inside out, and the first that knows the name decides. The use
  // position stays the same for outer blocks, so a const written after the function that uses it
  // is not followed.
  for (const Anc* anc = up; anc; anc = anc->up) {
    TSNode a = anc->node;
    Kind k = kind(a);
    if (k == "program" || k == "statement_block" || k == "switch_body") {
      ScanResult r = scan_block(c, a, n, use_start);
      if (r.verdict == Scan::Binding) return Binding{r, anc};
      if (r.verdict != Scan::NotDeclared) return std::nullopt;
      continue;
    }
    if (k == "catch_clause") {
      TSNode p = field(a, c.f.parameter);
      // Names bound by a catch, a loop head or a parameter get their value at run time, so a match
      // here stops the lookup instead of falling through to an outer const.
      if (ok(p) && pattern_binds(c, p, n)) return std::nullopt;
      continue;
    }
    if (k == "for_statement") {
      TSNode init = field(a, c.f.initializer);
      if (ok(init) && declaration_binds(c, init, n)) return std::nullopt;
      continue;
    }
    if (k == "for_in_statement") {
      TSNode left = field(a, c.f.left);
      if (ok(left) && pattern_binds(c, left, n)) return std::nullopt;
      continue;
    }
    bool fn_expr = k == "generator_function" || k == "function_expression";
    if (fn_expr) {
      TSNode nm = field(a, c.f.name);
      // The name of a function expression is visible only inside it, so it is tested here; the
      // name of a function declaration is found through the index of its block.
      if (ok(nm) && pattern_binds(c, nm, n)) return std::nullopt;
    }
    if (fn_expr || k == "arrow_function" || k == "method_definition" ||
        k == "function_declaration" || k == "generator_function_declaration") {
      // The function's own body block comes earlier in the chain, so a const declared there has
      // already won over a parameter of the same name.
      if (params_bind(c, a, n) || body_declares_var(c, a, n)) return std::nullopt;
    }
  }
  return std::nullopt;
}

UrlArg field_indirection(const Ctx& c, TSNode m, const Anc* up) {
  TSNode prop = field(m, c.f.property);
  if (!ok(prop)) return unresolved();
  std::string_view name = text(c, prop);
  auto scope = enclosing_class_body(up);
  if (!scope) return unresolved();
  TSNode body = scope->body;
  bool is_static = scope->is_static;
  // The first field of that name and static-ness decides; a getter only when no field does.
  std::optional<TSNode> fld, getter;
  each_named(body, [&](TSNode ch) {
    Kind k = kind(ch);
    if (k != "public_field_definition" && k != "method_definition") return;
    TSNode nm = field(ch, c.f.name);
    if (!ok(nm) || text(c, nm) != name) return;
    if (has_anon_child(ch, "static") != is_static) return;
    if (k == "public_field_definition") {
      if (!fld) fld = ch;
    } else if (!getter && has_anon_child(ch, "get")) {
      getter = ch;
    }
  });
  if (fld) {
    TSNode v = field(*fld, c.f.value);
    // Without `readonly` the field may be assigned elsewhere, so its initializer is not relied on.
    // The result is final: a getter of the same name is not tried.
    if (!has_anon_child(*fld, "readonly") || !ok(v)) return unresolved();
    Anc a_fld{*fld, scope->body_anc};
    return tag_source(resolve_url_arg(c, v, &a_fld, false), ArgSource::FIELD);
  }
  if (getter) {
    auto r = single_return_expr(c, *getter);
    if (!r) return unresolved();
    return resolve_return(c, *getter, *r, scope->body_anc, ArgSource::FIELD);
  }
  return unresolved();
}

}  // namespace

// `up` holds the ancestors of n, without n itself, and n must not be null because kind() does not
// test for it. The calls made after an indirection pass `allow` as false, so two consts that refer
// to each other cannot cause endless recursion.
UrlArg resolve_url_arg(const Ctx& c, TSNode n, const Anc* up, bool allow) {
  Kind k = kind(n);
  if (k == "string") return string_value(c, n);
  if (k == "template_string") return template_arg(c, n);
  if (k == "call_expression") {
    // The most specific reading comes first. If wrappers were tried after the string search,
    // url("/users") would still give its text but lose the wrapper name.
    if (auto w = wrapper_call_arg(c, n, up)) return std::move(*w);
    if (allow) {
      if (auto name = zero_arg_self_call(c, n)) {
        // A method that cannot be followed does not end the attempt; the string search below still
        // runs.
        if (auto r = method_indirection(c, up, *name)) return std::move(*r);
      }
    }
    // Takes a string from anywhere inside the call, for example "/a" in build("/a", id), hence the
    // Weak confidence. The literal comes back with its quotes, which unquote removes.
    if (auto lit = first_string_literal(c, n)) {
      UrlArg a;
      a.text = unquote(*lit);
      a.confidence = Confidence::Weak;
      return a;
    }
    return unresolved();
  }
  if (k == "identifier" && allow) {
    auto b = resolve_const_binding(c, n, up);
    if (!b) return unresolved();
    // The value's own ancestors: declarator, declaration, (export statement,) block.
    Anc a_stmt{b->scan.statement, b->block};
    // Without an export, statement and declaration are the same node, so the chain goes straight
    // to the block instead of listing that node twice.
    Anc a_decl{b->scan.declaration,
               ts_node_eq(b->scan.statement, b->scan.declaration) ? b->block : &a_stmt};
    Anc a_var{b->scan.declarator, &a_decl};
    return tag_source(resolve_url_arg(c, b->scan.value, &a_var, false), ArgSource::LOCAL);
  }
  // Members of anything but `this`, such as cfg.url, are not followed and end as unresolved.
  if (k == "member_expression" && allow && is(field(n, c.f.object), "this"))
    return field_indirection(c, n, up);
  return unresolved();
}

}  // namespace vesk::parsers::code::typescript
