// The event bus extractor: emit and handle sites of in-process, pub/sub, mediator and
// transport buses, as EVENT_EMITTER "event_emit:<name>" and EVENT_HANDLER "event_handle:<name>"
// nodes. Fixed needles with hand-written gates over the text; pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/extractor.hpp"
#include "vesk/parsers/code/extractors/queues.hpp"

namespace vesk::parsers::code::extractors::eventbus {

struct EventScan {
  std::vector<graph::Node> nodes;
  std::vector<SiteMarker> markers;
  graph::CodeNav nav;
  std::vector<std::string> lines;  // diagnostic lines, for the merging thread to print
};

struct EventFoldCounters {
  uint64_t folded = 0, unresolved = 0;
};

enum class Side : uint8_t { Emit, Handle };

struct TypeSite {
  std::string type;
  size_t offset = 0;
};

// `presence`: the file's presence pass; a needle it did not see is not searched for (none:
// every needle is searched).
EventScan scan_side(Side side, std::string_view text, std::string_view path, graph::NodeId file,
                    graph::RepoId repo, const queues::ConstantLookup* lookup,
                    EventFoldCounters& counters, code_guard::FileGuard* guard = nullptr,
                    const NeedlePresence* presence = nullptr);
EventScan extract_emitters(std::string_view text, std::string_view path, graph::NodeId file,
                           graph::RepoId repo, code_guard::FileGuard* guard = nullptr,
                           const NeedlePresence* presence = nullptr);
EventScan extract_handlers(std::string_view text, std::string_view path, graph::NodeId file,
                           graph::RepoId repo, code_guard::FileGuard* guard = nullptr,
                           const NeedlePresence* presence = nullptr);

std::vector<TypeSite> emit_type_sites(std::string_view text);
std::vector<TypeSite> handle_type_sites(std::string_view text);
std::optional<std::string> read_type_name(std::string_view text, std::optional<char> closing);
std::optional<std::string> annotated_parameter_type(std::string_view text);
bool is_valid_event_name(std::string_view name);
bool is_bus_like_name(std::string_view name, bool call_result);
bool imports_event_module(std::string_view text);
// The ids of the event nodes of a nav: `event_ids` of the anchoring header.

}  // namespace vesk::parsers::code::extractors::eventbus

namespace vesk::parsers::code::extractors::eventbus {

struct EventRescan {
  EventScan emitters, handlers;
  std::string path;
  EventFoldCounters counters;
};
// Both sides scanned again with the lookup folding constant event names.
EventRescan rescan_with_constants(std::string_view text, std::string_view path,
                                  graph::NodeId module, graph::RepoId repo,
                                  const queues::ConstantLookup& lookup);
// Replaces the record's event nodes (and what hangs off them) by the rescan's.
void merge_folded_rescan(graph::FileParse& file, graph::NodeId module, std::string_view language,
                         EventRescan&& rescan);
bool is_event_site_id(graph::NodeKind kind, std::string_view qname);

}  // namespace vesk::parsers::code::extractors::eventbus
