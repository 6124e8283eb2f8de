// The last graft step: IMPORTS cells leave out what the repository declares itself, so they
// list the file's outside dependencies only.
#include <fmt/format.h>

#include "build/grafts.hpp"
#include "build/import_cells.hpp"
#include "log.hpp"

namespace vesk::engine::build {

void filter_repository_imports(rpc_needles::LanguageGroups& groups, const std::vector<WalkedFile>& files,
                               const GraftInputs& in) {
  LocalNames index;
  for (const auto& [lang, records] : groups)
    for (const auto& r : records)
      if (has_imports_cell(r)) index.add_record(r);
  for (const auto& f : files) index.add_walked_path(f.path);
  for (const auto& crate : in.crates) index.add_package(crate.name);
  for (const auto& group : in.ts_aliases)
    for (const auto& alias : group.patterns) index.add_alias(alias.pattern);
  uint64_t kept = 0, dropped = 0, filtered_groups = 0;
  for (auto& [lang, records] : groups) {
    bool any = false;
    for (auto& r : records) {
      if (!has_imports_cell(r)) continue;
      auto counts = filter_local_imports(r, lang, index);
      kept += counts.kept;
      dropped += counts.dropped;
      any = true;
    }
    if (any) ++filtered_groups;
  }
  if (filtered_groups > 0)
    log_line(fmt::format("[imports] local-filter: kept {}, dropped {} intra-repo name(s) across {} language "
                         "group(s) repo={}",
                         kept, dropped, filtered_groups, in.source));
}

}  // namespace vesk::engine::build
