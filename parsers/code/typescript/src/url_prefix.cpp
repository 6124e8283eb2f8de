// URL-builder prefix keys: a function with parameters that reaches exactly one URL-prefix
// key (itself or through at most two levels of same-file calls) gets a UrlPrefix fact, which
// the endpoint folding reads to prepend that key's value.
#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "acc.hpp"
#include "ts_util.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/parsers/code/typescript/typescript.hpp"

namespace vesk::parsers::code::typescript {

void url_builder_prefixes(Acc& acc, graph::FileParse& fp) {
  std::unordered_map<NodeId, std::vector<NodeId>> callees;
  if (!acc.arity.empty()) {
    for (const auto& e : fp.edges) {
      if (e.category != graph::EdgeCategory::CALLS) continue;
      if (!acc.arity.contains(e.from) || !acc.arity.contains(e.to)) continue;
      auto& list = callees[e.from];
      if (std::find(list.begin(), list.end(), e.to) == list.end()) list.push_back(e.to);
    }
  }
  std::unordered_map<NodeId, std::vector<std::pair<uint64_t, std::string>>> keys;
  for (const auto& r : acc.url_prefix_refs) keys[r.from].emplace_back(r.start, r.text);
  for (auto& [id, list] : keys) std::sort(list.begin(), list.end());

  std::vector<std::pair<NodeId, std::string>> builders;
  uint64_t ambiguous = 0;
  for (const auto& [f, params] : acc.arity) {  // ascending node id
    if (params < 1) continue;
    std::unordered_set<NodeId> visited{f};
    std::vector<NodeId> level{f};
    std::vector<std::pair<std::string, std::string>> found;  // (folded, as written)
    for (int depth = 0; depth <= 2 && !level.empty(); ++depth) {
      for (NodeId n : level) {
        auto it = keys.find(n);
        if (it == keys.end()) continue;
        for (const auto& [start, t] : it->second) {
          std::string_view bare = t;
          if (!bare.empty() && bare.front() == '#') bare.remove_prefix(1);
          std::string folded = fold_key_name(bare);
          bool known = std::any_of(found.begin(), found.end(),
                                   [&](const auto& p) { return p.first == folded; });
          if (!known) found.emplace_back(std::move(folded), t);
        }
      }
      if (depth == 2) break;
      std::vector<NodeId> next;
      for (NodeId n : level) {
        auto it = callees.find(n);
        if (it == callees.end()) continue;
        for (NodeId cal : it->second)
          if (visited.insert(cal).second) next.push_back(cal);
      }
      level = std::move(next);
    }
    if (found.size() == 1) {
      builders.emplace_back(f, found.front().second);
    } else if (found.size() > 1) {
      ++ambiguous;
    }
  }
  for (const auto& [id, key] : builders) graph::add_nav_fact(fp.nav, id, graph::FactUrlPrefix{key});
  if (!builders.empty()) {
    std::set<std::string> distinct;
    for (const auto& b : builders) distinct.insert(b.second);
    std::string joined;
    for (const auto& k : distinct) {
      if (!joined.empty()) joined += ',';
      joined += k;
    }
    log_line(fmt::format("[ts-url-prefix] builders={} ambiguous={} keys={} file={}\n",
                         builders.size(), ambiguous, joined, acc.path));
  }
}

}  // namespace vesk::parsers::code::typescript
