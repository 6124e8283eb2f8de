// Provenance stamping: edges (or nodes) without an EVIDENCE cell get one naming who made them.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "vesk/graph/records.hpp"

namespace vesk::engine::extract {

// Items that already carry an EVIDENCE cell keep it. Returns the number stamped.
size_t stamp_evidence(std::span<graph::Edge> edges, std::string_view emitter);
size_t stamp_evidence(std::span<graph::Node> nodes, std::string_view emitter);
bool has_evidence(std::span<const graph::Cell> cells);
// The EVIDENCE cell naming `emitter`, for stamping many items: its copies share one text
// instead of each owning the bytes.
graph::Cell shared_evidence_cell(std::string_view emitter);

}  // namespace vesk::engine::extract
