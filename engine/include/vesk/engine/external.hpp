// The read side of the snapshot ingest's cells: the churn record of a module's ATTN cell,
// the co-change record of a CO_CHANGES edge's ATTN cell and the entries of a FAIL cell,
// turned back into typed records. Each reader is pure, prints nothing and never fails: a
// cell that is missing or does not decode reads as no record, a failure entry that does not
// decode is left out. Safe to call from any thread over a graph nobody changes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk/graph/model.hpp"
#include "vesk/graph/records.hpp"

namespace vesk::engine::external {

// The first ATTN cell of a module with source "git".
struct ModuleAttnIn {
  uint32_t commits = 0;        // commits of the history window that touched the file
  uint64_t lines_added = 0;
  uint64_t lines_deleted = 0;
  int64_t first = 0;           // commit times
  int64_t last = 0;
  uint64_t window_commits = 0;
  bool operator==(const ModuleAttnIn&) const = default;
};

// The first ATTN cell of a symbol with source "git-blame".
struct SymbolAttnIn {
  int64_t last = 0;            // the newest blame time in the symbol's span
  uint64_t span_changes = 0;
  bool operator==(const SymbolAttnIn&) const = default;
};

// The first ATTN cell of a CO_CHANGES edge.
struct PairAttnIn {
  uint32_t cochanges = 0;      // commits that changed both files
  uint64_t ratio_permille = 0;
  uint64_t window_commits = 0;
  bool operator==(const PairAttnIn&) const = default;
};

// One element of a FAIL payload array, its role read into the flag beside it.
struct FailEntryIn {
  std::string id, test, source, status;
  std::optional<std::string> run, via;
  std::optional<uint32_t> frame;
  uint32_t fails = 1;          // 1 when the element lacks it
  uint32_t window = 1;
  std::optional<uint32_t> latest_seq, last_failed_seq;
  bool operator==(const FailEntryIn&) const = default;
};

// The history record of the first ATTN cell, whichever of the two it is, decoded once.
struct HistoryAttnIn {
  std::optional<ModuleAttnIn> module;
  std::optional<SymbolAttnIn> symbol;
};

std::optional<ModuleAttnIn> module_attn(std::span<const graph::Cell> cells);
std::optional<SymbolAttnIn> symbol_attn(std::span<const graph::Cell> cells);
HistoryAttnIn history_attn(std::span<const graph::Cell> cells);
// The record's `last`, the time history_now takes its newest from; none without a record.
std::optional<int64_t> history_last(const HistoryAttnIn& h);
std::optional<PairAttnIn> pair_attn(std::span<const graph::Cell> cells);
// The newest `last` of a module or symbol record over every node of every repository.
std::optional<int64_t> history_now(const graph::Graph& g);
// (entry, implicated): implicated for the role "implicated", not for "test"; any other role,
// a non-object or a field breaking its type gives none.
std::optional<std::pair<FailEntryIn, bool>> fail_entry(nlohmann::json value);
std::vector<std::pair<FailEntryIn, bool>> fail_entries(std::vector<nlohmann::json> values);

}  // namespace vesk::engine::external
