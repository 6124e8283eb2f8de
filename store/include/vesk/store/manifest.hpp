// manifest.json: the index of a layout directory, its exact text and its three readers (strict,
// schema probe, lenient). Pure functions over bytes in memory; thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::store::layout {

inline constexpr uint32_t kManifestSchema = 2;

struct ShardEntry {
  std::string name;          // "repo-42", "cross_stack"
  std::string path;          // name + ".gmap"
  std::string content_hash;  // 16 lower-case hex digits
  std::string graph_type = "code";
  bool operator==(const ShardEntry&) const = default;
};
struct RepoMeta {
  uint64_t id = 0;
  std::string label;
  std::optional<std::string> root;  // relative to the layout directory where possible ("../..")
  std::optional<std::string> rev;
  bool operator==(const RepoMeta&) const = default;
};
struct PassUndoRow {
  uint64_t node = 0;
  std::string confidence;  // "strong", "medium", "weak" (the loader rejects anything else)
  // The repository graph holding the lowered copy; absent in manifests written before undo
  // was kept per repository, where the row stands for every copy of the node.
  std::optional<uint64_t> repo;
  bool operator==(const PassUndoRow&) const = default;
};
struct MemberMeta {
  std::string name;
  std::string source;  // "gmap" or "repo"
  std::string build_stamp;
  bool operator==(const MemberMeta&) const = default;
};
using ExternalInputs = std::map<std::string, std::string>;  // ".vesk/overlay.toml" -> hash

struct Manifest {
  uint32_t schema_version = kManifestSchema;
  std::string engine_version;
  std::string build_stamp;
  std::vector<ShardEntry> shards;
  std::optional<ShardEntry> cross;
  std::vector<RepoMeta> repos;
  std::vector<std::string> parse_errors;
  ExternalInputs external_inputs;
  std::vector<PassUndoRow> pass_undo;
  std::map<uint64_t, ExternalInputs> external_inputs_by_repo;
  std::vector<MemberMeta> members;
  bool operator==(const Manifest&) const = default;
};
struct LenientManifest {
  uint32_t schema_version = 0;
  std::string build_stamp;
  std::vector<RepoMeta> repos;
};

// Error texts end in " at line {} column {}".
using JsonResult = std::expected<Manifest, std::string>;
std::string manifest_to_json(const Manifest& m);
JsonResult parse_manifest(std::string_view bytes);
std::expected<uint32_t, std::string> probe_manifest_schema(std::string_view bytes);
std::expected<LenientManifest, std::string> parse_lenient_manifest(std::string_view bytes);
// Whether the bytes are a layout manifest of any schema this system has written: a record whose
// schema_version is a number and whose shards are a list, as every manifest it writes has been.
bool is_layout_manifest(std::string_view bytes);

}  // namespace vesk::store::layout
