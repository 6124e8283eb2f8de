// Helpers shared by the extractors, the anchoring of file-level facts and the wrapper grafts.
#include "vesk/parsers/code/extractors/shared_helpers.hpp"

#include <algorithm>

namespace vesk::parsers::code::extractors {
namespace {

// None stands for kinds that get no edge to their function.
enum class SiteRole : uint8_t { None, Handles, Uses };

// Which way a site's edge to its function points, by the site's kind.
struct SiteRow {
  graph::NodeKind kind;
  SiteRole role;
};
constexpr SiteRow kSiteRoles[] = {
    {graph::NodeKind::QUEUE_CONSUMER, SiteRole::Handles},
    {graph::NodeKind::GRAPHQL_RESOLVER, SiteRole::Handles},
    {graph::NodeKind::WS_HANDLER, SiteRole::Handles},
    {graph::NodeKind::EVENT_HANDLER, SiteRole::Handles},
    {graph::NodeKind::GRPC_SERVER, SiteRole::Handles},
    {graph::NodeKind::RPC_PROCEDURE, SiteRole::Handles},
    {graph::NodeKind::GRPC_CLIENT, SiteRole::Uses},
    {graph::NodeKind::QUEUE_PRODUCER, SiteRole::Uses},
    {graph::NodeKind::GRAPHQL_OPERATION, SiteRole::Uses},
    {graph::NodeKind::WS_CLIENT, SiteRole::Uses},
    {graph::NodeKind::EVENT_EMITTER, SiteRole::Uses},
    {graph::NodeKind::RPC_CALL, SiteRole::Uses},
};

// Kinds absent from the table give None, so a new site kind gets no edge until it has a row.
SiteRole role_of(graph::NodeKind kind) {
  for (const auto& row : kSiteRoles)
    if (row.kind == kind) return row.role;
  return SiteRole::None;
}

}  // namespace

// Keeps the order of first appearance. The search is linear, which suits short lists.
void push_unique(std::string_view text, std::vector<std::string>& list) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.emplace_back(text);
}

// Edges are equal when both ends and the category agree; the first one stays with its confidence
// and later ones are dropped. Only edges recorded in seen count, so callers must keep passing the
// same set for one parse.
void push_edge_once(std::set<EdgeKey>& seen, graph::FileParse& parse, graph::Edge edge) {
  if (seen.emplace(edge.from, edge.to, edge.category).second)
    parse.edges.push_back(std::move(edge));
}

// The direction follows the role: a QUEUE_CONSUMER site points to its function as HANDLED_BY,
// while for a QUEUE_PRODUCER the function points to the site as USES. Other kinds give nullopt.
std::optional<graph::Edge> enclosing_fn_edge(graph::NodeKind site_kind, graph::NodeId site,
                                             graph::NodeId function) {
  graph::Edge e;
  e.confidence = graph::Confidence::Medium;
  switch (role_of(site_kind)) {
    case SiteRole::Handles:
      e.from = site, e.to = function, e.category = graph::EdgeCategory::HANDLED_BY;
      return e;
    case SiteRole::Uses:
      e.from = function, e.to = site, e.category = graph::EdgeCategory::USES;
      return e;
    case SiteRole::None:
      break;
  }
  return std::nullopt;
}

}  // namespace vesk::parsers::code::extractors
