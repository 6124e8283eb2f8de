// The body walk: call sites, HTTP and TypeORM calls, member accesses, method references
// and URL-prefix references of one function body, method body, field initialiser or
// top-level expression. An explicit stack (not recursion) keeps deep code off the thread
// stack; every entry carries its parent so no parent lookup walks the tree again.
#include <deque>

#include "acc.hpp"
#include "ts_util.hpp"
#include "vesk/parsers/code/typescript/typescript.hpp"

namespace vesk::parsers::code::typescript {

namespace {

struct Entry {
  TSNode node;
  const Anc* up;  // the node's ancestors, nearest first
};

// Nested declarations are walked, when at all, as bodies of their own.
bool stops_walk(Kind k) {
  return k == "class_declaration" || k == "abstract_class_declaration" ||
         k == "class_expression" || k == "class" || k == "method_definition" ||
         k == "function_declaration";
}

constexpr std::string_view kPrefixWords[] = {"apipath",    "apiroot",    "basepath",
                                             "apiprefix",  "urlprefix",  "pathprefix",
                                             "apibasepath", "routeprefix"};

void url_prefix_step(const Ctx& c, TSNode n, NodeId from, Acc& acc) {
  Kind k = kind(n);
  std::string_view cand;
  if (k == "member_expression") {
    TSNode prop = field(n, c.f.property);
    if (!is(prop, "property_identifier") && !is(prop, "private_property_identifier")) return;
    cand = text(c, prop);
  } else if (k == "pair_pattern") {
    TSNode key = field(n, c.f.key);
    if (!is(key, "property_identifier")) return;
    cand = text(c, key);
  } else if (k == "shorthand_property_identifier_pattern") {
    cand = text(c, n);
  } else {
    return;
  }
  std::string_view bare = cand;
  if (!bare.empty() && bare.front() == '#') bare.remove_prefix(1);
  std::string folded = fold_key_name(bare);
  for (auto w : kPrefixWords) {
    if (folded == w) {
      acc.url_prefix_refs.push_back(UrlPrefixRef{std::string(cand), from, ts_node_start_byte(n)});
      return;
    }
  }
}

std::optional<graph::CallQualifier> qualifier_of(const Ctx& c, TSNode fn) {
  if (is(fn, "identifier")) return graph::QBare{std::string(text(c, fn))};
  if (!is(fn, "member_expression")) return std::nullopt;
  TSNode obj = field(fn, c.f.object);
  TSNode prop = field(fn, c.f.property);
  if (!ok(obj) || !ok(prop)) return std::nullopt;
  std::string name(text(c, prop));
  Kind ok_kind = kind(obj);
  if (ok_kind == "this") return graph::QSelfMethod{std::move(name)};
  if (ok_kind == "super") return graph::QSuperMethod{std::move(name)};
  if (ok_kind == "identifier") return graph::QAttribute{std::string(text(c, obj)), std::move(name)};
  return graph::QComplexReceiver{std::string(text(c, obj)), std::move(name)};
}

bool is_assign_target(const Ctx& c, TSNode parent, TSNode m) {
  return (is(parent, "assignment_expression") || is(parent, "augmented_assignment_expression")) &&
         same(field(parent, c.f.left), m);
}

void member_steps(const Ctx& c, TSNode m, TSNode parent, NodeId from,
                  std::optional<NodeId> cls, Acc& acc) {
  TSNode obj = field(m, c.f.object);
  TSNode prop = field(m, c.f.property);
  bool is_callee = is(parent, "call_expression") && same(field(parent, c.f.function), m);

  // 1. Member access on a plain identifier.
  if (!is_callee && is(obj, "identifier") && is(prop, "property_identifier")) {
    std::string o(text(c, obj)), p(text(c, prop));
    auto key = std::make_tuple(o, from, p);
    if (!acc.member_access_keys.contains(key)) {
      acc.member_access_keys.insert(std::move(key));
      acc.member_accesses.push_back(MemberAccess{std::move(o), std::move(p), from, row(m)});
    }
  }

  // 2. A method of the enclosing class used as a value.
  if (cls && is(obj, "this") &&
      (is(prop, "property_identifier") || is(prop, "private_property_identifier"))) {
    bool reference = true;
    if (is_callee) {
      reference = false;
    } else if (is(parent, "member_expression") && same(field(parent, c.f.object), m)) {
      TSNode pp = field(parent, c.f.property);
      std::string_view pt = ok(pp) ? text(c, pp) : std::string_view{};
      reference = ok(pp) && (pt == "bind" || pt == "call" || pt == "apply");
    } else if (is_assign_target(c, parent, m)) {
      reference = false;
    }
    if (reference) {
      std::string name(text(c, prop));
      uint32_t line = row(m);
      auto key = std::make_pair(from, name);
      if (auto it = acc.method_ref_index.find(key); it != acc.method_ref_index.end()) {
        auto& ref = acc.method_refs[it->second];
        if (line < ref.line) ref.line = line;
      } else {
        acc.method_ref_index.emplace(std::move(key), acc.method_refs.size());
        acc.method_refs.push_back(MethodRef{std::move(name), from, *cls, line});
      }
    }
  }

  // 3. URL prefix reference, except as an assignment target.
  if (!is_assign_target(c, parent, m)) url_prefix_step(c, m, from, acc);
}

}  // namespace

void members_and_calls(const Ctx& c, TSNode body, const Anc* outer, NodeId from,
                       std::optional<NodeId> cls, Acc& acc) {
  if (!ok(body)) return;
  std::vector<Entry> stack;
  stack.reserve(64);
  // Ancestor links of visited nodes; a deque keeps their addresses stable as it grows.
  std::deque<Anc> arena;
  stack.push_back(Entry{body, outer});
  TSTreeCursor cur = ts_tree_cursor_new(body);
  while (!stack.empty()) {
    Entry e = stack.back();
    stack.pop_back();
    TSNode n = e.node;
    Kind k = kind(n);
    if (stops_walk(k)) continue;
    const Anc& self = arena.emplace_back(Anc{n, e.up});
    if (k == "call_expression") {
      if (auto q = qualifier_of(c, field(n, c.f.function)))
        acc.calls.emplace_back(cls, graph::CallSite{from, std::move(*q), row(n)});
      http_client_step(c, self, from, cls, acc);
      if (acc.typeorm.imports_any_typeorm) typeorm_step(c, n, from, acc);
    } else if (k == "member_expression") {
      member_steps(c, n, e.up ? e.up->node : TSNode{}, from, cls, acc);
    } else if (k == "pair_pattern" || k == "shorthand_property_identifier_pattern") {
      url_prefix_step(c, n, from, acc);
    }
    // One cursor per walk, reset per node: a fresh cursor would allocate for every node.
    ts_tree_cursor_reset(&cur, n);
    if (ts_tree_cursor_goto_first_child(&cur)) {
      do {
        TSNode ch = ts_tree_cursor_current_node(&cur);
        if (ts_node_is_named(ch)) stack.push_back(Entry{ch, &self});
      } while (ts_tree_cursor_goto_next_sibling(&cur));
    }
  }
  ts_tree_cursor_delete(&cur);
}

}  // namespace vesk::parsers::code::typescript
