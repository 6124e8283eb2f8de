// The cells-sidecar step of a build: after the passes, every row of a repository's
// ".vesk/cells.jsonl" and ".vesk/vectors.jsonl" is put onto the new graph, and how each row
// fared is reported on standard error. Reads only; runs on the calling thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sidecar/cells.hpp"
#include "vesk/engine/build.hpp"

namespace vesk::engine::build {

struct SidecarReport {
  std::vector<std::string> details;  // in row order
  // A file or line the readers could not read: rows the graph lacks, named in parse_errors.
  std::vector<std::string> unread;
  uint64_t rows = 0, bound = 0, rekeyed = 0, ambiguous = 0, orphaned = 0, rejected = 0;
  // Applied rows of CONSTRAINT, DECISION, CONV, VECTOR, in that order.
  std::array<uint64_t, 4> applied{};
};

void tally_sidecar_outcome(SidecarReport& report, const std::vector<graph::RepoGraph>& repos,
                           graph::CellType cell_type, const std::string& label,
                           const sidecar::CellAnchor& outcome);

// The qname the first repository graph that knows the id gives it, else the id in decimal.
std::string node_qname_or_id(const std::vector<graph::RepoGraph>& repos, graph::NodeId id);

// The "[cells] sidecar ..." summary line of a report.
std::string sidecar_summary_line(const SidecarReport& report, std::string_view root_text);

// Applies the repository's sidecar rows; prints the report; true when a row was applied.
// Does nothing when nothing stands at either path under the root; a path that holds no regular
// file (a FIFO, a folder) is a rejected row with its reason, and with every line the readers
// could not read is appended to `unread` (the build's parse_errors).
bool ingest_cells_sidecar(graph::Graph& g, const RepoSetup& setup,
                          std::vector<std::string>* unread = nullptr);
// The same, handing the report back as well (tests read it).
bool ingest_cells_sidecar(graph::Graph& g, const RepoSetup& setup, SidecarReport* report_out);

}  // namespace vesk::engine::build
