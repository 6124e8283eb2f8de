// Ties file-level facts to the function whose body holds them. Extractors mint channel sites
// (queue, event, websocket, GraphQL, gRPC, RPC nodes) and reads (data, config, flags) at the
// level of the file and report where they are (`SiteMarker`, `ReadSite`); after all of a
// file's extractors ran, `anchor_spans` links each site to its innermost enclosing FUNCTION
// or METHOD (else to the module) and `rehome_file_facts` moves module read edges onto the
// functions. The census functions recount the result over finished records (read only).
//
// Everything works on one file's FileParse, owned by the caller's thread; nothing is shared.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/file_parse.hpp"
#include "vesk/parsers/code/extractors/extractor.hpp"
#include "vesk/parsers/code/extractors/line_index.hpp"

namespace vesk::parsers::code::extractors {

// 0-based row of the byte at `offset`: line feeds before min(offset, size), saturating at u32.
// A count from the start of `text`: for one lone offset (or a count resumed from the last one);
// the sites of a file share the file's LineIndex instead (line_index.hpp).
uint32_t line_of_offset(std::string_view text, uint64_t offset);

}  // namespace vesk::parsers::code::extractors

namespace vesk::parsers::code::extractors::marker_swap {

// One function of a file; end_line >= start_line, both inclusive, 0-based.
struct SpanEntry {
  uint32_t start_line = 0;
  uint32_t end_line = 0;
  graph::NodeId node = 0;
  auto operator<=>(const SpanEntry&) const = default;
};
// Sorted by start_line descending, end_line ascending, node ascending, no duplicates: the
// first entry that contains a row is the innermost function around it.
using SpanTable = std::vector<SpanEntry>;

// The table of the file's FUNCTION and METHOD nodes (kinds from `nav`), from each node's
// first usable POSITION cell.
SpanTable function_spans(std::span<const graph::Node> nodes, const graph::CodeNav& nav);
SpanTable spans_of_kinds(std::span<const graph::Node> nodes, const graph::CodeNav& nav,
                         std::span<const graph::NodeKind> kinds);
std::optional<graph::NodeId> enclosing_span(const SpanTable& table, uint32_t row);
// (start_line, end_line) of the first POSITION cell that is text/JSON, reads as a Span and is
// not reversed.
std::optional<std::pair<uint32_t, uint32_t>> position_lines(const graph::Node& node);
// POSITION cell {"file":path,"start_line":row,"end_line":row}.
graph::Cell location_json(std::string_view path, uint32_t row);

// Handler side (HANDLED_BY site -> function) and caller side (USES function -> site).
bool is_handler_site_kind(graph::NodeKind k);
bool is_caller_site_kind(graph::NodeKind k);
bool is_queue_kind(graph::NodeKind k);

struct AnchorCounts {
  uint64_t to_methods = 0;
  uint64_t to_module = 0;
  uint64_t unanchored = 0;
  uint64_t queue_to_methods = 0;
  uint64_t queue_to_module = 0;
  AnchorCounts& operator+=(const AnchorCounts& o);
  bool operator==(const AnchorCounts&) const = default;
};

// Anchors one file's sites: appends HANDLED_BY/USES edges to the innermost function of each
// marker's row, a CONTAINS edge from `module` for a site no function holds (unless an
// extractor linked it already), and a POSITION cell to a site node that has none. Never adds
// an edge whose (from, to, category) the file already holds. Leaves `markers` sorted
// (line, node) and de-duplicated. New edges carry the unnamed site of their marker
// (code_domain::site_evidence, with the file): the caller stamps its name.
AnchorCounts anchor_spans(graph::FileParse& file, std::string_view path, graph::NodeId module,
                          std::vector<SiteMarker>& markers);

// Gives every item without an EVIDENCE cell one holding `ev`, and names an edge's unnamed
// site with its emitter; returns how many.
uint64_t stamp_evidence_with(std::span<graph::Edge> edges, const code_domain::Evidence& ev);
uint64_t stamp_evidence_with(std::span<graph::Node> nodes, const code_domain::Evidence& ev);

// ---- rehoming of reads ----

using extractors::ReadSite;

struct AccessCounts {
  uint64_t data_fn = 0, data_module = 0, read = 0, write = 0, read_write = 0, unknown = 0;
  uint64_t config_fn = 0, config_module = 0, flag_fn = 0, flag_module = 0;
  AccessCounts& operator+=(const AccessCounts& o);
  bool operator==(const AccessCounts&) const = default;
};

// Moves module -> target edges of `category` onto the enclosing functions of the target's
// sites (one edge per function, ACCESS_MODE merged), dropping the module edge when every site
// is inside a function and the target is not on `keep`. Changes the file's edges only.
AccessCounts rehome_file_facts(graph::FileParse& file, std::string_view path,
                               graph::NodeId module, graph::EdgeCategory category,
                               std::span<const ReadSite> sites,
                               std::span<const graph::NodeId> keep, std::string_view emitter);

// ---- census (read only) ----
AnchorCounts anchor_census(const graph::FileParse& file);
AccessCounts access_census(const graph::FileParse& file);
// "[marker-anchor] ..." / "[data-access] ..." / "[config-read] ..." / "[flag-read] ...", each
// without newline, or none when its counts are zero. The caller prints them in this order.
std::optional<std::string> marker_report_text(const AnchorCounts& c, std::string_view repo);
std::optional<std::string> data_access_text(const AccessCounts& c, std::string_view repo);
std::optional<std::string> config_reads_text(const AccessCounts& c, std::string_view repo);
std::optional<std::string> flag_reads_text(const AccessCounts& c, std::string_view repo);

// ---- marker swap after constant folding ----

// A family's sites scanned again with constants folded in.
struct Rescan {
  std::vector<graph::Node> nodes;
  std::vector<graph::Edge> edges;
  std::vector<graph::CodeNav> navs;  // one per side of the scan, in scan order
  std::vector<SiteMarker> markers;
};
// Hooks of the family: the file's IMPORTS cell (none when the language gives none), and a
// step run right after anchoring (the queue family's callback step; null for events).
struct SwapHooks {
  std::optional<graph::Cell> (*imports_cell)(const graph::FileParse&, std::string_view language) =
      nullptr;
  void (*after_anchor)(graph::FileParse&, graph::NodeId module, const void* context) = nullptr;
  const void* context = nullptr;
};
// Replaces the old sites (and all that hangs on them) by the rescan's, in place, anchors the
// new sites and stamps the new edges {"extractor:anchor", rule "const_fold", basis none}.
void anchor_markers(graph::FileParse& file, graph::NodeId module, std::string_view language,
                    const std::unordered_set<graph::NodeId>& old_sites, Rescan&& rescan,
                    std::string_view path, const SwapHooks& hooks = {});

}  // namespace vesk::parsers::code::extractors::marker_swap

namespace vesk::parsers::code::extractors::eventbus {
// EVENT_HANDLER nodes qnamed "event_handle:..." and EVENT_EMITTER nodes qnamed "event_emit:...".
std::unordered_set<graph::NodeId> event_ids(const graph::CodeNav& nav);
}  // namespace vesk::parsers::code::extractors::eventbus
