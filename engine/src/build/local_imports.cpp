// The last graft step: IMPORTS cells leave out what the repository declares itself, so they
// list the file's outside dependencies only. The imports are read first, record by record;
// then the declarations answer only what they ask; then each record's cells are rewritten.
// Each of the three runs in slices on the pool (a record is written by one job only) and the
// slices are merged in walk order.
#include <fmt/format.h>

#include "build/grafts.hpp"
#include "build/import_cells.hpp"
#include "log.hpp"

namespace vesk::engine::build {
namespace {

constexpr size_t kProbeSlice = 64;
constexpr size_t kRecordSlice = 32;
constexpr size_t kPathSlice = 512;

struct RecordRef {
  std::string_view language;
  graph::FileParse* record = nullptr;
  bool imports = false;  // the record carries an IMPORTS cell
  std::vector<ImportProbe> probes;
};

}  // namespace

void filter_repository_imports(rpc_needles::LanguageGroups& groups, const std::vector<WalkedFile>& files,
                               const GraftInputs& in) {
  std::vector<RecordRef> refs;
  for (auto& [lang, records] : groups)
    for (auto& r : records) refs.push_back({lang, &r, false, {}});
  PathAliases aliases;
  for (const auto& group : in.ts_aliases)
    for (const auto& alias : group.patterns) aliases.add(alias.pattern);

  // What the imports ask.
  std::vector<AskedNames> asked(slice_count(refs.size(), kProbeSlice));
  for_slices(refs.size(), kProbeSlice, [&](size_t first, size_t end) {
    for (size_t i = first; i < end; ++i) {
      RecordRef& r = refs[i];
      r.imports = has_imports_cell(*r.record);
      if (!r.imports) continue;
      r.probes = import_probes(*r.record, r.language, aliases);
      asked[first / kProbeSlice].add(r.probes);
    }
  });
  const ImportQueries q = merge_asked(asked, [](size_t n, const std::function<void(size_t)>& job) {
    parallel::run_indexed(n, job);
  });
  asked.clear();

  // What the repository declares of it: the records that carry imports, the walked paths
  // and the crate names.
  LocalNames index(q);
  if (!q.empty()) {
    const size_t record_slices = slice_count(refs.size(), kRecordSlice);
    std::vector<LocalHits> hits(record_slices + slice_count(files.size(), kPathSlice) + 1);
    parallel::run_indexed(hits.size(), [&](size_t k) {
      LocalHits& h = hits[k];
      if (k < record_slices) {
        for (size_t i = k * kRecordSlice; i < std::min(refs.size(), (k + 1) * kRecordSlice); ++i)
          if (refs[i].imports) h.add_record(*refs[i].record, q);
      } else if (k + 1 < hits.size()) {
        size_t first = (k - record_slices) * kPathSlice;
        for (size_t i = first; i < std::min(files.size(), first + kPathSlice); ++i)
          h.add_walked_path(files[i].path, q);
      } else {
        for (const auto& crate : in.crates) h.add_package(crate.name, q);
      }
    });
    for (const auto& h : hits) index.add(h);
  }

  std::vector<ImportFilterCounts> counts(slice_count(refs.size(), kRecordSlice));
  for_slices(refs.size(), kRecordSlice, [&](size_t first, size_t end) {
    ImportFilterCounts& c = counts[first / kRecordSlice];
    for (size_t i = first; i < end; ++i) {
      if (!refs[i].imports) continue;
      auto one = filter_local_imports(*refs[i].record, refs[i].probes, q, index);
      c.kept += one.kept;
      c.dropped += one.dropped;
      std::vector<ImportProbe>().swap(refs[i].probes);  // freed on the worker, not after the pool
    }
  });
  uint64_t kept = 0, dropped = 0, filtered_groups = 0;
  for (const auto& c : counts) {
    kept += c.kept;
    dropped += c.dropped;
  }
  const std::string_view* group = nullptr;
  for (const auto& r : refs)
    if (r.imports && (!group || *group != r.language)) {
      ++filtered_groups;
      group = &r.language;
    }
  if (filtered_groups > 0)
    log_line(fmt::format("[imports] local-filter: kept {}, dropped {} intra-repo name(s) across {} language "
                         "group(s) repo={}",
                         kept, dropped, filtered_groups, in.source));
}

}  // namespace vesk::engine::build
