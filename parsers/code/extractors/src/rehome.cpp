// Rehoming of file-level reads onto the functions that hold them, and the read-only census
// of anchoring and reads over finished records.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <unordered_map>

#include "vesk/parsers/code/extractors/anchoring.hpp"

namespace vesk::parsers::code::extractors::marker_swap {
namespace {

using graph::EdgeCategory;
using graph::NodeKind;

// Gives the edge's access mode only when its cell holds text and that text is one of the three
// known modes. A missing cell, another payload kind or other text all come back as nullopt, which
// callers treat as an unknown mode.
std::optional<std::string> valid_mode(const graph::Edge& e) {
  const graph::Cell* c = graph::find_cell(e.cells, graph::CellType::ACCESS_MODE);
  if (!c || c->payload.kind != graph::PayloadKind::Text) return std::nullopt;
  const std::string m = c->payload.data.str();
  if (m == "read" || m == "write" || m == "read_write") return m;
  return std::nullopt;
}

// An absent mode gives way to the other side, equal modes stay, and any two different modes widen
// to read_write. So read with write gives read_write, as does read_write with read, and the order
// of the sites cannot change the result.
std::optional<std::string> merge_mode(const std::optional<std::string>& a,
                                      const std::optional<std::string>& b) {
  if (!a) return b;
  if (!b || *a == *b) return a;
  return std::string("read_write");
}

enum class ReadKind : uint8_t { data, config, flag };

// Only READS_CONFIG edges are split by emitter. Any other category counts as data, whatever its
// emitter.
ReadKind read_kind(EdgeCategory c, std::string_view emitter) {
  if (c == EdgeCategory::READS_CONFIG)
    return emitter == "extractor:secrets_flags" ? ReadKind::flag : ReadKind::config;
  return ReadKind::data;
}

// Only data reads are broken down by mode. Each one raises data_fn and exactly one of the four
// mode counters, so read + write + read_write + unknown equals data_fn.
void count_fn(AccessCounts& c, ReadKind k, const std::optional<std::string>& mode) {
  if (k == ReadKind::flag) { ++c.flag_fn; return; }
  if (k == ReadKind::config) { ++c.config_fn; return; }
  ++c.data_fn;
  if (mode == "read") ++c.read;
  else if (mode == "write") ++c.write;
  else if (mode == "read_write") ++c.read_write;
  else ++c.unknown;
}

void count_module(AccessCounts& c, ReadKind k) {
  if (k == ReadKind::flag) ++c.flag_module;
  else if (k == ReadKind::config) ++c.config_module;
  else ++c.data_module;
}

std::optional<std::string> emitter_of(const graph::Edge& e) {
  auto ev = code_domain::evidence_of(e.cells);
  if (!ev) return std::nullopt;
  return ev->emitter;
}

}  // namespace

// Adds field by field, so a counter added to AccessCounts has to be added here too or it is lost
// from summed totals.
AccessCounts& AccessCounts::operator+=(const AccessCounts& o) {
  data_fn += o.data_fn; data_module += o.data_module; read += o.read; write += o.write;
  read_write += o.read_write; unknown += o.unknown; config_fn += o.config_fn;
  config_module += o.config_module; flag_fn += o.flag_fn; flag_module += o.flag_module;
  return *this;
}

// Moves reads of one category from the module to the functions whose spans hold the read lines.
// Sites are grouped by target, then by enclosing function, giving at most one edge per function
// and target. The module's edge goes only when functions account for all of the target's sites.
// The returned counts cover function edges, both reused and new, and module edges that stay.
AccessCounts rehome_file_facts(graph::FileParse& file, std::string_view path,
                               graph::NodeId module, EdgeCategory category,
                               std::span<const ReadSite> sites,
                               std::span<const graph::NodeId> keep, std::string_view emitter) {
  AccessCounts counts;
  if (sites.empty()) return counts;
  SpanTable table = function_spans(file.nodes, file.nav);
  // Maps (from, to) to a position in file.edges for this category. With duplicate edges the first
  // position wins. The positions hold only while the vector is not resized, so removals and
  // additions wait until the loop over groups is done.
  std::map<std::pair<graph::NodeId, graph::NodeId>, size_t> index;
  for (size_t i = 0; i < file.edges.size(); ++i)
    if (file.edges[i].category == category)
      index.try_emplace({file.edges[i].from, file.edges[i].to}, i);
  std::map<graph::NodeId, std::vector<const ReadSite*>> groups;
  for (const auto& s : sites) groups[s.target].push_back(&s);

  ReadKind kind = read_kind(category, emitter);
  std::unordered_set<graph::NodeId> remove_module;
  std::vector<graph::Edge> fresh;
  for (const auto& [target, list] : groups) {
    struct Fn {
      std::optional<std::string> mode;
      uint32_t row;
    };
    std::map<graph::NodeId, Fn> fns;
    bool outside = false;
    for (const ReadSite* s : list) {
      auto fn = enclosing_span(table, s->line);
      // A site in no function span still belongs to the module, so it keeps the module edge alive
      // even if other sites of the target lie in functions.
      if (!fn) { outside = true; continue; }
      auto [it, first] = fns.try_emplace(*fn, Fn{s->mode, s->line});
      if (!first) {
        it->second.mode = merge_mode(it->second.mode, s->mode);
        it->second.row = std::min(it->second.row, s->line);
      }
    }
    // The module edge is dropped only if at least one function holds a site, none lies outside,
    // and the target is not in keep. A target in keep still gets its function edges below. Without
    // a module edge there is nothing to count or remove.
    if (index.contains({module, target})) {
      bool on_keep = std::find(keep.begin(), keep.end(), target) != keep.end();
      if (!fns.empty() && !outside && !on_keep) remove_module.insert(target);
      else count_module(counts, kind);
    }
    for (const auto& [fn, info] : fns) {
      // An edge that already joins this function and target is reused, not doubled. Only its mode
      // cell may change; its evidence stays as it was.
      if (auto at = index.find({fn, target}); at != index.end()) {
        graph::Edge& e = file.edges[at->second];
        if (info.mode) {
          auto now = valid_mode(e);
          // Without a valid mode on the edge the sites' mode is taken as is. Otherwise the two
          // merge as in merge_mode: an edge with read and sites with write end as read_write.
          std::string next = !now ? *info.mode : (*now == *info.mode ? *now : "read_write");
          auto c = std::find_if(e.cells.begin(), e.cells.end(), [](const graph::Cell& c) {
            return c.kind == graph::CellType::ACCESS_MODE;
          });
          // Overwrites the cell even if it held unrecognised text, so a second ACCESS_MODE cell is
          // not added beside it.
          if (c != e.cells.end()) c->payload = {graph::PayloadKind::Text, next};
          else e.cells.push_back(graph::text_cell(graph::CellType::ACCESS_MODE, next));
        }
        // Counted from the edge after the update, so the tally matches what the edge now says,
        // including a mode it had before when the sites bring none.
        count_fn(counts, kind, valid_mode(e));
        continue;
      }
      graph::Edge e{fn, target, category, graph::Confidence::Medium, {}};
      if (info.mode) e.cells.push_back(graph::text_cell(graph::CellType::ACCESS_MODE, *info.mode));
      code_domain::Evidence ev;
      ev.emitter = std::string(emitter);
      ev.file = std::string(path);
      ev.line = info.row;
      ev.basis = code_domain::EvidenceBasis::site;
      code_domain::set_evidence(e, ev);
      count_fn(counts, kind, info.mode);
      fresh.push_back(std::move(e));
    }
  }
  // Erases every matching module edge, including duplicates that the index skipped.
  std::erase_if(file.edges, [&](const graph::Edge& e) {
    return e.category == category && e.from == module && remove_module.contains(e.to);
  });
  // Groups were walked by target first; this puts the new edges in order of source, then target.
  // Each pair occurs once, so the result does not depend on the order of the sites.
  std::stable_sort(fresh.begin(), fresh.end(), [](const graph::Edge& a, const graph::Edge& b) {
    return a.from != b.from ? a.from < b.from : a.to < b.to;
  });
  for (auto& e : fresh) file.edges.push_back(std::move(e));
  return counts;
}

// Sorts each handler or caller site node into one of three groups. It is anchored if a USES edge
// ends at it or a HANDLED_BY edge starts at it, else under the module if a MODULE contains it,
// else unanchored. Anchoring wins when both hold.
AnchorCounts anchor_census(const graph::FileParse& f) {
  std::unordered_set<graph::NodeId> anchored, under_module, seen;
  for (const auto& e : f.edges) {
    if (e.category == EdgeCategory::USES) anchored.insert(e.to);
    else if (e.category == EdgeCategory::HANDLED_BY) anchored.insert(e.from);
    else if (e.category == EdgeCategory::CONTAINS && graph::kind_of(f.nav, e.from) == NodeKind::MODULE)
      under_module.insert(e.to);
  }
  AnchorCounts c;
  for (const auto& n : f.nodes) {
    auto k = graph::kind_of(f.nav, n.id);
    // Nodes without a known kind are skipped, and a node id listed twice is counted once.
    if (!k || !(is_handler_site_kind(*k) || is_caller_site_kind(*k)) || !seen.insert(n.id).second)
      continue;
    bool queue = is_queue_kind(*k);
    if (anchored.contains(n.id)) {
      ++c.to_methods;
      if (queue) ++c.queue_to_methods;
    } else if (under_module.contains(n.id)) {
      ++c.to_module;
      if (queue) ++c.queue_to_module;
    } else {
      ++c.unanchored;
    }
  }
  return c;
}

// Recounts from the edges alone, without the read sites. Edges that start at neither a function, a
// method nor a module are left out.
AccessCounts access_census(const graph::FileParse& f) {
  AccessCounts c;
  for (const auto& e : f.edges) {
    auto from = graph::kind_of(f.nav, e.from);
    bool fn = from == NodeKind::FUNCTION || from == NodeKind::METHOD;
    bool mod = from == NodeKind::MODULE;
    if (e.category == EdgeCategory::ACCESSES_DATA && graph::kind_of(f.nav, e.to) == NodeKind::DATA_ENTITY) {
      auto mode = valid_mode(e);
      if (!mode) {
        // An ACCESS_MODE of other text, or none: only the data extractor's own edges count.
        if (emitter_of(e) != "extractor:data_entities") continue;
      }
      if (fn) count_fn(c, ReadKind::data, mode);
      else if (mod) ++c.data_module;
    } else if (e.category == EdgeCategory::READS_CONFIG &&
               graph::kind_of(f.nav, e.to) == NodeKind::CONFIG_KEY) {
      auto em = emitter_of(e);
      ReadKind k;
      if (em == "extractor:config") {
        k = ReadKind::config;
      } else if (em == "extractor:secrets_flags") {
        const std::string* q = graph::qname_of(f.nav, e.to);
        // Edges from this emitter count as flag reads only when the target's qualified name has
        // the flag prefix; its other config keys are not counted here.
        if (!q || !q->starts_with("config:flag:")) continue;
        k = ReadKind::flag;
      } else {
        continue;
      }
      if (fn) count_fn(c, k, std::nullopt);
      else if (mod) count_module(c, k);
    }
  }
  return c;
}

// Gives nullopt when there is nothing to report. The queue part appears only if a queue marker was
// placed, and unanchored queue markers show up only in the overall unanchored figure.
std::optional<std::string> marker_report_text(const AnchorCounts& c, std::string_view repo) {
  if (c.to_methods + c.to_module + c.unanchored == 0) return std::nullopt;
  std::string queue;
  if (c.queue_to_methods + c.queue_to_module)
    queue = fmt::format(" (queue: {} to methods, {} to module)", c.queue_to_methods, c.queue_to_module);
  return fmt::format("[marker-anchor] {} anchored to methods, {} to module, {} unanchored{} repo={}",
                     c.to_methods, c.to_module, c.unanchored, queue, repo);
}

// The four mode figures add up to fn alone; module_kept has no breakdown by mode.
std::optional<std::string> data_access_text(const AccessCounts& c, std::string_view repo) {
  if (c.data_fn + c.data_module == 0) return std::nullopt;
  return fmt::format(
      "[data-access] rehomed fn={} module_kept={} modes read={} write={} read_write={} unknown={} repo={}",
      c.data_fn, c.data_module, c.read, c.write, c.read_write, c.unknown, repo);
}

std::optional<std::string> config_reads_text(const AccessCounts& c, std::string_view repo) {
  if (c.config_fn + c.config_module == 0) return std::nullopt;
  return fmt::format("[config-read] rehomed fn={} module_kept={} repo={}", c.config_fn,
                     c.config_module, repo);
}

std::optional<std::string> flag_reads_text(const AccessCounts& c, std::string_view repo) {
  if (c.flag_fn + c.flag_module == 0) return std::nullopt;
  return fmt::format("[flag-read] rehomed fn={} module_kept={} repo={}", c.flag_fn, c.flag_module,
                     repo);
}

}  // namespace vesk::parsers::code::extractors::marker_swap
