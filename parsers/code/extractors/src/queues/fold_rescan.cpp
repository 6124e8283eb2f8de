// The graft-time rescan of a file's queue calls with the repository's constants, and the merge
// that swaps the file's queue nodes for the rescan's.
#include "vesk/parsers/code/extractors/anchoring.hpp"
#include "vesk/parsers/code/extractors/queues.hpp"

namespace vesk::parsers::code::extractors::queues {
namespace {

void bind_links(graph::FileParse& file, graph::NodeId module, const void* context) {
  const auto* links = static_cast<const std::vector<HandlerLink>*>(context);
  extract_callbacks(file, module, *links);
}

}  // namespace

FoldedRescan rescan_with_constants(std::string_view text, std::string_view path,
                                   graph::NodeId module, graph::RepoId repo,
                                   const ConstantLookup& lookup) {
  FoldedRescan out;
  FoldCounters c;
  out.consumers = scan_queue_rules(text, path, module, repo, consumer_rules(), declare_rules(),
                                   graph::NodeKind::QUEUE_CONSUMER, "queue_consumer:", &lookup, c);
  out.producers = scan_queue_rules(text, path, module, repo, producer_rules(), {},
                                   graph::NodeKind::QUEUE_PRODUCER, "queue_producer:", &lookup, c);
  out.path = std::string(path);
  out.folded = c.folded;
  out.unresolved = c.unresolved;
  return out;
}

void merge_folded_rescan(graph::FileParse& file, graph::NodeId module, std::string_view language,
                         FoldedRescan&& rescan) {
  std::unordered_set<graph::NodeId> old;
  for (const auto& [id, kind] : file.nav.kinds)
    if (kind == graph::NodeKind::QUEUE_CONSUMER || kind == graph::NodeKind::QUEUE_PRODUCER)
      old.insert(id);
  marker_swap::Rescan joined;
  for (auto* side : {&rescan.consumers, &rescan.producers}) {
    for (auto& n : side->nodes) joined.nodes.push_back(std::move(n));
    for (auto& e : side->edges) joined.edges.push_back(std::move(e));
    for (auto& m : side->markers) joined.markers.push_back(m);
    joined.navs.push_back(std::move(side->nav));
  }
  marker_swap::SwapHooks hooks;
  hooks.after_anchor = &bind_links;
  hooks.context = &rescan.consumers.handler_links;
  marker_swap::anchor_markers(file, module, language, old, std::move(joined), rescan.path, hooks);
}

}  // namespace vesk::parsers::code::extractors::queues
