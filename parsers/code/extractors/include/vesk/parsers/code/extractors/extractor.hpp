// What one code extractor sees and returns, and the fixed table of extractor steps the file
// job runs in order on each parsed code file (on its worker, after the parser).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/parsers/code/extractors/handler_link.hpp"

namespace vesk::parsers::code::extractors {

namespace code_guard {
struct FileGuard;
}

// A channel site an extractor minted (queue, event, websocket, GraphQL, gRPC, RPC node) and
// the 0-based row it stands on; anchoring ties it to its enclosing function.
struct SiteMarker {
  graph::NodeId node = 0;
  uint32_t line = 0;
  bool operator==(const SiteMarker&) const = default;
};

// One read of a fact node (data entity, config key, flag) at a 0-based row. `mode` is "read"
// or "write" for data reads, absent when unknown and for config and flag reads.
struct ReadSite {
  std::optional<std::string> mode;
  graph::NodeId target = 0;
  uint32_t line = 0;
  bool operator==(const ReadSite&) const = default;
};

// Per-file counts of the extractors, summed by the build.
enum ExtractionCounter : uint8_t {
  nav_routes_marked, nav_routes_bound, nav_routes_redirects, nav_routes_children,
  nav_routes_rejected, nav_routes_catchall, ts_client_calls_skipped, nav_links_router,
  nav_links_href, nav_links_origin, nav_links_dynamic_skipped, kExtractionCounterCount
};
using ExtractionCounters = std::array<uint64_t, kExtractionCounterCount>;

// One step's records, merged into the file's parse in step order.
struct Fragment {
  std::vector<graph::Node> nodes;
  std::vector<graph::Edge> edges;
  std::vector<graph::UnresolvedRef> references;
  std::vector<SiteMarker> markers;
  graph::CodeNav nav;
  ExtractionCounters counters{};  // added to the file's counts
  std::vector<ReadSite> reads;      // rehomed onto functions when the step has a category
  std::vector<graph::NodeId> keep;  // targets that keep their module edge when rehomed
  std::vector<std::string> lines;   // the step's report lines, in order, without newline
  std::vector<queues::HandlerLink> handler_links;  // queue handlers, bound after anchoring
};

struct NeedlePresence;

struct StepInput {
  std::string_view source, path, language;
  graph::NodeId module;
  graph::RepoId repo;
  // The file's code guard, shared by every step of the file (its spans are worked out once).
  code_guard::FileGuard* guard = nullptr;
  // The file's symbol table as the parser and the earlier steps left it.
  const graph::CodeNav* nav = nullptr;
  const graph::FileParse* parse = nullptr;  // the file as parsed, for the OpenAPI step
  // The file's one presence pass over the messaging needles; none: each step makes its own.
  const NeedlePresence* needles = nullptr;
};

using StepFn = Fragment (*)(const StepInput&);
// A step's own summary line over what it found in one file; none prints nothing.
using ReportFn = std::optional<std::string> (*)(const Fragment&, std::string_view path);

struct Step {
  std::string_view name;
  StepFn run;
  std::string_view emitter;  // empty: the step's edges keep what they carry
  ReportFn report = nullptr;
  // Category of the module read edges the step's `reads` rehome onto functions (by the
  // step's emitter); none leaves them on the module.
  std::optional<graph::EdgeCategory> rehome = std::nullopt;
};

// The per-file steps in their fixed order; the web steps run for the front-end languages only
// (is_web_language); then the OpenAPI step, the anchoring of site markers and the services step.
std::span<const Step> file_steps();
std::span<const Step> web_steps();
const Step& openapi_step();
const Step& services_step();
bool is_web_language(std::string_view language);

// Navigation-link counts of document files, summed with the extractors' own.
struct DocumentNavLinks {
  uint64_t router = 0, href = 0, origin = 0, template_ = 0, dynamic_skipped = 0;
};

// The "[extract] nav-routes", "[extract] ts-routes client-calls" and "[nav-links]" lines, in
// that order, each only when it applies. `page_qnamed`: ROUTE nodes whose qname starts "page:".
std::vector<std::string> extraction_summary_lines(const ExtractionCounters& c,
                                                  uint64_t page_qnamed,
                                                  const DocumentNavLinks& docs);

// A file's queue-consumer callbacks as the queue extractor counts them.
struct QueueCallbackCounts {
  uint64_t consumers = 0, direct = 0, refs = 0, inline_ = 0, unbound = 0;
};

// The "[queue-callbacks]" line of one file; none when the file has no consumer. Inline
// callbacks are listed but not counted as bound.
std::optional<std::string> queue_callbacks_line(const QueueCallbackCounts& counts,
                                                std::string_view path);

}  // namespace vesk::parsers::code::extractors
