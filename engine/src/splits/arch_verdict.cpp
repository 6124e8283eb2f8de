// Each part against the existing services: aligned with one, cutting one in two, spanning
// several, or holding no located code.
#include <map>

#include "splits/state.hpp"

namespace vesk::engine::splits {

std::vector<ArchRow> arch_verdict(std::span<const PartSummary> parts) {
  std::map<std::string_view, uint64_t> spread;
  for (const PartSummary& p : parts)
    for (const auto& [name, count] : p.services) ++spread[name];
  std::vector<ArchRow> out;
  for (const PartSummary& p : parts) {
    ArchRow row;
    row.part = p.id;
    for (const auto& [name, count] : p.services) row.services.push_back(name);
    if (p.services.empty()) row.verdict = "unplaced";
    else if (p.services.size() == 1) row.verdict = spread[p.services.front().first] > 1 ? "splits_service" : "aligned";
    else row.verdict = "spans_services";
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace vesk::engine::splits
