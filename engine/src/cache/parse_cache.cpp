// Parse cache operations.
#include "cache/parse_cache.hpp"

#include <algorithm>

#include "vesk/graph/ids.hpp"

namespace vesk::engine::cache {

uint64_t content_hash(std::string_view content) { return graph::xxh64(content); }

std::optional<graph::FileParse> reusable_parse(const ParseCache& c, const std::string& path,
                                               uint64_t hash, std::string_view language) {
  auto it = c.entries.find(path);
  if (it == c.entries.end() || it->second.content_hash != hash || it->second.language != language)
    return std::nullopt;
  return it->second.parse;
}

CacheDiff diff_visited(const ParseCache& c,
                       const std::vector<std::pair<std::string, uint64_t>>& visited) {
  CacheDiff d;
  std::set<std::string_view> seen;
  for (const auto& [path, hash] : visited) {
    seen.insert(path);
    auto it = c.entries.find(path);
    (it != c.entries.end() && it->second.content_hash == hash ? d.reused : d.reparsed)
        .push_back(path);
  }
  for (const auto& [path, e] : c.entries)
    if (!seen.contains(path)) d.evicted.push_back(path);
  std::sort(d.reused.begin(), d.reused.end());
  std::sort(d.reparsed.begin(), d.reparsed.end());
  return d;
}

void insert_entry(ParseCache& c, const std::string& path, std::string_view language,
                  uint64_t hash, graph::FileParse parse) {
  c.entries[path] = CacheEntry{std::string(language), hash, std::move(parse)};
}

void retain_paths(ParseCache& c, const std::set<std::string>& keep) {
  std::erase_if(c.entries, [&](const auto& kv) { return !keep.contains(kv.first); });
}

void reset_if_context_changed(ParseCache& c, std::string_view key, std::string_view go_modules) {
  if (c.identity_key != key || c.go_module_set != go_modules) c.entries.clear();
  c.identity_key = std::string(key);
  c.go_module_set = std::string(go_modules);
}

// The cache file is the graph store's format; until the store is linked nothing is read and
// saving reports that, so an incremental build stays correct (it just parses everything).
ParseCache load_parse_cache(const std::filesystem::path&) { return {}; }
Status save_parse_cache(const ParseCache&, const std::filesystem::path&) {
  return fail("parse cache store is not available in this build", ErrorCode::NotImplemented);
}

}  // namespace vesk::engine::cache
