// The hosts of an endpoint whose server is outside the build, read from its ORIGIN and
// ENDPOINT_HIT cells.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "vesk/engine/serves.hpp"

namespace vesk::engine::serves {

// Nullopt means that no ORIGIN cell marks the endpoint as external; an empty vector means it is
// external but no host is known. Callers must keep the two apart.
std::optional<std::vector<std::string>> external_hosts(std::span<const graph::Cell* const> cells) {
  bool external = false;
  std::vector<std::string> hosts;
  for (const graph::Cell* c : cells) {
    if (c->payload.kind == graph::PayloadKind::Bytes) continue;
    if (c->kind != graph::CellType::ORIGIN && c->kind != graph::CellType::ENDPOINT_HIT) continue;
    // With exceptions turned off, malformed JSON comes back as a discarded value, and that cell is
    // skipped.
    auto v = nlohmann::json::parse(c->payload.data.view(), nullptr, false);
    if (v.is_discarded() || !v.is_object()) continue;
    if (c->kind == graph::CellType::ORIGIN) {
      auto p = v.find("provenance");
      // One external ORIGIN is enough, and later cells can't undo it.
      external = external || (p != v.end() && p->is_string() && p->get_ref<const std::string&>() == "external");
      continue;
    }
    auto ext = v.find("external");
    auto host = v.find("host");
    if (ext != v.end() && ext->is_boolean() && ext->get<bool>() && host != v.end() && host->is_string())
      hosts.push_back(host->get<std::string>());
  }
  if (!external) return std::nullopt;
  // Sorting must come first, since std::unique removes only neighbouring duplicates.
  std::sort(hosts.begin(), hosts.end());
  hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
  return hosts;
}

}  // namespace vesk::engine::serves
