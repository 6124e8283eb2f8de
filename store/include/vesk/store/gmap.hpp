// Graph containers: the one file format of every graph file the store writes (repository
// shards, cross_stack.gmap). A container is a 32-byte preamble, named byte sections and a core
// archive holding registries, nodes, edges, kind rows and the section table. Readers work on
// bytes already read into memory (never on a live mapping: a file truncated or replaced under
// a reader must not crash it or slip past its hash check). Nothing here keeps state; work runs
// on the calling thread unless a RunIndexed is given.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/graph/model.hpp"
#include "vesk/graph/nav_lists.hpp"
#include "vesk/store/error.hpp"

namespace vesk::store::gmap {

inline constexpr uint32_t kFormatVersion = 3;
inline constexpr uint32_t kCoreMagic = 0x50414D47;  // "GMAP"

struct GmapRegistry {
  uint32_t id = 0;
  std::string name;
  bool operator==(const GmapRegistry&) const = default;
};
struct GmapSection {
  std::string name;
  uint64_t offset = 0;  // from the start of the file
  uint64_t length = 0;
  bool operator==(const GmapSection&) const = default;
};
struct KindRow {
  graph::NodeId node = 0;
  uint32_t kind = 0;
  bool operator==(const KindRow&) const = default;
};

struct GmapCore {
  uint32_t magic = kCoreMagic;
  uint32_t version = kFormatVersion;
  std::string graph_type = "code";
  std::vector<GmapRegistry> cell_types, edge_categories, node_kinds;
  graph::RepoId repo = 0;
  std::vector<graph::Node> nodes;
  std::vector<graph::Edge> edges;
  std::vector<KindRow> kinds;
  std::vector<GmapSection> sections;
  bool operator==(const GmapCore&) const = default;
};

struct NamedBytes {
  std::string name;
  std::string bytes;
};

// An opened, checked container over bytes the caller owns (they must outlive it).
struct GmapFile {
  std::span<const uint8_t> bytes;
  struct Range {
    std::string name;
    uint64_t start = 0, end = 0;
  };
  std::vector<Range> sections;  // checked rows, in table order
  uint64_t core_start = 0, core_end = 0;
  // The core as the opener validated it (validating decodes it whole), kept so a load decodes
  // it once; none for a file opened some other way.
  std::optional<GmapCore> core;
};

// The core with magic, version, "code" and the three registries filled.
GmapCore write_registries();
StoreResult<std::vector<GmapRegistry>> registry_rows(std::string_view table,
                                                     std::span<const graph::NameRow> rows);
StoreResult<std::string> encode_core(const GmapCore& core);
// The whole file in one buffer; sections placed in the order given.
StoreResult<std::string> write_container(GmapCore core, const std::vector<NamedBytes>& sections);
struct CoreRange {
  uint64_t start = 0, end = 0;
};
StoreResult<CoreRange> read_preamble(std::span<const uint8_t> bytes);
// Runs job(i) for i in [0, n) on the caller's worker pool and blocks until all are done; a
// null one means in order on this thread. Jobs touch disjoint data.
using RunIndexed = size_t (*)(size_t n, const std::function<void(size_t)>& job);

// Runs every check of the opener, in order, over bytes in memory. With a runner, the node and
// edge records decode in chunks side by side; the result and any error are the same.
StoreResult<GmapFile> open_container(std::span<const uint8_t> bytes, RunIndexed run = nullptr);
// Validates and copies the core into owned records.
StoreResult<GmapCore> decode_core(const GmapFile& f);
// The same, moving out the core the opener kept (decoded again only when it kept none).
StoreResult<GmapCore> take_core(GmapFile& f);
// The "strings" section's texts; none when the file has no such section.
StoreResult<std::optional<std::vector<std::string>>> strings_section(const GmapFile& f);

// Test-only fault injection: the writer fails its step number `fail_at` (counted over every
// step between a temporary write and its rename, across all files of one call).
struct FaultPlan {
  uint64_t fail_at = UINT64_MAX;
  uint64_t seen = 0;
};

// Whether `head` starts as every container does (its 8-byte magic).
bool has_container_magic(std::string_view head);
// XXH64 (seed 0) as 16 lower-case hex digits.
std::string content_hash(std::string_view bytes);
// content_hash of `bytes` with [at, at + len) read as zero bytes (clamped to the bytes): the
// digest of a file that holds its own digest at that place.
std::string content_hash_blanked(std::string_view bytes, uint64_t at, uint64_t len);
std::string hex16(uint64_t v);
// Unique O_EXCL temporary beside `path`, written, fsynced, renamed over it, directory fsynced.
StoreStatus write_atomic(const std::string& path, std::string_view bytes);
// The whole file, read (not mapped). Io errors carry not_found.
StoreResult<std::string> read_file(const std::string& path);
// A file of the folder `dirfd`, never through a link.
StoreResult<std::string> read_file_in(int dirfd, const std::string& name);
// The same, with the bytes' content_hash computed as they are read.
StoreResult<std::string> read_file_hashed(const std::string& path, std::string& hash);

// ---- shard sections ----

// (repository id, repository-relative path) -> current bytes, or none. Must be safe to call
// from several threads at once.
using SourceReader = std::function<std::optional<std::string>(graph::RepoId, std::string_view)>;
// Source files read together: their bytes one after another in one buffer, and where each
// asked path lies in it (none for a path that could not be read).
struct SourceBatch {
  graph::CellData::Buffer bytes;
  std::vector<std::optional<std::pair<uint64_t, uint64_t>>> files;  // (offset, size) per path
};
// (repository id, repository-relative paths) -> their current bytes. Must be safe to call
// from several threads at once.
using SourceBatchReader =
    std::function<SourceBatch(graph::RepoId, std::span<const std::string_view>)>;

struct SectionCounts {
  uint64_t evidence_interned = 0, evidence_left = 0;
  uint64_t spans = 0, inline_code = 0;
  int64_t bytes_saved = 0;
  bool code_section = false, strings_section = false;
};

struct StringTable {
  std::vector<std::string> texts;
  std::map<std::string, uint32_t, std::less<>> index;
  uint32_t intern(std::string_view s);
};

// Interns EVIDENCE and spans CODE in place; returns the "strings" section bytes when any.
// With `run`, the EVIDENCE texts are read in chunks side by side; the bytes are the same.
StoreResult<std::optional<std::string>> build_shard_sections(GmapCore& core,
                                                             const SourceReader* reader,
                                                             SectionCounts& counts,
                                                             RunIndexed run = nullptr);
// Turns interned EVIDENCE payloads of `edges` back into JSON text (in chunks on `run` when
// given).
StoreStatus decode_strings(const std::optional<std::vector<std::string>>& table,
                           std::vector<graph::Edge>& edges, RunIndexed run = nullptr);

struct CodeSpan {
  std::string file;
  uint64_t start = 0, end = 0;
  uint64_t xxh64 = 0;
};
// A span as stored: its file by index into the strings table (checked to lie inside it).
struct CodeSpanRef {
  uint64_t file = 0;
  uint64_t start = 0, end = 0;
  uint64_t xxh64 = 0;
};
std::expected<CodeSpanRef, std::string> decode_code_span_ref(std::string_view payload,
                                                             size_t table_size);
std::expected<CodeSpan, std::string> decode_code_span(std::string_view payload,
                                                      std::span<const std::string> table);
std::optional<std::string> rehydrate_span(const CodeSpan& span, std::string_view file);
// The same check; the text is a piece of the file's buffer (as a fresh parse shares it), or
// its own copy when too short for sharing to pay.
// `file_utf8` says the whole file is known valid UTF-8: a span is then checked at its two
// ends only (a piece of valid UTF-8 is valid when it neither starts nor stops inside a
// character), which saves reading again the bytes that nested declarations share.
std::optional<graph::CellData> rehydrate_span_shared(const CodeSpan& span,
                                                     const graph::CellData::Buffer& file,
                                                     bool file_utf8 = false);
// The same for a file that is bytes [at, at + size) of `buf` (one of a SourceBatch).
std::optional<graph::CellData> rehydrate_span_in(const CodeSpanRef& span,
                                                 const graph::CellData::Buffer& buf, uint64_t at,
                                                 uint64_t size, bool file_utf8);
std::string unresolved_span_json(const CodeSpan& span);
std::expected<uint64_t, std::string> read_varint(std::string_view b, size_t& pos,
                                                 std::string_view label);

// ---- shards ----

struct EncodedShard {
  std::string bytes;
  SectionCounts counts;
  std::vector<std::string> lines;  // stderr lines the caller prints
};
StoreResult<EncodedShard> encode_code_shard(const graph::RepoGraph& g, const SourceReader* reader,
                                            RunIndexed run = nullptr);
StoreResult<EncodedShard> build_cross_stack(const std::vector<graph::Edge>& cross);

// A shard's code record kept as bytes instead of decoded into its graph's maps: a view reads
// its kinds, names, qnames and parents from `lists`, and fill_deferred makes the maps when the
// whole graph is needed. Only a record whose every list reads back whole, with those four
// ascending by id and no id twice (as a save writes them), is kept so; the lists and maps then
// say the same.
struct DeferredCode {
  std::shared_ptr<const std::string> record;  // the "code" section's bytes
  graph::NavLists lists;                      // its texts view `record`
};

struct DecodedShard {
  graph::RepoGraph graph;
  uint64_t rehydrated = 0, unresolved = 0;
  // With defer_code, set when `graph`'s CodeNav maps, member indexes, calls, unresolved refs
  // and node ids are left empty for fill_deferred.
  std::optional<DeferredCode> deferred;
};
// Takes the file's kept core (take_core).
// Source files are read in batches and their spans cut on `run` when given.
// The same errors whether or not the code record is deferred.
StoreResult<DecodedShard> decode_shard(GmapFile& f, const SourceBatchReader* reader,
                                       RunIndexed run = nullptr, bool defer_code = false);
// Fills the maps a deferred decode left empty in `g`, its shard's graph, as the plain decode
// would have; false only if the record no longer reads back, which a kept record cannot do.
bool fill_deferred(const DeferredCode& d, graph::RepoGraph& g, RunIndexed run = nullptr);

}  // namespace vesk::store::gmap
