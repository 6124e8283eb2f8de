// Scope paths, namespace paths of nodes and the member search through base classes.
#include <algorithm>

#include "vesk/graph/cpp_scope.hpp"

namespace vesk::graph::cpp_scope {

// Turns "::" paths and parent links into scope names, and searches a class's bases for a member.
// scope_chain lists a path from itself outwards, "a::b" giving "a::b", "a" and "", while
// first_declared_in_scopes returns the first joined name that is known, so the order of its list
// decides which scope wins. pick_unique reduces candidate nodes to one outcome.
std::vector<std::string> scope_chain(std::string_view path) {
  std::vector<std::string> out{std::string(path)};
  for (size_t cut = path.rfind("::"); cut != std::string_view::npos; cut = path.rfind("::")) {
    path = path.substr(0, cut);
    out.emplace_back(path);
  }
  if (!out.front().empty()) out.emplace_back();
  return out;
}

std::string join_scope(std::string_view scope, std::string_view name) {
  if (scope.empty()) return std::string(name);
  std::string out(scope);
  out += "::";
  out += name;
  return out;
}

std::optional<std::string> first_declared_in_scopes(const std::vector<std::string>& scopes,
                                                    std::string_view name,
                                                    const std::set<std::string, std::less<>>& known) {
  for (const std::string& scope : scopes) {
    std::string candidate = join_scope(scope, name);
    if (known.contains(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string namespace_path(const CodeNav& nav, NodeId node) {
  std::vector<const std::string*> names;
  std::optional<NodeId> cur = node;
  // A chain of distinct ancestors can't outgrow the parent map, so the step count ends the walk if
  // the links form a cycle.
  for (size_t steps = 0; cur && steps <= nav.parents.size(); ++steps) {
    auto k = kind_of(nav, *cur);
    if (!k || (*k != NodeKind::CLASS && *k != NodeKind::PACKAGE && *k != NodeKind::STRUCT)) break;
    if (const std::string* n = name_of(nav, *cur)) names.push_back(n);
    cur = parent_of(nav, *cur);
  }
  std::string out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!out.empty()) out += "::";
    out += **it;
  }
  return out;
}

// Sorting first makes equal ids adjacent, so {7, 7} is Unique 7 and {7, 9} is Ambiguous; without a
// Unique result the node is 0.
ScopeOutcome pick_unique(std::vector<NodeId> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (ids.size() == 1) return {Outcome::Unique, ids.front()};
  return {ids.empty() ? Outcome::Missing : Outcome::Ambiguous, 0};
}

BaseHit find_in_bases(const BaseMap& bases, const RepoGraph& g, NodeId cls, std::string_view name) {
  std::unordered_set<NodeId> visited{cls};
  std::vector<NodeId> level;
  if (auto b = bases.find(cls); b != bases.end()) level = b->second;
  const std::string key(name);
  for (int depth = 0; depth < 4; ++depth) {
    std::vector<NodeId> kept;
    // A base reached twice, as in a diamond or a cycle, is searched once, at the level that first
    // reaches it.
    for (NodeId b : level)
      if (visited.insert(b).second) kept.push_back(b);
    if (kept.empty()) return {};
    std::vector<NodeId> found;
    for (NodeId b : kept)
      if (auto t = g.type_methods.find(b); t != g.type_methods.end())
        if (auto m = t->second.find(key); m != t->second.end()) found.push_back(m->second);
    std::sort(found.begin(), found.end());
    // Two bases may lead to the same member node, which counts as one hit. A hit on this level
    // ends the search, so it hides members of deeper bases.
    found.erase(std::unique(found.begin(), found.end()), found.end());
    if (found.size() == 1) return {BaseFind::Found, found.front(), 1};
    if (found.size() > 1) return {BaseFind::Ambiguous, 0, found.size()};
    level.clear();
    for (NodeId b : kept)
      if (auto n = bases.find(b); n != bases.end()) level.insert(level.end(), n->second.begin(), n->second.end());
  }
  return {};
}

}  // namespace vesk::graph::cpp_scope
