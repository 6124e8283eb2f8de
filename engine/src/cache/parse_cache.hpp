// The incremental parse cache in memory: one entry per code file that yielded a parse, keyed
// by path, reused when content hash and language both match. It lives in
// <repo>/.vesk/graph/parse_cache.bin (header, then the body as one LZ4 block).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/result.hpp"

namespace vesk::engine::cache {

struct CacheEntry {
  std::string language;
  uint64_t content_hash = 0;
  graph::FileParse parse;  // the record of an entry made in this run
  // An entry as loaded keeps its record as checked encoded bytes inside the loaded body
  // (ParseCache::body); a build that reuses it decodes them straight into its own record on
  // the pool, and a save copies them back unchanged. Empty for an entry made in this run.
  std::span<const uint8_t> encoded;
};

// The bytes a save would write for the cache as it stood when they were made, or why they
// cannot be made (a body past the LZ4 limit, a failed compression).
struct PreparedFile {
  std::string bytes;
  uint64_t body_size = 0;
  std::string error;
};

struct CacheDiff {
  std::vector<std::string> reused, reparsed, evicted;  // path byte order
};

struct ParseCache {
  std::map<std::string, CacheEntry> entries;  // path -> entry
  std::string identity_key;                   // build context recorded with the entries
  std::string go_module_set;
  CacheDiff last_run;
  // Bookkeeping, never written: the XXH64 of the file this cache was loaded from, and whether
  // an entry or the context changed since, so an unchanged cache is not encoded again to be
  // compared byte for byte.
  std::optional<uint64_t> loaded_file_hash;
  bool dirty = false;
  // Owns the decompressed body the loaded entries' `encoded` bytes point into.
  std::shared_ptr<const void> body;
  // The file bytes made ahead of the save (prepare_save) while the build went on; any change
  // to the entries or the context drops them.
  std::optional<PreparedFile> prepared;
};

uint64_t content_hash(std::string_view content);
std::optional<graph::FileParse> reusable_parse(const ParseCache& c, const std::string& path,
                                               uint64_t hash, std::string_view language);
CacheDiff diff_visited(const ParseCache& c,
                       const std::vector<std::pair<std::string, uint64_t>>& visited);
void insert_entry(ParseCache& c, const std::string& path, std::string_view language,
                  uint64_t hash, graph::FileParse parse);
void retain_paths(ParseCache& c, const std::set<std::string>& keep);
// Clears the entries when the key or module set differs from the recorded ones; records both.
void reset_if_context_changed(ParseCache& c, std::string_view key, std::string_view go_modules);

// Encodes and compresses the cache into the bytes its save writes, when an encode is due
// (the cache changed since its load); pure, so it may run beside the rest of a build.
void prepare_save(ParseCache& c);

// Never fails: a missing or unreadable cache gives an empty one.
ParseCache load_parse_cache(const std::filesystem::path& repo);
// Writes nothing when the file already holds these bytes. Errors: ErrorCode::Io.
Status save_parse_cache(const ParseCache& c, const std::filesystem::path& repo);

}  // namespace vesk::engine::cache
