// Queue topics and event names written as constants: a file holding such sites is scanned
// again with a lookup that folds the file's own constants, then the repository's, and its
// record takes the folded sites. At most one rescan per file and step.
#include <map>
#include <utility>

#include <fmt/format.h>

#include "build/grafts.hpp"
#include "log.hpp"
#include "parallel/routing.hpp"
#include "vesk/engine/constant_lookup.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/parsers/code/extractors/anchoring.hpp"
#include "vesk/parsers/code/extractors/eventbus.hpp"
#include "vesk/parsers/code/extractors/queues.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/parsers/code/language.hpp"

namespace vesk::engine::build {
namespace {

namespace ex = parsers::code::extractors;
namespace services = ex::services;
using SiteIndex = std::map<std::pair<std::string, graph::NodeId>, std::vector<size_t>>;
using SiteTest = bool (*)(const graph::FileParse&, const graph::Node&);

bool is_queue_site(const graph::FileParse& r, const graph::Node& n) {
  auto k = r.nav.kinds.find(n.id);
  return k != r.nav.kinds.end() &&
         (k->second == graph::NodeKind::QUEUE_CONSUMER || k->second == graph::NodeKind::QUEUE_PRODUCER);
}

// The test needs both the kind and the qualified name, so a node lacking either is no event site.
bool is_event_site(const graph::FileParse& r, const graph::Node& n) {
  auto k = r.nav.kinds.find(n.id);
  auto q = r.nav.qnames.find(n.id);
  return k != r.nav.kinds.end() && q != r.nav.qnames.end() &&
         ex::eventbus::is_event_site_id(k->second, q->second);
}

constexpr size_t kIndexSlice = 64;

// Slices of records are indexed on the pool; joined in slice order, every list keeps walk order.
SiteIndex site_index(rpc_needles::LanguageGroups& groups, SiteTest test) {
  struct Ref {
    // These pointers refer into groups, so no record may be added or removed while the index is
    // being built.
    const std::string* lang;
    const graph::FileParse* record;
    size_t position;  // in its group
  };
  std::vector<Ref> refs;
  for (const auto& [lang, records] : groups)
    for (size_t p = 0; p < records.size(); ++p) refs.push_back({&lang, &records[p], p});
  std::vector<std::vector<std::pair<SiteIndex::key_type, size_t>>> parts(slice_count(refs.size(), kIndexSlice));
  for_slices(refs.size(), kIndexSlice, [&](size_t first, size_t end) {
    // Each slice writes to its own part, so no lock is needed: the slice starting at 128 fills
    // parts[2].
    auto& out = parts[first / kIndexSlice];
    for (size_t i = first; i < end; ++i) {
      const graph::FileParse& r = *refs[i].record;
      for (const auto& n : r.nodes) {
        if (!test(r, n)) continue;
        // Files are looked up by module id, so a site without a parent could not be found and is
        // left out.
        auto parent = r.nav.parents.find(n.id);
        if (parent != r.nav.parents.end()) out.push_back({{*refs[i].lang, parent->second}, refs[i].position});
      }
    }
  });
  SiteIndex index;
  for (auto& part : parts)
    for (auto& [key, p] : part) index[std::move(key)].push_back(p);
  return index;
}

// Compares the start of the raw payload text and does not parse it, so this relies on the file
// being the first key, written without white space.
bool has_position_with(const graph::Node& n, std::string_view needle) {
  for (const auto& c : n.cells)
    if (c.kind == graph::CellType::POSITION && c.payload.kind == graph::PayloadKind::Json &&
        std::string_view(c.payload.data).starts_with(needle))
      return true;
  return false;
}

// The first indexed record with a site of this step whose POSITION names the file.
graph::FileParse* target_record(std::vector<graph::FileParse>& group, const std::vector<size_t>& at,
                                std::string_view needle, SiteTest test) {
  for (size_t p : at) {
    if (p >= group.size() || group[p].nodes.empty() || group[p].nav.kinds.empty()) continue;
    for (const auto& n : group[p].nodes)
      if (test(group[p], n) && has_position_with(n, needle)) return &group[p];
  }
  return nullptr;
}

// files counts the records that took folded sites; unresolved also includes sites from files where
// nothing was folded.
struct FoldTotals {
  uint64_t files = 0, folded = 0, unresolved = 0;
};

// One step over the walked files; `rescan` scans and merges one file, false when it folded
// nothing. A panic in it costs that file only.
template <class Rescan>
FoldTotals fold_sites(rpc_needles::LanguageGroups& groups, const std::vector<WalkedFile>& files,
                      const GraftInputs& in, CollidingFiles& colliding, SiteTest test,
                      std::string_view panic_label, std::vector<std::string>& errors, Rescan rescan) {
  FoldTotals totals;
  SiteIndex index = site_index(groups, test);
  // Returning here also avoids computing the colliding set, which is found on its first call
  // below.
  if (index.empty()) return totals;
  for (const auto& f : files) {
    auto lang = parsers::code::language_for_path(f.path);
    if (!lang) continue;
    // Has to be the same id the sites carry as their parent, which is why the colliding set goes
    // into it.
    graph::NodeId module = parallel::file_module_id(in.repo, colliding(), f.path);
    auto at = index.find({std::string(*lang), module});
    auto group = groups.find(std::string(*lang));
    if (at == index.end() || group == groups.end()) continue;
    // The escaper the POSITION cells are written with; another could skip a file silently.
    std::string needle = fmt::format("{{\"file\":\"{}\",", ex::json_escape(f.path));
    graph::FileParse* target = target_record(group->second, at->second, needle, test);
    if (!target) continue;
    // The returned lookup holds own by reference. That table is a local of the guarded lambda
    // below, so the lookup may be used during the rescan but must not be stored in the merge.
    auto lookup = [&](const services::ConstTable& own) {
      return ex::queues::ConstantLookup(
          [&own, &in](std::string_view name) { return grafts::constant_lookup(own, in.constants, name); });
    };
    // Only reading and scanning happen inside the guard; the record is not handed in, so a panic
    // leaves it as it was.
    auto outcome = parallel::par_item([&] {
      services::ConstTable own = services::scan_file_constants(f.content, *lang);
      return rescan(f, module, *lang, lookup(own));
    });
    if (outcome.panicked()) {
      errors.push_back(fmt::format("{}: PANIC ({})", f.path, panic_label));
      continue;
    }
    auto& [folded, unresolved, result] = *outcome.value;
    totals.folded += folded;
    totals.unresolved += unresolved;
    // Unresolved sites have been counted by now, but with nothing folded the record keeps its
    // first scan.
    if (folded == 0) continue;
    ++totals.files;
    result(*target, module, *lang);
  }
  return totals;
}

}  // namespace

// Supplies the queue scan and its merge to fold_sites. Errors receives one line for each file
// whose scan panicked, and the log line is written only when at least one site was folded or left
// unresolved.
void fold_queue_constants(rpc_needles::LanguageGroups& groups, const std::vector<WalkedFile>& files,
                          const GraftInputs& in, CollidingFiles& colliding,
                          std::vector<std::string>& errors) {
  using Merge = std::function<void(graph::FileParse&, graph::NodeId, std::string_view)>;
  auto totals = fold_sites(
      groups, files, in, colliding, &is_queue_site, "queue const fold", errors,
      [&](const WalkedFile& f, graph::NodeId module, std::string_view, const ex::queues::ConstantLookup& lookup) {
        // The scan is shared because std::function needs a callable that can be copied, and a copy
        // of the lambda then copies just the pointer.
        auto scan = std::make_shared<ex::queues::FoldedRescan>(
            ex::queues::rescan_with_constants(f.content, f.path, module, in.repo, lookup));
        // The rescan's own diagnostics (debug switches); it prints no code-guard line.
        for (const auto* side : {&scan->consumers, &scan->producers})
          for (const auto& line : side->lines) log_line(line);
        // The counts are read now because the merge later moves the scan away.
        uint64_t folded = scan->folded, unresolved = scan->unresolved;
        Merge merge = [scan](graph::FileParse& r, graph::NodeId m, std::string_view lang) {
          const code_domain::Evidence ev{"extractor:queues", "const_fold", std::nullopt, std::nullopt,
                                         code_domain::EvidenceBasis::none};
          // The edges are stamped before the merge, since afterwards they belong to the record and
          // can no longer be told from the others through scan.
          ex::marker_swap::stamp_evidence_with(scan->consumers.edges, ev);
          ex::marker_swap::stamp_evidence_with(scan->producers.edges, ev);
          // Moves out of the shared scan, so a merge may run once at most; fold_sites calls it
          // once or drops it.
          ex::queues::merge_folded_rescan(r, m, lang, std::move(*scan));
        };
        return std::tuple{folded, unresolved, std::move(merge)};
      });
  if (totals.folded + totals.unresolved > 0)
    log_line(fmt::format("[queue-const] folded {} topic sites in {} files (unresolved={}) repo={}",
                         totals.folded, totals.files, totals.unresolved, in.source));
}

// Follows the same path as the queue step with the event site test and event scan. The counts come
// from the scan's counters, and the edges go to the merge without an evidence stamp being set
// here.
void fold_event_constants(rpc_needles::LanguageGroups& groups, const std::vector<WalkedFile>& files,
                          const GraftInputs& in, CollidingFiles& colliding,
                          std::vector<std::string>& errors) {
  using Merge = std::function<void(graph::FileParse&, graph::NodeId, std::string_view)>;
  auto totals = fold_sites(
      groups, files, in, colliding, &is_event_site, "event const fold", errors,
      [&](const WalkedFile& f, graph::NodeId module, std::string_view, const ex::queues::ConstantLookup& lookup) {
        auto scan = std::make_shared<ex::eventbus::EventRescan>(
            ex::eventbus::rescan_with_constants(f.content, f.path, module, in.repo, lookup));
        // These lines are written during the scan, so they appear even for a file whose merge is
        // then skipped because nothing was folded.
        for (const auto* side : {&scan->emitters, &scan->handlers})
          for (const auto& line : side->lines) log_line(line);
        uint64_t folded = scan->counters.folded, unresolved = scan->counters.unresolved;
        Merge merge = [scan](graph::FileParse& r, graph::NodeId m, std::string_view lang) {
          // As in the queue step, the scan is emptied here, which is why its counts were copied
          // beforehand.
          ex::eventbus::merge_folded_rescan(r, m, lang, std::move(*scan));
        };
        return std::tuple{folded, unresolved, std::move(merge)};
      });
  if (totals.folded + totals.unresolved > 0)
    log_line(fmt::format("[event-const] folded {} event sites in {} files (unresolved={}) repo={}",
                         totals.folded, totals.files, totals.unresolved, in.source));
}

}  // namespace vesk::engine::build
