// Cells and vectors sidecar at build: read both files, convert, match, apply, tally, report.
#include "sidecar/ingest.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "log.hpp"
#include "sidecar/rows.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::build {

namespace fs = std::filesystem;
using sidecar::CellAnchor;

namespace {

constexpr graph::CellType kWritable[] = {graph::CellType::CONSTRAINT, graph::CellType::DECISION,
                                         graph::CellType::CONV, graph::CellType::VECTOR};
static_assert(std::size(kWritable) == std::tuple_size_v<decltype(SidecarReport::applied)>);
constexpr size_t kMaxDetailLines = 32;

// Something stands at the path: a regular file is read, anything else (a FIFO, a folder, a
// link out of the repository) is rejected with its reason by the reader, never passed over as
// if no decision were stored.
bool present(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

CellAnchor rejection(std::string message) {
  CellAnchor a;
  a.kind = CellAnchor::Kind::Rejected;
  a.message = std::move(message);
  return a;
}

// Why a stored row is left out of the graph; none when it was applied.
std::optional<std::string> unapplied_reason(std::string_view qname, const CellAnchor& outcome) {
  switch (outcome.kind) {
    case CellAnchor::Kind::Ambiguous: return sidecar::tie_message(qname, outcome);
    case CellAnchor::Kind::Orphaned: return std::string("no node has this qname");
    case CellAnchor::Kind::Rejected: return outcome.message;
    case CellAnchor::Kind::Bound:
    case CellAnchor::Kind::Rekeyed: break;
  }
  return std::nullopt;
}

void print_report(const SidecarReport& r, std::string_view root_text) {
  log_line(sidecar_summary_line(r, root_text));
  for (size_t i = 0; i < r.details.size() && i < kMaxDetailLines; ++i)
    log_line("[cells] " + r.details[i]);
  if (r.details.size() > kMaxDetailLines)
    log_line(fmt::format("[cells] ... {} more detail lines", r.details.size() - kMaxDetailLines));
}

}  // namespace

std::string node_qname_or_id(const std::vector<graph::RepoGraph>& repos, graph::NodeId id) {
  for (const auto& r : repos)
    if (auto q = r.nav.qnames.find(id); q != r.nav.qnames.end()) return q->second;
  return std::to_string(id);
}

void tally_sidecar_outcome(SidecarReport& report, const std::vector<graph::RepoGraph>& repos,
                           graph::CellType cell_type, const std::string& label,
                           const CellAnchor& outcome) {
  auto applied = [&] {
    for (size_t i = 0; i < std::size(kWritable); ++i)
      if (kWritable[i] == cell_type) ++report.applied[i];
  };
  switch (outcome.kind) {
    case CellAnchor::Kind::Bound:
      ++report.bound;
      applied();
      break;
    case CellAnchor::Kind::Rekeyed:
      ++report.rekeyed;
      applied();
      report.details.push_back(fmt::format("rekeyed {} -> {} tier={}", label,
                                           node_qname_or_id(repos, outcome.node),
                                           sidecar::tier_word(outcome.tier)));
      break;
    case CellAnchor::Kind::Ambiguous:
      ++report.ambiguous;
      report.details.push_back(fmt::format("ambiguous {} (not applied; smallest candidate {})",
                                           label, node_qname_or_id(repos, outcome.node)));
      break;
    case CellAnchor::Kind::Orphaned:
      ++report.orphaned;
      report.details.push_back(fmt::format("orphaned {}", label));
      break;
    case CellAnchor::Kind::Rejected:
      ++report.rejected;
      report.details.push_back(fmt::format("rejected {}: {}", label, outcome.message));
      break;
  }
}

std::string sidecar_summary_line(const SidecarReport& r, std::string_view root_text) {
  std::string types;
  for (size_t i = 0; i < std::size(kWritable); ++i)
    types += fmt::format("{}{}={}", i ? " " : "", graph::cell_type_name(kWritable[i]),
                         r.applied[i]);
  return fmt::format("[cells] sidecar repo={} rows={} bound={} rekeyed={} ambiguous={} "
                     "orphaned={} rejected={} ({})",
                     root_text, r.rows, r.bound, r.rekeyed, r.ambiguous, r.orphaned, r.rejected,
                     types);
}

bool ingest_cells_sidecar(graph::Graph& g, const RepoSetup& setup, SidecarReport* report_out) {
  const fs::path cells_path = setup.root / ".vesk" / "cells.jsonl";
  const fs::path vectors_path = setup.root / ".vesk" / "vectors.jsonl";
  if (!present(cells_path) && !present(vectors_path)) return false;

  auto cells = sidecar::read_cell_rows(cells_path, setup.root);
  auto vectors = sidecar::read_vector_rows(vectors_path, setup.root);
  SidecarReport report;
  for (const auto* errors : {&cells.errors, &vectors.errors})
    for (const auto& e : *errors) {
      ++report.rows;
      ++report.rejected;
      report.details.push_back("rejected " + e);
      report.unread.push_back(e + " (stored cells left out of the graph)");
    }

  if (!cells.rows.empty() || !vectors.rows.empty()) {
    const bool hinted =
        std::any_of(cells.rows.begin(), cells.rows.end(), [](const auto& r) { return r.hint.has_value(); }) ||
        std::any_of(vectors.rows.begin(), vectors.rows.end(), [](const auto& r) { return r.hint.has_value(); });
    auto index = sidecar::build_qname_index(g, setup.repo, hinted);
    // Rows of one node share its entry cell: parsed once, written once.
    sidecar::EntryBatch batch;
    // `write` puts one row onto the graph; the row's label is made only for a detail line.
    // A row written while no fresh layout could place it was answered "pending": one the
    // build cannot apply either (two nodes tie for it, no node has its qname, its entry is
    // refused) is named in the build's unread list, never dropped in silence.
    auto apply = [&](auto write, graph::CellType type, const std::string& qname, auto label) {
      ++report.rows;
      CellAnchor outcome;
      try {
        if (auto set = write(); !set) {
          outcome = rejection(std::move(set.error()));
        } else {
          outcome = std::move(*set);
        }
      } catch (const std::exception& e) {  // out of memory on one row: the build goes on
        outcome = rejection(e.what());
      }
      tally_sidecar_outcome(report, g.repos, type,
                            outcome.kind == CellAnchor::Kind::Bound ? std::string() : label(), outcome);
      if (auto why = unapplied_reason(qname, outcome))
        report.unread.push_back(fmt::format("{}: not applied: {}", label(), *why));
    };
    for (const auto& row : cells.rows) {
      auto type = graph::cell_type_from_name(row.cell);
      apply(
          [&]() -> std::expected<CellAnchor, std::string> {
            auto w = sidecar::cell_row_entry(row);
            if (!w) return rejection(std::move(w.error()));
            return sidecar::set_graph_entry(g, index, w->request, w->entry, &batch);
          },
          type.value_or(graph::CellType{}), row.qname,
          [&] { return fmt::format(".vesk/cells.jsonl qname={} cell={}", row.qname, row.cell); });
    }
    for (const auto& row : vectors.rows) {
      apply(
          [&]() -> std::expected<CellAnchor, std::string> {
            auto w = sidecar::vector_row_into_write(row);
            if (!w) return rejection(std::move(w.error()));
            return sidecar::set_graph_cell(g, index, *w, &batch);
          },
          graph::CellType::VECTOR, row.qname,
          [&] { return fmt::format(".vesk/vectors.jsonl qname={} cell=VECTOR", row.qname); });
    }
    sidecar::flush_entry_batch(g, batch);
  }

  print_report(report, setup.source);
  bool changed = report.bound + report.rekeyed > 0;
  if (report_out) *report_out = std::move(report);
  return changed;
}

bool ingest_cells_sidecar(graph::Graph& g, const RepoSetup& setup, std::vector<std::string>* unread) {
  SidecarReport report;
  bool changed = ingest_cells_sidecar(g, setup, &report);
  if (unread) unread->insert(unread->end(), report.unread.begin(), report.unread.end());
  return changed;
}

}  // namespace vesk::engine::build
