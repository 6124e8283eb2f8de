// Provenance stamping: edges (or nodes) without an EVIDENCE cell get one naming who made them.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/records.hpp"

namespace vesk::engine::extract {

// Items that already carry an EVIDENCE cell keep it; an edge's unnamed call site
// (code_domain::site_evidence) is named. Returns the number stamped or named.
size_t stamp_evidence(std::span<graph::Edge> edges, std::string_view emitter);
size_t stamp_evidence(std::span<graph::Node> nodes, std::string_view emitter);
bool has_evidence(std::span<const graph::Cell> cells);
// Gives every CONTAINS edge of a file's record that reaches a PACKAGE node of the record
// without evidence the unnamed site of that package as this file declares it. One package
// node stands for a namespace all its files share, and its place is the first file's, so
// without this every other file's edge would cite that file. Returns the edges placed.
size_t place_namespace_containment(graph::FileParse& record);
// The EVIDENCE cell naming `emitter`, for stamping many items: its copies share one text
// instead of each owning the bytes.
graph::Cell shared_evidence_cell(std::string_view emitter);

}  // namespace vesk::engine::extract
