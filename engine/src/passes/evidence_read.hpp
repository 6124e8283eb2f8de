// Reading an edge's EVIDENCE cell quickly: the compact form the evidence writer makes is read
// without building a JSON document; anything else goes to the strict reader, so the answer
// is always the strict reader's.
#pragma once

#include <optional>
#include <span>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/records.hpp"

namespace vesk::engine::passes {

// The first EVIDENCE cell of `cells`, as code_domain::evidence_of reads it. Thread-safe.
std::optional<code_domain::Evidence> read_edge_evidence(std::span<const graph::Cell> cells);

}  // namespace vesk::engine::passes
