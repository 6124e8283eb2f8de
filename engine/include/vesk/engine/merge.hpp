// Merging separately built layouts (one per service) into one graph: members are loaded as
// stored, their pass effects taken back, the union re-run through the whole pass pipeline,
// labels recomputed, caveats printed; persist_merge writes the result as a layout that lists
// its members. Runs on the calling thread.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "vesk/engine/api.hpp"
#include "vesk/store/layout.hpp"

namespace vesk::engine::merge {

struct MergeMember {
  bool repository = false;  // a repository working tree (its default layout), else a layout
  std::string name;         // plain and unique within one merge
  std::filesystem::path dir;
};

struct MergedGraph {
  BuildOutput built;  // graph, labels, roots, parse errors, counts
  std::vector<store::layout::ForeignShard> foreign;
  std::vector<std::string> caveats;
  std::vector<store::layout::MemberMeta> members;
};

Status validate_member_names(const std::vector<MergeMember>& members);
Result<MergedGraph> merge_layouts(const std::vector<MergeMember>& members);
Status persist_merge(const MergedGraph& m, const std::filesystem::path& out, std::string_view writer);

}  // namespace vesk::engine::merge
