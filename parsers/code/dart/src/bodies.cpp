// The Dart body walk (call sites from identifier-and-selector chains) and the field types of
// class-like bodies.
#include <array>

#include "dart.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::dart {

namespace {

// Receiver texts are kept up to this many bytes: each call of a chain of n calls holds the
// text of the calls before it, so whole texts would cost n * n bytes.
constexpr size_t kMaxReceiverText = 1024;

// A call as its syntax alone shows it; record_candidates settles afterwards whether a bare name is
// a local, a member or neither.
struct Candidate {
  graph::CallQualifier q;
  uint32_t line = 0;
};

bool contains(const NameSet* set, std::string_view name) {
  return set != nullptr && set->find(name) != set->end();
}

// The candidate calls of one chain (head, then the selectors from..to), in order.
void chain_candidates(TSNode head, const std::vector<TSNode>& kids, size_t from, size_t to,
                      std::string_view src, std::vector<Candidate>& out) {
  // Examples: `load()` gives QBare, `this.load()` QSelfMethod, `api.get()` QAttribute with base
  // `api`, and `api.users.get()` QComplexReceiver with receiver `api.users`.
  bool this_head = kind(head) == "this";
  std::string_view receiver = this_head ? std::string_view("this") : text(head, src);
  std::optional<std::string_view> pending;
  // Place of the pending name among the selectors. 0 means it directly follows the head, so the
  // head alone is the receiver.
  size_t name_pos = 0;
  // True until a name, a call or an unclassified selector is seen. It stops the second call of
  // `f()()` from being recorded as another bare `f`.
  bool first = true;
  for (size_t i = from; i < to; ++i) {
    TSNode sel = kids[i];
    SelectorShape shape = classify_selector(sel, src);
    switch (shape.kind) {
      case SelectorKind::Name:
        pending = shape.name;
        name_pos = i - from;
        first = false;
        break;
      case SelectorKind::Arguments: {
        // A named call takes the row of its own name, so the calls of a chain written over several
        // lines get different lines.
        uint32_t line = pending ? row(kids[from + name_pos]) : row(head);
        if (!pending) {
          if (first && !this_head) out.push_back({graph::QBare{std::string(receiver)}, line});
        } else if (name_pos > 0) {
          // Rebuilds the receiver from the head and the selectors before the name: in `a.b().c()`
          // the name `.c` is at place 2, giving `a.b()`. The loop stops once the limit is reached,
          // and the cut falls on a character boundary so the text stays valid UTF-8.
          std::string r(receiver);
          for (size_t j = from; j < from + name_pos && r.size() < kMaxReceiverText; ++j)
            r += text(kids[j], src);
          if (r.size() > kMaxReceiverText) r.resize(utf8_prefix(r, kMaxReceiverText).size());
          out.push_back({graph::QComplexReceiver{std::move(r), std::string(*pending)}, line});
        } else if (this_head) {
          out.push_back({graph::QSelfMethod{std::string(*pending)}, line});
        } else {
          out.push_back({graph::QAttribute{std::string(receiver), std::string(*pending)}, line});
        }
        pending.reset();
        name_pos = 0;
        first = false;
        break;
      }
      // Leaves the pending name in place, so `dio.get<User>(x)` still counts as a call of `get`.
      case SelectorKind::TypeArguments:
        break;
      case SelectorKind::Other:
        pending.reset();
        first = false;
        break;
    }
  }
}

void record_candidates(std::vector<Candidate>& cands, NodeId caller, const BodyScope& scope,
                       FileCtx& f) {
  DartFileState& st = f.st;
  for (Candidate& c : cands) {
    if (auto* b = std::get_if<graph::QBare>(&c.q)) {
      // Locals are tested before members because they hide them. Calling a local, such as a
      // parameter holding a closure, is counted but gives no call site.
      if (scope.locals.contains(b->name)) {
        ++st.call_counts.local_skip;
        continue;
      }
      if (contains(scope.member_names, b->name)) {
        ++st.call_counts.self;
        c.q = graph::QSelfMethod{std::move(b->name)};
      } else {
        ++st.call_counts.bare;
      }
    } else if (auto* a = std::get_if<graph::QAttribute>(&c.q)) {
      // The base names a top-level type of this file and nothing hides it, as in `Config.load()`.
      // The name is recorded as its own type for this caller.
      if (!st.type_names.empty() && st.type_names.contains(a->base) &&
          !scope.locals.contains(a->base) && !contains(scope.member_names, a->base)) {
        graph::add_local_type(st.out.nav, caller, a->base, a->base);
        ++st.type_receivers;
      }
    }
    // Moves the qualifier out, so a candidate must not be recorded twice.
    st.out.calls.push_back(graph::CallSite{caller, std::move(c.q), c.line});
  }
}

bool is_core_type(std::string_view t) {
  // The array size must match the list: a larger size would add empty entries, and an empty name
  // would then count as a core type.
  static constexpr std::array<std::string_view, 17> kCore = {
      "int",  "num",   "double", "bool",   "String",   "Object", "dynamic",  "List",    "Map",
      "Set",  "Null",  "Never",  "Future", "FutureOr", "Stream", "Iterable", "Function"};
  for (std::string_view c : kCore)
    if (c == t) return true;
  return false;
}

std::optional<std::string_view> last_capital_type_identifier(TSNode node, std::string_view src) {
  std::optional<std::string_view> out;
  for_each_child(node, [&](TSNode c, TSFieldId) {
    if (!ts_node_is_named(c) || kind(c) != "type_identifier") return;
    std::string_view t = text(c, src);
    if (starts_with_capital(t)) out = t;
  });
  return out;
}

// The type a declarator's initialiser constructs, when it is a constructor call.
std::optional<std::string_view> inferred_type(TSNode decl, std::string_view src) {
  // The first child is the declared name, the second the start of the value, and the rest are the
  // pieces of the value that the grammar flattened.
  std::vector<TSNode> kids = named_children(decl);
  if (kids.size() < 2) return std::nullopt;
  TSNode v = kids[1];
  std::string_view vk = kind(v);
  if (vk == "new_expression" || vk == "const_object_expression")
    return last_capital_type_identifier(v, src);
  if (vk != "identifier") return std::nullopt;
  std::string_view base = text(v, src);
  size_t i = 2;
  size_t names = 0;
  std::string_view member;
  bool called = false, after_call = false;
  for (; i < kids.size() && kind(kids[i]) == "selector"; ++i) {
    // Any selector after the call means the value is no longer the constructed object, as in
    // `Foo().bar`.
    if (after_call) return std::nullopt;
    SelectorShape s = classify_selector(kids[i], src);
    switch (s.kind) {
      case SelectorKind::Name:
        ++names;
        member = s.name;
        called = false;
        break;
      case SelectorKind::TypeArguments:
        called = false;
        break;
      case SelectorKind::Arguments:
        called = true;
        after_call = true;
        break;
      case SelectorKind::Other:
        return std::nullopt;
    }
  }
  // Cascades may follow the call, because a cascade evaluates to the object it is applied to.
  for (; i < kids.size(); ++i)
    if (kind(kids[i]) != "cascade_section") return std::nullopt;
  // Without a final call nothing is constructed, and more than one name is not resolved. `Dio()`
  // and `Dio.custom()` give `Dio`, `p.Dio()` gives `Dio` through the member, and `p.make()` gives
  // none.
  if (!called || names > 1) return std::nullopt;
  if (starts_with_capital(base)) return base;
  if (names == 1 && starts_with_capital(member)) return member;
  return std::nullopt;
}

}  // namespace

// Leading underscores are skipped, so the private `_Repo` counts and `_repo` does not. Only ASCII
// capitals qualify; an empty or all-underscore name gives false.
bool starts_with_capital(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == '_') ++i;
  return i < s.size() && s[i] >= 'A' && s[i] <= 'Z';
}

namespace {

// The walk; with `locals` set, the local-name rules run at each node it visits (and over the
// closures it does not enter), and the chains' candidates wait until the walk is over, when
// every local name is known.
void walk_nodes(TSNode node, NodeId caller, const BodyScope& scope, NameSet* locals,
                FileCtx& f) {
  // A member without a body passes a null node and records nothing.
  if (!present(node)) return;
  struct Item {
    TSNode n;
    bool in_params;  // below a parameter list: no local-name rules
  };
  ReusableCursor cur;
  std::vector<Item> stack{{node, false}};
  std::vector<TSNode> kids;
  std::vector<Candidate> cands;
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    TSNode n = it.n;
    bool in_params = it.in_params;
    // Once set, the flag passes to everything below. The subtree is still walked for calls, but
    // declares no further locals.
    if (locals && !in_params) in_params = !add_declared_locals(n, f.src, *locals);
    http_client_call(n, caller, f);
    children_into(cur, n, kids);
    for (size_t i = 0; i < kids.size();) {
      std::string_view k = kind(kids[i]);
      if (k != "identifier" && k != "this") {
        ++i;
        continue;
      }
      size_t end = i + 1;
      while (end < kids.size() && kind(kids[end]) == "selector") ++end;
      // With final locals each chain is recorded at once; otherwise candidates pile up, since a
      // chain may be met before the node that declares its name.
      if (!locals) cands.clear();
      chain_candidates(kids[i], kids, i + 1, end, f.src, cands);
      if (!locals) record_candidates(cands, caller, scope, f);
      // Jumps past the whole chain, so its selectors are not looked at again as heads. Calls
      // inside their arguments are found when the selectors are visited themselves.
      i = end;
    }
    for (TSNode c : kids) {
      if (!ts_node_is_named(c)) continue;
      // Closures below the start node are not entered, so their calls are not recorded for this
      // caller, but their local names still count.
      if (kind(c) == "function_expression") {
        if (locals && !in_params) add_body_locals(c, f.src, *locals);
        continue;
      }
      // Pushed in source order and popped from the back, so later siblings are visited first.
      // Changing this reorders the recorded calls.
      stack.push_back({c, in_params});
    }
  }
  if (locals) record_candidates(cands, caller, scope, f);
}

}  // namespace

void walk_body(TSNode node, NodeId caller, const BodyScope& scope, FileCtx& f) {
  walk_nodes(node, caller, scope, nullptr, f);
}

void walk_member_body(TSNode sig, TSNode body, NodeId caller, const NameSet* member_names,
                      FileCtx& f) {
  BodyScope scope{member_names, signature_locals(sig, f.src)};
  // The same set is filled through the pointer and read through `scope`, so names found during the
  // walk are in force when the candidates are recorded.
  walk_nodes(body, caller, scope, &scope.locals, f);
}

void record_field_types(const BodyView& v, NodeId owner, FileCtx& f) {
  for (const ClassMember& m : v.members) {
    if (!present(m.sig) || kind(m.sig) != "declaration") continue;
    enum class Verdict : uint8_t { Infer, Written, Skip };
    std::optional<std::string_view> candidate;
    bool skip = false;
    // Reads the written type, which stands before the declarator list. The last type identifier
    // wins, so a prefixed `models.User` gives `User`. A function, record or void type rules the
    // whole declaration out.
    for_each_child(m.sig, [&](TSNode c, TSFieldId) {
      std::string_view k = kind(c);
      if (k == "type_identifier") {
        candidate = text(c, f.src);
      } else if (k == "function_type" || k == "record_type" || k == "void_type") {
        skip = true;
        return false;
      } else if (k == "initialized_identifier_list" || k == "static_final_declaration_list") {
        return false;
      }
      return true;
    });
    // From here to the end of the loop body `v` is the verdict and hides the BodyView parameter.
    Verdict v = Verdict::Infer;
    if (skip) {
      v = Verdict::Skip;
    } else if (candidate) {
      // A written core type skips the field instead of falling back to its initialiser.
      v = is_core_type(*candidate) ? Verdict::Skip : Verdict::Written;
    }
    if (v == Verdict::Skip) continue;
    for_each_child(m.sig, [&](TSNode list, TSFieldId) {
      std::string_view lk = kind(list);
      std::string_view dk;
      if (lk == "static_final_declaration_list") {
        dk = "static_final_declaration";
      } else if (lk == "initialized_identifier_list") {
        dk = "initialized_identifier";
      } else {
        return;
      }
      for_each_child(list, [&](TSNode d, TSFieldId) {
        if (!ts_node_is_named(d) || kind(d) != dk) return;
        if (ts_node_named_child_count(d) == 0) return;
        TSNode first = ts_node_named_child(d, 0);
        if (kind(first) != "identifier") return;
        std::string_view name = text(first, f.src);
        // A written type goes to every declarator in the list. Without one each is inferred alone:
        // `final a = Dio(), b = 3` records only `a`.
        if (v == Verdict::Written) {
          graph::add_member_type(f.st.out.nav, owner, name, *candidate);
        } else if (auto t = inferred_type(d, f.src); t && !is_core_type(*t)) {
          graph::add_member_type(f.st.out.nav, owner, name, *t);
        }
      });
    });
  }
}

}  // namespace vesk::parsers::code::dart
