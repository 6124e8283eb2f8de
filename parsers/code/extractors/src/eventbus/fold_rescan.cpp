// The graft-time rescan of a file's event sites with constant names folded, and the merge
// that swaps the file's event nodes for the rescan's.
#include "vesk/parsers/code/extractors/anchoring.hpp"
#include "vesk/parsers/code/extractors/eventbus.hpp"

namespace vesk::parsers::code::extractors::eventbus {

// Kind and prefix must agree: an EVENT_HANDLER whose qname starts with "event_emit:" yields false,
// as does every kind other than these two.
bool is_event_site_id(graph::NodeKind kind, std::string_view qname) {
  if (kind == graph::NodeKind::EVENT_HANDLER) return qname.starts_with("event_handle:");
  if (kind == graph::NodeKind::EVENT_EMITTER) return qname.starts_with("event_emit:");
  return false;
}

EventRescan rescan_with_constants(std::string_view text, std::string_view path,
                                  graph::NodeId module, graph::RepoId repo,
                                  const queues::ConstantLookup& lookup) {
  EventRescan out;
  // Both sides add to the same out.counters, so the tallies are not kept per side.
  out.emitters = scan_side(Side::Emit, text, path, module, repo, &lookup, out.counters);
  out.handlers = scan_side(Side::Handle, text, path, module, repo, &lookup, out.counters);
  // An owned copy, so the result does not depend on the caller's path buffer when
  // merge_folded_rescan reads it later.
  out.path = std::string(path);
  return out;
}

void merge_folded_rescan(graph::FileParse& file, graph::NodeId module, std::string_view language,
                         EventRescan&& rescan) {
  // Taken from file.nav before anchor_markers gets the mutable file, so these ids describe the
  // nodes from before the merge.
  auto old = event_ids(file.nav);
  marker_swap::Rescan joined;
  for (auto* side : {&rescan.emitters, &rescan.handlers}) {
    for (auto& n : side->nodes) joined.nodes.push_back(std::move(n));
    for (auto& m : side->markers) joined.markers.push_back(m);
    // Emitters go first, and each side adds one nav even if it found no nodes, so joined.navs
    // always has two entries.
    joined.navs.push_back(std::move(side->nav));
  }
  // The loop moved only from the two sides, so rescan.path is still intact here; rescan.counters
  // is not merged.
  marker_swap::anchor_markers(file, module, language, old, std::move(joined), rescan.path);
}

}  // namespace vesk::parsers::code::extractors::eventbus
