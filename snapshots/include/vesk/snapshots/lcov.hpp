// lcov tracefiles: the line records (SF, DA, end_of_record) of each source file, with its
// repository-relative path when one can be found, and the merge of a run's tracefiles into
// one row per source file. Nothing in a tracefile is an error. Pure apart from making paths
// canonical; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/code_domain/snapshots.hpp"

namespace vesk::snapshots::lcov {

using code_domain::snapshots::LcovFileRecord;

// Rows ordered by sf (bytes).
std::vector<LcovFileRecord> read_lcov(std::string_view text, const std::filesystem::path& repo);
// One row per distinct sf, the first present rel kept, hits added (saturating).
std::vector<LcovFileRecord> merge_lcov(std::span<const LcovFileRecord> rows);
// The canonical repository path and the path as given, '/'-separated, each ending in '/'.
std::vector<std::string> repo_prefixes(const std::filesystem::path& repo);
std::optional<std::string> repo_relative(std::string_view sf, std::span<const std::string> prefixes);

}  // namespace vesk::snapshots::lcov
