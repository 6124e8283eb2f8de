// The member pass of Dart class-like bodies (METHOD nodes for functions, accessors,
// constructors and operators, with their bodies walked) and the local names of a member.
#include <fmt/format.h>

#include "dart.hpp"
#include "vesk/parsers/code/nodes.hpp"

namespace vesk::parsers::code::dart {

namespace {

// Turns the members of a class-like body into METHOD nodes with DEFINES edges from their type, and
// walks initializers and bodies under the id of the member they belong to. Each signature is first
// classified and named, because the name forms the qualified name from which the id is computed. A
// separate group of functions collects the names local to a member, from its parameters and from
// declarations in its body, into one flat set.
enum class MemberClass : uint8_t { Function, Accessor, Constructor, Operator };

struct NamedSignature {
  MemberClass cls = MemberClass::Function;
  std::string name;
};

std::optional<MemberClass> member_class_of(std::string_view k) {
  if (k == "function_signature") return MemberClass::Function;
  if (k == "getter_signature" || k == "setter_signature") return MemberClass::Accessor;
  if (k == "constructor_signature" || k == "factory_constructor_signature" ||
      k == "constant_constructor_signature" || k == "redirecting_factory_constructor_signature")
    return MemberClass::Constructor;
  if (k == "operator_signature") return MemberClass::Operator;
  return std::nullopt;
}

// A named constructor yields its last part and an unnamed one its class name: Foo.fromJson gives
// fromJson, Foo gives Foo. The node comparison tells a single part from two.
std::optional<std::string> constructor_name(TSNode sig, std::string_view src) {
  std::vector<TSNode> parts = constructor_name_nodes(sig);
  if (parts.empty() || kind(parts.front()) != "identifier") return std::nullopt;
  TSNode first = parts.front(), last = parts.back();
  if (!ts_node_eq(first, last) && kind(last) == "identifier") return std::string(text(last, src));
  return std::string(text(first, src));
}

// The first signature of the table among the signature node's named children, and the
// member's name; none when there is no such child or no name.
std::optional<NamedSignature> named_signature(TSNode sig_node, std::string_view src) {
  std::optional<NamedSignature> out;
  for_each_child(sig_node, [&](TSNode c, TSFieldId) {
    if (!ts_node_is_named(c)) return true;
    std::optional<MemberClass> cls = member_class_of(kind(c));
    if (!cls) return true;
    std::optional<std::string> name;
    switch (*cls) {
      case MemberClass::Function:
      case MemberClass::Accessor:
        if (TSNode n = field(c, "name"); present(n)) {
          name = std::string(text(n, src));
        } else {
          name = first_identifier_child(c, src);
        }
        break;
      case MemberClass::Constructor:
        name = constructor_name(c, src);
        break;
      case MemberClass::Operator: {
        std::string op = operator_text(c, src);
        // The prefix keeps operators apart from ordinary methods, so == becomes operator==. Empty
        // operator text leaves the member unnamed.
        if (!op.empty()) name = "operator" + op;
        break;
      }
    }
    if (name) out = NamedSignature{*cls, std::move(*name)};
    // Stops at the first recognised signature even when no name was found, so the result is then
    // empty and later children are not tried.
    return false;
  });
  return out;
}

// Links a body to the signature that precedes it. It exists only for a named signature, so the
// body of an unnamed member is not walked.
struct CurrentMember {
  TSNode sig{};
  NodeId id = 0;
  MemberClass cls = MemberClass::Function;
};

void walk_with_locals(TSNode sig, TSNode body, NodeId id, const EnclosingType& type,
                      FileCtx& f) {
  walk_member_body(sig, body, id, type.member_names, f);
}

bool is_pattern_kind(std::string_view k) {
  return k == "map_pattern" || k == "list_pattern" || k == "record_pattern" ||
         k == "object_pattern";
}

// Walks the pattern with an explicit stack instead of recursion; kids is refilled for every node,
// so nothing may hold on to its contents.
void pattern_identifiers(TSNode pattern, std::string_view src, NameSet& out) {
  ReusableCursor cur;
  std::vector<TSNode> stack{pattern}, kids;
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    std::string_view k = kind(n);
    // Identifiers under these nodes name types or fields, not variables: in Point(x: var a) the
    // label x is skipped and a is collected.
    if (k == "type_arguments" || k == "label") continue;
    if (k == "identifier") {
      if (std::string_view t = text(n, src); t != "_") out.emplace(t);
      continue;
    }
    children_into(cur, n, kids);
    // Pushing in reverse makes the nodes come off the stack in source order.
    for (size_t i = kids.size(); i > 0; --i)
      if (ts_node_is_named(kids[i - 1])) stack.push_back(kids[i - 1]);
  }
}

void add_signature_parameters(TSNode n, std::string_view src, NameSet& out) {
  std::string_view k = kind(n);
  if (k != "setter_signature" && k != "function_signature" && k != "operator_signature" &&
      k != "constructor_signature" && k != "factory_constructor_signature" &&
      k != "constant_constructor_signature")
    return;
  for (TSNode list : parameter_lists(n)) parameter_names(list, src, out);
}

}  // namespace

// Adds the name of every formal parameter in the list. Optional groups are nested lists and are
// queued, so (int a, {int b}) yields both a and b.
void parameter_names(TSNode list, std::string_view src, NameSet& out) {
  std::vector<TSNode> lists{list};
  while (!lists.empty()) {
    // The node is copied out before the pop, so pushing nested lists during the iteration cannot
    // invalidate it.
    TSNode l = lists.back();
    lists.pop_back();
    for_each_child(l, [&](TSNode c, TSFieldId) {
      if (!ts_node_is_named(c)) return;
      std::string_view k = kind(c);
      if (k == "optional_formal_parameters") {
        lists.push_back(c);
      } else if (k == "formal_parameter") {
        if (TSNode n = field(c, "name"); present(n)) {
          out.emplace(text(n, src));
        } else if (auto id = child_of_kind(c, "identifier")) {
          out.emplace(text(*id, src));
        }
      }
    });
  }
}

// Accepts either a bare setter or function signature, or a node wrapping one, whose named children
// are then tried. An absent signature gives an empty set.
NameSet signature_locals(TSNode sig, std::string_view src) {
  NameSet out;
  if (!present(sig)) return out;
  std::string_view k = kind(sig);
  if (k == "setter_signature" || k == "function_signature") {
    add_signature_parameters(sig, src, out);
  } else {
    for_each_child(sig, [&](TSNode c, TSFieldId) {
      if (ts_node_is_named(c)) add_signature_parameters(c, src, out);
    });
  }
  return out;
}

// Adds the names that one node declares and returns whether its children still need a visit. Only
// a parameter list returns false, as its names have all been taken already.
bool add_declared_locals(TSNode n, std::string_view src, NameSet& out) {
  std::string_view k = kind(n);
  auto add_field = [&](std::string_view name) {
    if (TSNode c = field(n, name); present(c)) out.emplace(text(c, src));
  };
  if (k == "formal_parameter_list") {
    parameter_names(n, src, out);
    return false;
  }
  if (k == "catch_clause") {
    if (present(field(n, "exception"))) {
      add_field("exception");
      add_field("stack_trace");
    } else if (auto params = child_of_kind(n, "catch_parameters")) {
      // Without an exception field the identifiers are taken by position: catch (e, st) yields e
      // and st, and anything after the second is ignored.
      std::vector<std::string> ids = identifier_texts(*params, src);
      for (size_t i = 0; i < ids.size() && i < 2; ++i) out.insert(std::move(ids[i]));
    }
  } else if (k == "for_statement" || k == "for_loop_parts") {
    add_field("name");
  } else if (k == "variable_pattern" || k == "function_signature" ||
             k == "initialized_identifier" || k == "initialized_variable_definition") {
    if (TSNode c = declarator_name(n); present(c)) out.emplace(text(c, src));
  } else if (is_pattern_kind(k)) {
    // A pattern counts only directly under a loop or a pattern declaration. One nested in another
    // pattern is covered when the outer one is collected.
    std::string_view pk = kind(ts_node_parent(n));
    if (pk == "for_statement" || pk == "for_loop_parts" || pk == "pattern_variable_declaration")
      pattern_identifiers(n, src, out);
  }
  return true;
}

void add_body_locals(TSNode body, std::string_view src, NameSet& out) {
  if (!present(body)) return;
  // Every node of the body once, in a cursor's pre-order (the set does not depend on order).
  TSTreeCursor cur = ts_tree_cursor_new(body);
  for (bool more = true; more;) {
    TSNode n = ts_tree_cursor_current_node(&cur);
    bool descend = ts_node_is_named(n) && add_declared_locals(n, src, out);
    if (descend && ts_tree_cursor_goto_first_child(&cur)) continue;
    // Climbs until some ancestor has a next sibling. The cursor cannot rise above the node it was
    // created on, so the failing parent step ends the walk inside the body.
    while (!ts_tree_cursor_goto_next_sibling(&cur)) {
      if (!ts_tree_cursor_goto_parent(&cur)) {
        more = false;
        break;
      }
    }
  }
  // The cursor owns heap memory that must be released; the loop above has no return that would
  // bypass this.
  ts_tree_cursor_delete(&cur);
}

// Block scopes are not kept apart: a name declared in an inner block counts as local to the whole
// member.
NameSet local_names(TSNode sig, TSNode body, std::string_view src) {
  NameSet out = signature_locals(sig, src);
  add_body_locals(body, src, out);
  return out;
}

// Returns how many members had a named signature, including those that share a node with an
// earlier member.
uint64_t class_members(const BodyView& v, const EnclosingType& type, FileCtx& f) {
  uint64_t yielded = 0;
  MemberCounts& mc = f.st.member_counts;
  for (const ClassMember& m : v.members) {
    std::optional<CurrentMember> current;
    if (present(m.sig)) {
      if (std::optional<NamedSignature> ns = named_signature(m.sig, f.src)) {
        std::string qname = fmt::format("{}::{}", type.qname, ns->name);
        NodeId id = graph::node_id(f.repo, graph::NodeKind::METHOD, qname);
        // A getter and setter both called x map to the same T::x id. The first adds the node and
        // edge; the second adds neither, but its body is still walked under that id.
        if (f.st.member_ids.insert(id).second) {
          add_node(f.st.out, f.repo, graph::NodeKind::METHOD, ns->name, qname, type.id,
                   range_cells(m.sig, m.last, body_doc(v, m.sig, m.sig_at, f.src), f));
          add_edge(f.st.out, type.id, id, graph::EdgeCategory::DEFINES);
        }
        bool bodiless = kind(m.sig) == "declaration";
        if (ns->cls == MemberClass::Constructor) ++mc.ctors;
        if (ns->cls == MemberClass::Operator) ++mc.operators;
        // Constructors are excluded because they may legally have no body without being abstract.
        if (bodiless && ns->cls != MemberClass::Constructor) ++mc.abstract;
        // Initializers and redirections hang off the signature, so walking only the body would
        // miss the calls in them.
        for_each_child(m.sig, [&](TSNode c, TSFieldId) {
          std::string_view k = kind(c);
          if (ts_node_is_named(c) && (k == "redirection" || k == "initializers"))
            walk_with_locals(m.sig, c, id, type, f);
        });
        current = CurrentMember{m.sig, id, ns->cls};
      }
    }
    if (present(m.body) && current) {
      // Accessors are counted only when they have a body, unlike constructors and operators, which
      // are counted from the signature.
      if (current->cls == MemberClass::Accessor) ++mc.accessors;
      walk_with_locals(current->sig, m.body, current->id, type, f);
    }
    if (current) ++yielded;
  }
  return yielded;
}

}  // namespace vesk::parsers::code::dart
