// The graft step of the language phase: what it reads and what it reports back.
#pragma once

#include <algorithm>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "build/colliding_files.hpp"
#include "build/walk_records.hpp"
#include "vesk/engine/import_paths.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/engine/steps/cargo_crates.hpp"
#include "vesk/engine/steps/rpc_needles.hpp"
#include "vesk/engine/overlay/overlay.hpp"
#include "vesk/parsers/code/extractors/constants.hpp"

namespace vesk::engine::build {

using rpc_needles::ProtoIndexEntry;
using lang_build::CargoCrate;

// Read only for the step's whole run.
struct GraftInputs {
  graph::RepoId repo = 0;
  std::span<const ProtoIndexEntry> proto_services;
  std::span<const ProjectRootEntry> projects;
  std::span<const CargoCrate> crates;
  std::span<const TsAliasGroup> ts_aliases;
  std::string_view source;  // repo= of the report lines
  // The repository's constant table, folded into endpoint templates; null folds nothing.
  const parsers::code::extractors::services::ConstTable* constants = nullptr;
  // The loaded overlay when the build uses it (its [[wrapper]] stanzas and their warnings);
  // null declares no wrapper.
  const overlay::OverlayFile* overlay = nullptr;
  // Per walked file, in walk order, what the parse's presence pass saw of the RPC gate needles
  // (ExtractedFiles::rpc_gates); a file past its end, or with none, has its text searched.
  std::span<const std::optional<parsers::code::extractors::grpc::RpcGateHits>> rpc_gates;
};

// The RPC needle step's figures; the language phase prints `needle_files` in "[parallel]".
struct GraftCounts {
  uint64_t connect_procedures = 0, connect_calls = 0, twirp_procedures = 0, twirp_calls = 0;
  uint64_t ambiguous = 0;  // Connect and Twirp sites whose service name is ambiguous
  uint64_t unowned = 0;    // procedures without an implementing method
  uint64_t needle_files = 0;  // files the RPC needle map did not skip
  uint64_t client_stub_needles = 0, server_markers = 0;
};

// The records of every language group, groups in name order and records in walk order, so
// per-record work can run in slices.
std::vector<graph::FileParse*> record_list(rpc_needles::LanguageGroups& groups);

// Runs job(first, end) for the slices [k*size, min(n, (k+1)*size)) of [0, n), side by side on
// the pool (in order on the caller without one). Callers keep one result per slice and merge
// them in slice order, so nothing depends on scheduling.
inline size_t slice_count(size_t n, size_t size) { return (n + size - 1) / size; }
template <class Job>
void for_slices(size_t n, size_t size, Job&& job) {
  parallel::run_indexed(slice_count(n, size), [&](size_t k) { job(k * size, std::min(n, (k + 1) * size)); });
}

// Step 6: ROUTE nodes of the file-based pages under page-router package folders, and the
// "[nav-pages]" line (page_routes.cpp).
void collect_page_routes(rpc_needles::LanguageGroups& groups, const std::vector<WalkedFile>& files,
                         const GraftInputs& in, CollidingFiles& colliding,
                         std::vector<std::string>& errors);

// Steps 7 and 8: constant rescans of files holding queue or event sites (const_fold_sites.cpp).
void fold_queue_constants(rpc_needles::LanguageGroups& groups, const std::vector<WalkedFile>& files,
                          const GraftInputs& in, CollidingFiles& colliding,
                          std::vector<std::string>& errors);
void fold_event_constants(rpc_needles::LanguageGroups& groups, const std::vector<WalkedFile>& files,
                          const GraftInputs& in, CollidingFiles& colliding,
                          std::vector<std::string>& errors);

// Step 14: the local import filter and its "[imports] local-filter" line (local_imports.cpp).
void filter_repository_imports(rpc_needles::LanguageGroups& groups, const std::vector<WalkedFile>& files,
                               const GraftInputs& in);

// The fourteen steps in their fixed order, each over the records as the earlier left them.
// Changes `groups` in place; failures become texts appended to `errors`. Never throws.
GraftCounts apply_grafts(rpc_needles::LanguageGroups& groups, const std::vector<WalkedFile>& files,
                         const GraftInputs& in, std::vector<std::string>& errors);

}  // namespace vesk::engine::build
