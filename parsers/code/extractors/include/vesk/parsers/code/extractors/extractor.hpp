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

// A site inside a function body that the anchoring step ties to its enclosing function.
struct SiteMarker {
  graph::NodeId node = 0;
  uint32_t line = 0;
};

// One step's records, merged into the file's parse in step order.
struct Fragment {
  std::vector<graph::Node> nodes;
  std::vector<graph::Edge> edges;
  std::vector<graph::UnresolvedRef> references;
  std::vector<SiteMarker> markers;
  graph::CodeNav nav;
  std::vector<queues::HandlerLink> handler_links;  // bound after anchoring
  std::vector<std::string> lines;                  // summary lines, printed in file order
};

struct NeedlePresence;

struct StepInput {
  std::string_view source, path, language;
  graph::NodeId module;
  graph::RepoId repo;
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
};

// The per-file steps in their fixed order; the web steps run for the front-end languages only
// (is_web_language); then the OpenAPI step, the anchoring of site markers and the services step.
std::span<const Step> file_steps();
std::span<const Step> web_steps();
const Step& openapi_step();
const Step& services_step();
bool is_web_language(std::string_view language);

// Per-file counts of the extractors, summed by the build.
enum ExtractionCounter : uint8_t {
  nav_routes_marked, nav_routes_bound, nav_routes_redirects, nav_routes_children,
  nav_routes_rejected, nav_routes_catchall, ts_client_calls_skipped, nav_links_router,
  nav_links_href, nav_links_origin, nav_links_dynamic_skipped, kExtractionCounterCount
};
using ExtractionCounters = std::array<uint64_t, kExtractionCounterCount>;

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
