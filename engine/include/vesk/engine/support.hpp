// Small routines other analyses call for one step each: the suspected-edge summary, the
// layout loader's recorded roots and error text, the feature-flow writer's previous files
// and entry keys, the module set of a build, the module-level test edges, the route-prefix
// scope and the timeline's table of texts. Each is pure over its inputs and never fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk/graph/model.hpp"
#include "vesk/graph/result.hpp"

namespace vesk::engine {

namespace suspected {
struct SuspectedSummary {
  uint64_t triples = 0, orphans = 0, candidates = 0, kept = 0;
  std::map<std::string, uint64_t> by;
};
// "[suspected] triples={} orphans={} candidates={} kept={} by=k:n,k:n".
std::string summary_text(const SuspectedSummary& s);
}  // namespace suspected

namespace persist {
// One manifest row as the loader reads it: the repository id and its recorded root.
struct RootRow {
  uint64_t id = 0;
  std::optional<std::string> root;
};
struct RecordedRoots {
  std::map<uint64_t, std::string> roots;  // by id; a later row for an id wins
  std::vector<std::string> warnings;      // one line per root that was not trusted
};
// Roots recorded in a layout's manifest, joined onto the layout directory and made
// canonical. A manifest is outside input: a root is kept only when it is the layout's own
// repository (the folder holding .vesk/graph) or one of the `trusted` roots the caller
// gave, so a crafted layout cannot point rebuilds or git at another directory.
RecordedRoots recorded_roots(const std::filesystem::path& layout_dir, std::span<const RootRow> rows,
                             std::span<const std::filesystem::path> trusted);
// The message alone, or "{message} - {detail}".
std::string load_error_text(std::string_view message, std::optional<std::string_view> detail);
}  // namespace persist

namespace feature_flows {
// Feature file names of a previous index.json: "features"[i]."file" of the form
// [a-z0-9._-]+.yaml, not starting with '.'.
std::set<std::string> previous_flow_files(std::string_view index_json);
// Full Unicode lower case, then '_' for every space and hyphen-minus.
std::string entry_key(std::string_view name);
}  // namespace feature_flows

namespace parallel {
// Qnames of every MODULE node over the parse records, ascending, each once.
std::set<std::string> module_qnames(std::span<const graph::FileParse> parses);
}  // namespace parallel

namespace tests_for {
// (from, to) of the repository TESTS edges the tests pass drew into a called module.
std::set<std::pair<graph::NodeId, graph::NodeId>> module_level_test_edges(const graph::Graph& g);
}  // namespace tests_for

namespace passes {
// "." for an empty or whole-repository scope text, else the resolved project path.
std::string route_prefix_scope(const graph::Graph& g, std::string_view scope);
}  // namespace passes

namespace timeline {
struct StringTable {
  std::vector<std::string> texts;                    // index order
  std::unordered_map<std::string, uint32_t> index;   // text -> index
};
uint32_t intern(StringTable& t, std::string_view text);
}  // namespace timeline

}  // namespace vesk::engine
