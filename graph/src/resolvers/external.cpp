// External endpoints: every call site marked external and no host the build knows.
#include <algorithm>

#include "framework.hpp"
#include "vesk/graph/http_routes.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::graph::resolvers::http {
namespace {

// Walks the endpoint table and keeps the ids of endpoints whose call sites are all marked external
// and whose host names match no owner in the index built from the same repositories. Hosts are
// compared whole first and then label by label. The generic labels listed here are left out of the
// second step, since a match on one would say little about which service is meant.
constexpr std::string_view kGenericLabels[] = {"gateway", "backend", "service", "static", "server",
                                               "api",     "www",     "app",     "web",    "cdn"};

bool known(const host::HostOwnerIndex& owners, std::string_view name) {
  return owners.owners.contains(host::normalize_service_name(name));
}

}  // namespace

// An engaged result means external, even when the list is empty: that is a marked endpoint with no
// readable host. Nothing is returned when there is no endpoint hit, when one hit lacks the mark,
// or when a host is known.
std::optional<std::vector<std::string>> external_hosts(const host::HostOwnerIndex& owners,
                                                       std::span<const Cell* const> cells) {
  bool marked = false;
  for (const Cell* c : cells) {
    if (c->kind != CellType::ENDPOINT_HIT) continue;
    if (c->payload.kind != PayloadKind::Json ||
        c->payload.data.find("\"external\":true") == std::string::npos)
      return std::nullopt;
    marked = true;
  }
  if (!marked) return std::nullopt;
  auto hosts = host::host_names(cells).value_or(std::vector<std::string>{});
  for (const std::string& h : hosts)
    if (host_known(owners, h)) return std::nullopt;
  return hosts;
}

// "api.billing.internal" is looked up whole, then "api" is skipped as generic and "billing" and
// "internal" are tried in turn.
bool host_known(const host::HostOwnerIndex& owners, std::string_view host) {
  std::string lower(host::host_text(host));
  for (char& ch : lower) ch = text::ascii_lower(ch);
  if (known(owners, lower)) return true;
  // A name without dots is its own single label and has just been looked up.
  if (lower.find('.') == std::string::npos) return false;
  for (std::string_view label : split_nonempty(lower, '.')) {
    bool generic = false;
    for (std::string_view gl : kGenericLabels) generic = generic || label == gl;
    if (!generic && known(owners, label)) return true;
  }
  return false;
}

std::unordered_set<NodeId> external_endpoint_ids(std::span<const RepoGraph> repos,
                                                 const KindIndex* given) {
  std::optional<KindIndex> own_kinds;
  const KindIndex* kinds = &current_kind_index(repos, given, own_kinds);
  host::LabelInterner labels;
  host::HostOwnerIndex owners = host::HostOwnerIndex::build(repos, labels, kinds);
  std::unordered_set<NodeId> out;
  for (const EndpointRecord& rec : endpoint_table(repos, kinds)) {
    auto parsed = parse_endpoint_name(rec.name);
    // Without a parsed, resolved path the endpoint is left out, whatever its cells say.
    if (!parsed || parsed->second == "<unresolved>") continue;
    if (external_hosts(owners, rec.cells)) out.insert(rec.id);
  }
  return out;
}

}  // namespace vesk::graph::resolvers::http
