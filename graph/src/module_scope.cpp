// Calls bound through declared classes and modules (Ruby implicit self and constant
// receivers, Elixir qualified calls), read from the graph's classes, modules and members.
// Only reads the graph and the scope: chunks bind side by side.
#include "vesk/graph/module_scope.hpp"

#include <fmt/format.h>

#include "vesk/graph/calls.hpp"

namespace vesk::graph::module_scope {
namespace {

bool is_owner(std::optional<NodeKind> k) { return k == NodeKind::CLASS || k == NodeKind::PACKAGE; }

// The method or module function `name` of a class or module.
std::optional<NodeId> member_of(const RepoGraph& g, NodeId owner, std::string_view name) {
  if (auto m = calls::type_or_interface_member(g, owner, name)) return m;
  return calls::container_member(g, owner, name);
}

// The classes and modules around a node, innermost first.
std::vector<NodeId> owners_around(const RepoGraph& g, NodeId node) {
  std::vector<NodeId> out;
  auto p = g.nav.parents.find(node);
  for (size_t steps = 0; p != g.nav.parents.end() && steps <= g.nav.parents.size(); ++steps) {
    if (is_owner(kind_of(g.nav, p->second))) out.push_back(p->second);
    p = g.nav.parents.find(p->second);
  }
  return out;
}

// The one member `name` of the types declared as `declared`; none for none or two.
std::optional<NodeId> declared_member(const ModuleScope& s, const RepoGraph& g, const std::string& declared,
                                      std::string_view name, bool& known) {
  auto it = s.declared.find(declared);
  if (it == s.declared.end()) return std::nullopt;
  known = true;
  std::optional<NodeId> hit;
  for (NodeId t : it->second)
    if (auto m = member_of(g, t, name)) {
      if (hit && *hit != *m) return std::nullopt;
      hit = m;
    }
  return hit;
}

// Whether a Ruby def's code defines it on an object (`def self.find`, `private_class_method
// def self.x`): the name after `def` holds a dot. Operator names (`def ==(o)`) hold none.
bool defined_on_object(std::string_view code) {
  size_t at = 0;
  while ((at = code.find("def", at)) != std::string_view::npos) {
    const bool word = (at == 0 || code[at - 1] == ' ' || code[at - 1] == '\t') && at + 3 < code.size() &&
                      (code[at + 3] == ' ' || code[at + 3] == '\t');
    if (word) break;
    at += 3;
  }
  if (at == std::string_view::npos) return false;
  size_t b = code.find_first_not_of(" \t", at + 3);
  if (b == std::string_view::npos) return false;
  size_t e = code.find_first_of(" \t\r\n(;", b);
  return code.substr(b, e == std::string_view::npos ? e : e - b).find('.') != std::string_view::npos;
}

// The method `name` of a class on the calling method's side: the class side for a class method,
// the instance side otherwise. An instance method never reaches a class method bare; a class
// method's blocks often run on an instance (`before_action do`, a test DSL's `should do`), so
// it keeps an instance method when the class has no class method of the name.
std::optional<NodeId> own_side_member(const ModuleScope& s, const RepoGraph& g, NodeId owner, NodeId caller,
                                      std::string_view name, NodeId found) {
  const bool want = s.class_side.contains(caller);
  if (s.class_side.contains(found) == want) return found;
  auto kids = g.nav.children.find(owner);
  if (kids != g.nav.children.end())
    for (NodeId k : kids->second) {
      const std::string* n = name_of(g.nav, k);
      if (n && *n == name && kind_of(g.nav, k) == NodeKind::METHOD && s.class_side.contains(k) == want) return k;
    }
  if (want) return found;
  return std::nullopt;
}

}  // namespace

ModuleScope build_module_scope(const RepoGraph& g, bool ruby) {
  ModuleScope s;
  for (auto& [name, types] : calls::declared_types(g))
    for (NodeId t : types)
      if (is_owner(kind_of(g.nav, t))) s.declared[name].push_back(t);
  if (ruby)
    for (const Node& n : g.nodes) {
      if (kind_of(g.nav, n.id) != NodeKind::METHOD) continue;
      auto p = g.nav.parents.find(n.id);
      if (p == g.nav.parents.end() || kind_of(g.nav, p->second) != NodeKind::CLASS) continue;
      for (const Cell& c : n.cells)
        if (c.kind == CellType::CODE) {
          if (defined_on_object(std::string_view(c.payload.data))) s.class_side.insert(n.id);
          break;
        }
    }
  return s;
}

std::optional<std::pair<NodeId, code_domain::Evidence>> bind_ruby(const ModuleScope& s, const RepoGraph& g,
                                                                  const CallSite& c, HookCounts& counts) {
  auto hit = [&](NodeId to, std::string_view rule, size_t counter) {
    ++counts[counter];
    return std::optional{std::pair{to, calls::strategy_evidence("graph:ruby_scope", rule)}};
  };
  if (const auto* b = std::get_if<QBare>(&c.qualifier)) {
    // Ruby looks a receiver-less call up on self first: the innermost class or module.
    std::vector<NodeId> owners = owners_around(g, c.from);
    if (!owners.empty())
      if (auto m = member_of(g, owners.front(), b->name)) {
        if (kind_of(g.nav, owners.front()) == NodeKind::CLASS && kind_of(g.nav, c.from) == NodeKind::METHOD)
          m = own_side_member(s, g, owners.front(), c.from, b->name, *m);
        if (m) return hit(*m, "implicit_self", kImplicitSelf);
      }
  } else if (const auto* a = std::get_if<QAttribute>(&c.qualifier)) {
    if (a->base.empty() || a->base.front() < 'A' || a->base.front() > 'Z') return std::nullopt;
    // A constant resolves in the namespaces around the caller, innermost first, then at the
    // top; the first namespace that declares it decides.
    const std::string base = a->base.starts_with("::") ? a->base.substr(2) : a->base;
    std::vector<std::string> tries;
    if (!a->base.starts_with("::"))
      for (NodeId o : owners_around(g, c.from)) {
        const std::string* q = qname_of(g.nav, o);
        auto m = calls::module_of(g, o);
        const std::string* mq = m ? qname_of(g.nav, *m) : nullptr;
        if (!q || !mq || q->size() <= mq->size() + 2 || !q->starts_with(*mq)) continue;
        tries.push_back(q->substr(mq->size() + 2) + "::" + base);
      }
    tries.push_back(base);
    for (const std::string& t : tries) {
      bool known = false;
      if (auto m = declared_member(s, g, t, a->name, known)) return hit(*m, "constant_receiver", kConstantReceiver);
      if (known) break;
    }
  }
  return std::nullopt;
}

std::optional<std::pair<NodeId, code_domain::Evidence>> bind_elixir(const ModuleScope& s, const RepoGraph& g,
                                                                    const CallSite& c, HookCounts& counts) {
  // A module name is absolute in Elixir (aliases are bound through the imports before).
  const auto* a = std::get_if<QAttribute>(&c.qualifier);
  if (!a || a->base.empty() || a->base.front() < 'A' || a->base.front() > 'Z') return std::nullopt;
  bool known = false;
  if (auto m = declared_member(s, g, a->base, a->name, known)) {
    ++counts[kConstantReceiver];
    return std::pair{*m, calls::strategy_evidence("graph:elixir_scope", "qualified_module")};
  }
  return std::nullopt;
}

std::optional<std::pair<NodeId, code_domain::Evidence>> bind_php(const ModuleScope&, const RepoGraph& g,
                                                                 const CallSite& c, HookCounts& counts) {
  // A class of the caller's own file needs no use statement.
  const auto* a = std::get_if<QAttribute>(&c.qualifier);
  if (!a) return std::nullopt;
  auto module = calls::module_of(g, c.from);
  if (!module) return std::nullopt;
  auto cls = calls::container_member(g, *module, a->base);
  if (!cls || kind_of(g.nav, *cls) != NodeKind::CLASS) return std::nullopt;
  auto m = calls::type_or_interface_member(g, *cls, a->name);
  if (!m) return std::nullopt;
  ++counts[kConstantReceiver];
  return std::pair{*m, calls::strategy_evidence("graph:php_scope", "same_file_class")};
}

std::string report(std::string_view language, const HookCounts& counts) {
  if (language == "elixir") return fmt::format("[elixir-scope] qualified_module={}", counts[kConstantReceiver]);
  if (language == "php") return fmt::format("[php-scope] same_file_class={}", counts[kConstantReceiver]);
  return fmt::format("[ruby-scope] implicit_self={} constant_receiver={}", counts[kImplicitSelf],
                     counts[kConstantReceiver]);
}

}  // namespace vesk::graph::module_scope
