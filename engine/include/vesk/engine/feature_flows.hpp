// Feature flows: the graph's entry points keyed by feature word or by their own entry key,
// one record per key with each entry's callers, forward steps and weakest confidence, the
// services met and the data the code reaches. Every call only reads the graph, runs on the
// calling thread and keeps nothing between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/code_domain/services.hpp"
#include "vesk/engine/answers.hpp"
#include "vesk/engine/support.hpp"
#include "vesk/graph/result.hpp"

namespace vesk::engine::feature_flows {

enum class FeatureGrouping : uint8_t { feature, entry };

// Trimmed, ASCII case folded: "feature" or "entry"; none for anything else.
std::optional<FeatureGrouping> parse_group_by(std::string_view text);
std::string_view grouping_word(FeatureGrouping g);
// Full lower case; runs of anything but [a-z0-9_.] as one '-'; 64 bytes; no '-' or '.' at the ends.
std::string slug(std::string_view text);
std::string prefixed_slug(std::string_view prefix, std::string_view word);
std::string strip_channel_prefix(std::string_view text);
std::string feature_key(graph::NodeKind kind, std::string_view qname, std::string_view name);
// The first static path segment of a route text, "root" when none.
std::string path_word(std::string_view route);

struct FeatureEntryPoint {
  std::string name, qname;
  graph::NodeId id = 0;
  graph::NodeKind kind{};
  std::string key;
};
// Sorted by (key, qname, id); a repeated key becomes "{key}-2", "{key}-3", ...
void unique_entry_keys(std::vector<FeatureEntryPoint>& entries);

struct FeatureFlowOptions {
  std::optional<std::string> feature, scope;
  uint64_t depth = 6;
  uint64_t callers_depth = 3;
  FeatureGrouping grouping = FeatureGrouping::feature;
};

struct FeatureStep {
  std::string qname, kind;
  std::optional<std::string> service, via;
  std::string confidence = "strong";
  bool cross_service = false;
  uint64_t depth = 0;
  std::optional<std::string> file;
  std::optional<int64_t> line;
  bool operator==(const FeatureStep&) const = default;
};

struct FeatureEntryRow {
  FeatureStep entry;
  std::string weakest = "strong";
  std::vector<FeatureStep> callers, steps;
  bool operator==(const FeatureEntryRow&) const = default;
};

struct FeatureDataSource {
  std::string qname, kind, via, tier, from;
  bool operator==(const FeatureDataSource&) const = default;
};

struct FeatureFlow {
  std::string feature;
  std::vector<std::string> services;
  std::vector<FeatureEntryRow> entries;
  std::vector<FeatureDataSource> data_sources;
  bool operator==(const FeatureFlow&) const = default;
};

// Sorted by feature. Prints the "[feature-flows] features=..." line.
std::vector<FeatureFlow> feature_flows(const answers::AnswerGraph& a, const code_domain::RepoLabels& labels,
                                       const FeatureFlowOptions& o);
std::string feature_flows_json(std::span<const FeatureFlow> flows);
// Compact JSON objects of one step and one data-source row.
std::string step_json(const FeatureStep& s);
std::string data_source_json(const FeatureDataSource& d);

// ---- feature-flow files ----

struct FlowsWriteReport {
  uint64_t written = 0, unchanged = 0, removed = 0;
};

// <repo>/.vesk/graph/flows
std::filesystem::path default_flows_dir(const std::filesystem::path& repo);
bool is_file_safe_key(std::string_view key);
std::string render_yaml(const FeatureFlow& f, FeatureGrouping g);
// The pretty index.json text, with its final line feed.
std::string render_index(std::span<const FeatureFlow> flows, FeatureGrouping g);
// Writes `<dir>/<name>` through an exclusively created ".<name>.tmp" and a rename, only when
// the bytes differ; true when it wrote. Neither the target nor the temporary file is followed
// when it is a link, and a target that is no regular file counts as different.
Result<bool> write_via_temp(const std::filesystem::path& dir, const std::string& name, std::string_view bytes);
// Refuses a directory inside a repository but not under its .vesk, bad or repeated keys, and a
// target that an existing link below a repository root would redirect; then writes each
// changed file, removes the files only the previous index.json listed, and the index.
Result<FlowsWriteReport> write_feature_flows(std::span<const std::filesystem::path> roots,
                                             const std::filesystem::path& out_dir,
                                             std::span<const FeatureFlow> records, FeatureGrouping g);

}  // namespace vesk::engine::feature_flows
