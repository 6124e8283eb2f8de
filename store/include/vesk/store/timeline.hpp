// The stored timeline of a repository: `timeline.gmap` in its default layout directory, one
// container whose core carries only the registries and the repo id, and whose one section
// "timeline" is an archive of the Timeline record. Records are checked before a write and
// after a read with the same rules. Runs on the calling thread; nothing is cached.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vesk/graph/model.hpp"
#include "vesk/store/error.hpp"

namespace vesk::store::timeline {

// until_rev of a span still open at the newest rev; a window holds at most one rev fewer.
inline constexpr uint32_t kOpenRev = 0xFFFFFFFFu;
inline constexpr uint32_t kMaxSubjectChars = 120;

struct GitCommit {
  std::string sha;      // 40 or 64 lower-case hex digits
  int64_t time = 0;     // commit time, seconds since the epoch
  std::string subject;  // one line, at most 120 characters, no secret
  bool operator==(const GitCommit&) const = default;
};

struct PriorId {
  uint32_t rev = 0;  // the rev index at which the node took its next id
  uint64_t id = 0;   // the id it had before
  bool operator==(const PriorId&) const = default;
};

struct TimelineNodeSpan {
  graph::NodeId id = 0;
  uint32_t kind = 0;    // NodeKind id
  uint32_t qname = 0;   // index into Timeline::strings
  uint32_t file = 0;    // index into Timeline::strings plus one; 0 = no file
  uint32_t line = 0;
  uint32_t from_rev = 0;
  uint32_t until_rev = kOpenRev;  // exclusive
  std::vector<PriorId> prior_ids;
  bool operator==(const TimelineNodeSpan&) const = default;
};

struct TimelineEdgeSpan {
  graph::NodeId from = 0, to = 0;
  uint32_t category = 0;  // EdgeCategory id
  uint32_t from_rev = 0;
  uint32_t until_rev = kOpenRev;
  bool operator==(const TimelineEdgeSpan&) const = default;
};

struct Timeline {
  graph::RepoId repo = 0;  // equals the container core's repo
  std::vector<GitCommit> revs;  // the window, oldest first; a rev index is a position here
  std::vector<std::string> strings;
  std::vector<TimelineNodeSpan> node_spans;
  std::vector<TimelineEdgeSpan> edge_spans;
  bool operator==(const Timeline&) const = default;
};

// The first broken rule as its message ("rev 0: subject is more than one line"), or success.
std::expected<void, std::string> validate_timeline(const Timeline& t);

// Checks `t` (InvalidCellWrite "timeline: ..." on failure, nothing written), then writes
// <dir>/timeline.gmap atomically unless it already holds these bytes; prints the
// "[gmap] timeline" line to stderr.
StoreStatus write_timeline(const std::filesystem::path& dir, const Timeline& t);
// None when the directory has no timeline.gmap.
StoreResult<std::optional<Timeline>> load_timeline(const std::filesystem::path& dir);
// The whole file's bytes, served only when they match the digest they hold; every failure is
// reported whole, no partial record.
StoreResult<Timeline> parse_timeline(std::span<const uint8_t> bytes);
// The file's bytes (the container with the record's section and the file's digest), without
// the write.
StoreResult<std::string> encode_timeline_file(const Timeline& t);

}  // namespace vesk::store::timeline
