// Method-level implements: each type-level IMPLEMENTS edge refined into one edge per
// interface method, from the type's method of the same name (or, for Go, a promoted one).
#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "vesk/graph/calls.hpp"

namespace vesk::graph::calls {
namespace {

struct Candidate {
  NodeId method = 0, interface_method = 0;
  Confidence confidence = Confidence::Strong;
  bool promoted = false;
  auto key() const { return std::tuple(method, interface_method, confidence, promoted); }
};

// A method named for its trait after " @" (a second impl of one type giving a name already
// given, `size_hint @de::SeqAccess<'de>`) implements that trait's method only. A file after
// " @" names a copy, not a trait.
bool named_for_another(const CodeNav& nav, NodeId method, NodeId iface) {
  const std::string* q = qname_of(nav, method);
  const std::string* i = name_of(nav, iface);
  if (!q || !i) return false;
  size_t at = q->rfind(" @");
  if (at == std::string::npos) return false;
  std::string_view trait = std::string_view(*q).substr(at + 2);
  if (trait.find_first_of("./") != std::string_view::npos) return false;
  trait = trait.substr(0, trait.find('<'));
  if (size_t cut = trait.rfind("::"); cut != std::string_view::npos) trait.remove_prefix(cut + 2);
  return trait != *i;
}

}  // namespace

uint64_t method_level_implements(RepoGraph& g, std::vector<std::string>& lines,
                                 const PromotedLookup* promoted) {
  std::set<std::pair<NodeId, NodeId>> existing;
  std::vector<Candidate> found;
  for (const Edge& e : g.edges) {
    if (e.category != EdgeCategory::IMPLEMENTS) continue;
    existing.emplace(e.from, e.to);
    if (g.nav.kinds.empty() || kind_of(g.nav, e.to) != NodeKind::INTERFACE) continue;
    auto iface = g.interface_methods.find(e.to);
    if (iface == g.interface_methods.end()) continue;
    auto own = g.type_methods.find(e.from);
    for (const auto& [name, imethod] : iface->second) {
      if (own != g.type_methods.end())
        if (auto m = own->second.find(name); m != own->second.end()) {
          if (!named_for_another(g.nav, m->second, e.to)) found.push_back({m->second, imethod, e.confidence, false});
          continue;
        }
      if (promoted && promoted->member)
        if (auto f = promoted->member(promoted->state, e.from, name)) {
          auto p = parent_of(g.nav, *f);
          if (p && kind_of(g.nav, *p) == NodeKind::STRUCT)
            found.push_back({*f, imethod, e.confidence, true});
        }
    }
  }
  std::sort(found.begin(), found.end(),
            [](const Candidate& a, const Candidate& b) { return a.key() < b.key(); });
  uint64_t drawn = 0;
  std::pair<NodeId, NodeId> last{};
  bool have_last = false;
  for (const Candidate& c : found) {
    std::pair<NodeId, NodeId> pair{c.method, c.interface_method};
    if (have_last && pair == last) continue;
    last = pair, have_last = true;
    if (existing.contains(pair)) continue;
    Edge e{c.method, c.interface_method, EdgeCategory::IMPLEMENTS, c.confidence, {}};
    code_domain::set_evidence(
        e, strategy_evidence("graph:iface", c.promoted ? "promoted_method" : "same_name"));
    g.edges.push_back(std::move(e));
    ++drawn;
  }
  if (drawn > 0)
    lines.push_back(fmt::format("[iface] method-level implements: {} (interfaces={})", drawn,
                                g.interface_methods.size()));
  return drawn;
}

}  // namespace vesk::graph::calls
