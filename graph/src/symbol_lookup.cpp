// Unique-name lookups over the name indexes: a member name any module lists, and a module by
// the last segment of its qname. SymbolLookup inverts both once per run, because the
// resolvers ask once per import and a scan per ask is O(imports x modules).
#include "vesk/graph/build/imports.hpp"

#include <type_traits>
#include <utility>
#include <vector>

#include "vesk/graph/build/copies.hpp"

namespace vesk::graph {
namespace {

std::string_view last_segment(std::string_view key) {
  size_t cut = key.rfind("::");
  return cut == std::string_view::npos ? key : key.substr(cut + 2);
}

// The names of the test cases titled by a literal (`TEST_CASE("vector")`). No member table
// lists them, so no call binds to one; here they still count as a claimant of their name, so
// a last-resort lookup by a name unique in the repository finds no more than it did while the
// titles were listed (`vector<int> v; v.push_back(x)` never binds to a project's `std::vector`
// because a test named vector is no target).
template <class F>
void each_titled_test(const RepoGraph& g, F&& f) {
  for (const auto& [node, facts] : g.nav.facts)
    if (is_titled_test(g.nav, node))
      if (const std::string* n = name_of(g.nav, node)) f(*n);
}

}  // namespace

std::optional<NodeId> lookup_symbol(const RepoGraph& g, std::string_view name) {
  std::optional<NodeId> hit;
  const std::string key(name);
  for (const auto& [module, members] : g.module_members) {
    if (members.empty()) continue;
    auto it = members.find(key);
    if (it == members.end()) continue;
    if (hit && *hit != it->second) {
      // Copies of one type held in several files are that type.
      if (!copies::same_type_copies(g.nav, *hit, it->second)) return std::nullopt;
      hit = copies::first_copy(g.nav, *hit, it->second);
      continue;
    }
    hit = it->second;
  }
  bool titled = false;
  each_titled_test(g, [&](const std::string& n) { titled = titled || n == name; });
  return titled ? std::nullopt : hit;
}

std::optional<NodeId> unique_module_by_tail(const RepoGraph& g, std::string_view name) {
  std::optional<NodeId> hit;
  for (const auto& [key, module] : g.modules_by_qname) {
    if (last_segment(key) != name) continue;
    if (hit && *hit != module) return std::nullopt;
    hit = module;
  }
  return hit;
}

SymbolLookup::SymbolLookup(const RepoGraph& g, RunIndexed run) : symbols_(kShards) {
  auto add = [&g](Index& map, std::string_view name, NodeId nid) {
    auto [it, fresh] = map.try_emplace(std::string(name), Hit{nid, false});
    if (fresh || it->second.id == nid || it->second.ambiguous) return;
    // Copies of one type held in several files are that type.
    if (copies::same_type_copies(g.nav, it->second.id, nid)) {
      it->second.id = copies::first_copy(g.nav, it->second.id, nid);
    } else {
      it->second.ambiguous = true;
    }
  };
  // A name's hit is its first id, ambiguous once another id claims it: what one table filled
  // in module order holds, whichever shard holds the name.
  using Members = std::remove_cvref_t<decltype(g.module_members.begin()->second)>;
  std::vector<const Members*> modules;
  modules.reserve(g.module_members.size());
  for (const auto& [module, members] : g.module_members) modules.push_back(&members);
  constexpr size_t kChunk = 64;
  const size_t chunks = (modules.size() + kChunk - 1) / kChunk;
  // names[chunk][shard]: the chunk's member entries of that shard, in module order.
  using Entry = const typename Members::value_type*;
  std::vector<std::vector<std::vector<Entry>>> names(chunks, std::vector<std::vector<Entry>>(kShards));
  auto sift = [&](size_t c) {
    for (size_t m = c * kChunk; m < std::min(modules.size(), (c + 1) * kChunk); ++m)
      for (const auto& entry : *modules[m]) names[c][shard_of(entry.first)].push_back(&entry);
  };
  auto fill = [&](size_t s) {
    size_t listed = 0;
    for (const auto& chunk : names) listed += chunk[s].size();
    // Sized once: grown by doubling, the tables would be re-bucketed a dozen times.
    symbols_[s].reserve(listed);
    for (const auto& chunk : names)
      for (Entry entry : chunk[s]) add(symbols_[s], entry->first, entry->second);
  };
  auto fill_tails = [&] {
    tails_.reserve(g.modules_by_qname.size());
    for (const auto& [key, module] : g.modules_by_qname) add(tails_, last_segment(key), module);
  };
  if (run) {
    run(chunks, sift);
    run(kShards + 1, [&](size_t s) { s < kShards ? fill(s) : fill_tails(); });
  } else {
    for (size_t c = 0; c < chunks; ++c) sift(c);
    for (size_t s = 0; s < kShards; ++s) fill(s);
    fill_tails();
  }
  each_titled_test(g, [&](const std::string& n) {
    symbols_[shard_of(n)].insert_or_assign(n, Hit{0, true});
  });
}

std::optional<NodeId> SymbolLookup::symbol(std::string_view name) const {
  const Index& shard = symbols_[shard_of(name)];
  auto it = shard.find(name);
  if (it == shard.end() || it->second.ambiguous) return std::nullopt;
  return it->second.id;
}

std::optional<NodeId> SymbolLookup::module_by_tail(std::string_view name) const {
  auto it = tails_.find(name);
  if (it == tails_.end() || it->second.ambiguous) return std::nullopt;
  return it->second.id;
}

}  // namespace vesk::graph
