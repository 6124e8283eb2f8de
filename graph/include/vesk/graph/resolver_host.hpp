// Host facts of client nodes and the narrowing of candidate lists by who owns a host:
// host names read from ENDPOINT_HIT cells, the service-name key, host labels of candidate
// qnames, the owner index (projects and workload resources), and the rpc/graphql context.
// All of it lives for one resolver run on the pass thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vesk/graph/model.hpp"
#include "vesk/graph/resolvers.hpp"

namespace vesk::graph::resolvers::host {

// The hosts of one node: absent unless every ENDPOINT_HIT cell states its hosts.
std::optional<std::vector<std::string>> host_names(std::span<const Cell* const> cells);
std::optional<std::vector<std::string>> host_names(std::span<const Cell> cells);
// The services a client's URL names by the variable it starts from, one per ENDPOINT_HIT
// cell (`${CART_URL}/api/cart`, `cartServiceUrl + "/x"` -> "cart"): absent unless every such
// cell's URL text ("template", else "raw") begins with a variable whose name holds more than
// words for a URL or its parts.
std::optional<std::vector<std::string>> base_variable_hosts(std::span<const Cell* const> cells);
// The raw value of "key":"..." (escapes kept), a view into `text`.
std::optional<std::string_view> json_string_value(std::string_view text, std::string_view key);
// "Orders_Service.default.svc" -> "orders"; "billing-api-server" -> "billing".
std::string normalize_service_name(std::string_view s);
// White space and '%' written as %XX.
std::string encode_label(std::string_view s);
// "user@Orders-API:8080" -> "Orders-API": the text after the last '@', a numeric port cut.
std::string_view host_text(std::string_view host);
// The key a caller's host text is compared under: after the last '@', port dropped,
// normalised.
std::string host_key(std::string_view host);

struct LabelInterner {
  std::vector<std::string> names;
  std::unordered_map<std::string, uint32_t> index;
  std::optional<uint32_t> intern(std::string_view label);
  std::optional<uint32_t> lookup(std::string_view raw) const;
};

struct OwnerKey {
  RepoId repo = 0;
  std::optional<uint32_t> label;
  auto operator<=>(const OwnerKey&) const = default;
};
using OwnerSet = std::set<OwnerKey>;

struct HostOwnerIndex {
  std::unordered_map<std::string, OwnerSet> owners;
  uint64_t aliases = 0;
  // With `kinds` current for `repos`, only project and infrastructure nodes are visited.
  static HostOwnerIndex build(std::span<const RepoGraph> repos, const LabelInterner& labels,
                              const KindIndex* kinds = nullptr);
};

// "apps/web" owns "apps/web/main"; the longest owner wins, then the bytewise greater.
std::optional<std::string> owning_project(std::span<const std::string> projects,
                                          std::string_view path);
// "a::b::c" -> "a/b/c"; absent without "::".
std::optional<std::string> module_path(std::string_view qname);

// Keeps the candidates owned by the owners of every host (when that is some but not all):
// 0 unchanged, 1 narrowed, 2 narrowed and a dropped candidate shares a kept one's repo.
// `key_of(candidate)` gives a candidate's OwnerKey.
template <class T, class KeyOf>
int narrow_by_owner(const HostOwnerIndex& index,
                    const std::optional<std::vector<std::string>>& hosts, std::vector<T>& cands,
                    KeyOf key_of);

// The narrowing context of the rpc and graphql resolvers.
struct HostIndex {
  LabelInterner labels;
  std::span<const RepoGraph> repos;
  std::unordered_map<NodeId, std::vector<const Cell*>> caller_cells;
  std::unordered_map<NodeId, OwnerKey> candidate_owner;
  std::optional<HostOwnerIndex> owner_index;

  // With a current by-kind index, only the nodes of the two kinds are visited.
  static HostIndex build(std::span<const RepoGraph> repos, NodeKind caller, NodeKind candidate,
                         const KindIndex* kinds = nullptr);
  bool narrow(NodeId caller, std::vector<std::pair<NodeId, Confidence>>& cands);
};

// ---- template body ----
bool owners_known(const HostOwnerIndex& index, const std::vector<std::string>& hosts,
                  OwnerSet& owners);

template <class T, class KeyOf>
int narrow_by_owner(const HostOwnerIndex& index,
                    const std::optional<std::vector<std::string>>& hosts, std::vector<T>& cands,
                    KeyOf key_of) {
  if (!hosts || cands.size() < 2) return 0;
  OwnerSet owners;
  if (!owners_known(index, *hosts, owners)) return 0;
  std::vector<char> match(cands.size(), 0);
  size_t m = 0;
  for (size_t i = 0; i < cands.size(); ++i) {
    OwnerKey k = key_of(cands[i]);
    if (owners.contains(OwnerKey{k.repo, std::nullopt}) || (k.label && owners.contains(k))) {
      match[i] = 1;
      ++m;
    }
  }
  if (m == 0 || m == cands.size()) return 0;
  std::set<RepoId> kept;
  for (size_t i = 0; i < cands.size(); ++i)
    if (match[i]) kept.insert(key_of(cands[i]).repo);
  int result = 1;
  for (size_t i = 0; i < cands.size(); ++i)
    if (!match[i] && kept.contains(key_of(cands[i]).repo)) result = 2;
  std::vector<T> out;
  for (size_t i = 0; i < cands.size(); ++i)
    if (match[i]) out.push_back(std::move(cands[i]));
  cands = std::move(out);
  return result;
}

}  // namespace vesk::graph::resolvers::host
