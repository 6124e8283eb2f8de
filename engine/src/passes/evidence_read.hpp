// Reading an edge's EVIDENCE cell quickly: the compact form the evidence writer makes is read
// without building a JSON document; anything else goes to the strict reader, so the answer
// is always the strict reader's.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/records.hpp"

namespace vesk::engine::passes {

// The first EVIDENCE cell of `cells`, as code_domain::evidence_of reads it. Thread-safe.
std::optional<code_domain::Evidence> read_edge_evidence(std::span<const graph::Cell> cells);

// An EVIDENCE payload whose texts are its own bytes: views into the cell, valid while it is.
struct EvidenceText {
  std::string_view emitter;
  std::optional<std::string_view> rule, file;
  std::optional<uint32_t> line;
  code_domain::EvidenceBasis basis = code_domain::EvidenceBasis::none;

  code_domain::Evidence owned() const;
};

// The compact form with no escape in any text and the line as the writer prints it, read
// without copying: what read_edge_evidence would give for this cell, or none when the cell is
// anything else (then ask read_edge_evidence). Thread-safe.
std::optional<EvidenceText> read_plain_evidence(const graph::Cell& cell);

}  // namespace vesk::engine::passes
