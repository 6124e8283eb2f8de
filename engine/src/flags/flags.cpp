// The stale feature-flag report: flag nodes by key, their definition and read sites with
// evidence locations, reader times, the findings, the row order, the counts and the lines.
#include <algorithm>
#include <fmt/format.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <tuple>
#include <unordered_set>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/engine/external.hpp"
#include "vesk/engine/flags.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::flags {
namespace {

using graph::EdgeCategory;

// Builds the feature-flag report of one graph in a single call to flags(). Config nodes are
// grouped by flag key, edges add definition and read sites to the groups, and each group then
// becomes a row with its findings. The definition count and the reader times are gathered over the
// whole graph before any row is built, because a scope must narrow the rows shown and not the
// facts they are judged by. If no row is left, an absence says why.
constexpr std::string_view kFlagPrefix = "config:flag:";

// Everything gathered for one key; several nodes with the same key share one entry. The set drops
// repeated providers and hands them to the row in sorted order.
struct Entry {
  std::vector<FlagSite> definitions, reads;
  std::set<std::string> providers;
};

std::string site_place(const FlagSite& s) {
  if (!s.file) return s.qname;
  return s.line ? fmt::format("{}:{}", *s.file, *s.line) : *s.file;
}

// The order also decides which site a finding quotes, since `dead` names the first definition and
// `single_site` the first read.
bool site_less(const FlagSite& x, const FlagSite& y) {
  if (x.file != y.file) return x.file < y.file;  // none first
  if (x.line != y.line) return x.line < y.line;
  if (x.qname != y.qname) return x.qname < y.qname;
  return x.node < y.node;
}

// A reader's last change: (time, from a module's git history rather than blame).
using ReaderTimes = std::unordered_map<graph::NodeId, std::pair<int64_t, bool>>;

// Finds the times of all readers in one pass over the rows. The first row of an id that has
// history wins; a row without it leaves the id open for a later row. Readers of other kinds get no
// time, which keeps their flags from being called quiet.
ReaderTimes reader_times(const graph::GraphView& v, const std::unordered_set<graph::NodeId>& readers) {
  ReaderTimes out;
  if (readers.empty()) return out;
  for (uint32_t row = 0; row < v.graph_rows; ++row) {
    const graph::NodeId id = v.ids[row];
    if (!readers.contains(id) || out.contains(id)) continue;
    const auto cells = graph::cells_of(v, row);
    switch (v.kind[row]) {
      case graph::NodeKind::MODULE:
        if (auto m = external::module_attn(cells)) out.emplace(id, std::pair{m->last, true});
        break;
      case graph::NodeKind::CLASS: case graph::NodeKind::FUNCTION: case graph::NodeKind::METHOD:
        if (auto s = external::symbol_attn(cells)) out.emplace(id, std::pair{s->last, false});
        break;
      default: break;
    }
  }
  return out;
}

// With a positive `b` the only possible overflow is below the range, and the result is then the
// lowest int64. A cutoff there matches no reader time except that same value.
int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t r = 0;
  return __builtin_sub_overflow(a, b, &r) ? std::numeric_limits<int64_t>::min() : r;
}

}  // namespace

std::vector<std::string> env_sources(std::span<const graph::Cell> cells) {
  std::vector<std::string> out;
  for (const graph::Cell& c : cells) {
    if (c.kind != graph::CellType::ENV || c.payload.kind == graph::PayloadKind::Bytes) continue;
    // With exceptions turned off, malformed text yields a discarded value, which is not an object
    // and is skipped below.
    const auto doc = nlohmann::json::parse(c.payload.data.view(), nullptr, false);
    if (!doc.is_object()) continue;
    auto it = doc.find("source");
    if (it == doc.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) continue;
    out.push_back(it->get<std::string>());
  }
  return out;
}

FlagsResult flags(const answers::AnswerGraph& a, const FlagsRequest& r) {
  const graph::GraphView& v = a.view;
  FlagsResult out;
  out.quiet_days = r.quiet_days;
  // Seeded with zero so that a status without findings still appears in the counts.
  for (const char* s : {"dead", "quiet", "single_site", "undefined"}) out.counts[s] = 0;
  std::optional<std::string> scope;
  if (r.scope) scope = answers::resolve_scope(a.graph, *r.scope);

  // The keys are views into the graph's qnames, so both maps depend on that storage; a row takes
  // its own copy.
  std::unordered_map<graph::NodeId, std::string_view> key_of;
  std::map<std::string_view, Entry> entries;
  for (uint32_t row = 0; row < v.graph_rows; ++row) {
    if (v.kind[row] != graph::NodeKind::CONFIG_KEY) continue;
    const std::string_view q = v.qname[row];
    // A name that is only the prefix has no key and is skipped; `config:flag:new-ui` gives
    // `new-ui`.
    if (!q.starts_with(kFlagPrefix) || q.size() == kFlagPrefix.size()) continue;
    const std::string_view key = q.substr(kFlagPrefix.size());
    key_of.try_emplace(v.ids[row], key);
    Entry& e = entries[key];
    for (std::string& s : env_sources(graph::cells_of(v, row))) e.providers.insert(std::move(s));
  }

  // Parallel edges with the same ends and category count once, and the first one supplies the
  // evidence. A node that both defines and reads a flag still gets a site in each list.
  std::set<std::tuple<graph::NodeId, graph::NodeId, EdgeCategory>> seen;
  for (const graph::Edge* edge : v.edges) {
    if (edge->category != EdgeCategory::READS_CONFIG && edge->category != EdgeCategory::DEFINES_CONFIG) continue;
    auto k = key_of.find(edge->to);
    if (k == key_of.end() || !seen.emplace(edge->from, edge->to, edge->category).second) continue;
    answers::LocatedNode n = answers::node_label(a, edge->from);
    FlagSite site{std::move(n.qname), std::move(n.kind), std::nullopt, std::nullopt, edge->from};
    if (auto ev = code_domain::evidence_of(edge->cells); ev && ev->file) {
      site.file = ev->file;
      if (ev->line) site.line = int64_t(*ev->line) + 1;
    } else {
      site.file = std::move(n.file), site.line = n.line;
    }
    Entry& e = entries[k->second];
    (edge->category == EdgeCategory::DEFINES_CONFIG ? e.definitions : e.reads).push_back(std::move(site));
  }

  // These views point into strings held by the sites, so they are taken after the entry's sort has
  // moved its sites, and the sizes are read before the rows take the sites over.
  std::set<std::string_view> definition_files;
  std::set<graph::NodeId> definition_nodes;
  for (auto& [key, e] : entries) {
    std::ranges::sort(e.definitions, site_less);
    std::ranges::sort(e.reads, site_less);
    for (const FlagSite& s : e.definitions)
      if (s.file) definition_files.insert(*s.file);
      else definition_nodes.insert(s.node);
  }
  // A file that defines ten flags counts once; definitions without a file count by node.
  out.definitions_in_graph = definition_files.size() + definition_nodes.size();

  std::unordered_set<graph::NodeId> all_readers;
  for (const auto& [key, e] : entries)
    for (const FlagSite& s : e.reads) all_readers.insert(s.node);
  const ReaderTimes times = reader_times(v, all_readers);
  out.history_now = external::history_now(a.graph);
  const std::optional<int64_t> now = out.history_now;
  // Without a newest change in the history there is no cutoff, and no flag can be quiet.
  const std::optional<int64_t> cutoff =
      now ? std::optional(saturating_sub(*now, int64_t(r.quiet_days) * 86400)) : std::nullopt;
  uint64_t skipped = 0, read_keys = 0;
  for (auto& [key, e] : entries) {
    if (scope) {
      // A site without a file counts as in scope. One site in scope keeps the whole row, including
      // its sites outside.
      auto under = [&](const FlagSite& s) { return !s.file || answers::path_in_scope(*s.file, *scope); };
      if (std::ranges::none_of(e.definitions, under) && std::ranges::none_of(e.reads, under)) {
        ++skipped;
        continue;
      }
    } else if (e.definitions.empty() && e.reads.empty()) {
      ++skipped;
      continue;
    }
    FlagRow row;
    row.key = std::string(key);
    row.providers.assign(e.providers.begin(), e.providers.end());
    // A reader linked to two nodes of the same key has two read sites but counts as one reader.
    std::unordered_set<graph::NodeId> readers;
    for (const FlagSite& s : e.reads) readers.insert(s.node);
    row.readers = readers.size();
    read_keys += row.readers > 0;
    // One reader without a time makes the row unknown, because `newest` would then cover only some
    // of the readers.
    bool all_known = !readers.empty(), from_git = false;
    int64_t newest = std::numeric_limits<int64_t>::min();
    for (graph::NodeId id : readers) {
      auto t = times.find(id);
      if (t == times.end()) {
        all_known = false;
        continue;
      }
      // Set as soon as one reader has a time, even if the row as a whole stays unknown.
      if (now) out.quiet_evaluated = true;
      newest = std::max(newest, t->second.first);
      from_git = from_git || t->second.second;
    }
    if (all_known) row.last_read_change = newest;
    // Needs at least one definition somewhere in the graph; otherwise each key that is read would
    // be reported as undefined.
    if (!e.reads.empty() && e.definitions.empty() && out.definitions_in_graph > 0)
      row.findings.push_back({"undefined", "derived",
                              fmt::format("read, but none of the {} flag definition file(s) in the graph defines it; a "
                                          "provider console keeps definitions outside the repo",
                                          out.definitions_in_graph)});
    else if (!e.definitions.empty() && e.reads.empty())
      row.findings.push_back(
          {"dead", "derived",
           fmt::format("defined in {}{}; no literal read of the key is extracted (a key built at runtime is not captured)",
                       site_place(e.definitions[0]),
                       e.definitions.size() > 1 ? fmt::format(" (+{} more)", e.definitions.size() - 1) : "")});
    if (!e.reads.empty() && readers.size() == 1)
      row.findings.push_back({"single_site", "fact",
                              fmt::format("read only in {}{}", e.reads[0].qname,
                                          e.reads[0].file ? " (" + site_place(e.reads[0]) + ")" : "")});
    // `cutoff` is set whenever `now` is. The limit is inclusive: with now 10,000,000 and 30 quiet
    // days the cutoff is 7,408,000, so a newest change at 7,000,000 is quiet and shows as 34 full
    // days.
    if (now && all_known && newest <= *cutoff) {
      // In 128 bits: hostile times near the limits would overflow the difference.
      const __int128 days = (static_cast<__int128>(*now) - newest) / 86400;
      row.findings.push_back({"quiet", "heuristic",
                              fmt::format("no reading line changed in {} days before the snapshot's newest change ({}, "
                                          "not runtime use)",
                                          static_cast<int64_t>(days), from_git ? "git history of the reading code" : "git blame")});
    }
    // The lists are moved out only here, after the findings above have read them.
    row.definitions = std::move(e.definitions);
    row.reads = std::move(e.reads);
    out.flags.push_back(std::move(row));
  }
  // Rows with findings come first, and each group is ordered by key.
  std::ranges::stable_sort(out.flags, [](const FlagRow& x, const FlagRow& y) {
    if (x.findings.empty() != y.findings.empty()) return !x.findings.empty();
    return x.key < y.key;
  });
  for (const FlagRow& row : out.flags)
    for (const FlagFinding& f : row.findings) ++out.counts[f.status];

  std::fprintf(stderr, "%s\n",
               fmt::format("[flags] keys={} defined_files={} dead={} undefined={} single_site={} quiet={} "
                           "quiet_evaluated={}",
                           out.flags.size(), out.definitions_in_graph, out.counts["dead"], out.counts["undefined"],
                           out.counts["single_site"], out.counts["quiet"], out.quiet_evaluated ? "true" : "false")
                   .c_str());
  // Lets a reader of the log tell a zero `undefined` count from a check that could not run.
  if (read_keys > 0 && out.definitions_in_graph == 0)
    std::fprintf(stderr, "[flags] undefined not evaluated: no flag definition file in the graph (read keys=%llu)\n",
                 static_cast<unsigned long long>(read_keys));
  if (out.flags.empty()) {
    const std::string query = fmt::format("quiet_days={}{}", r.quiet_days, r.scope ? " scope=" + *r.scope : "");
    // Keys left out by the scope give a no-match answer for that scope; otherwise the answer is
    // that no flag use was extracted at all.
    if (r.scope && skipped > 0) {
      out.absence = answers::absence_no_match(a, "flags", query, skipped, *r.scope);
    } else {
      out.absence = answers::absence_fact(
          a, query, "no_match",
          "no feature-flag read or definition was extracted (SDKs: LaunchDarkly, OpenFeature, Unleash, Flagsmith, "
          "Split; Flipt flags: yaml)",
          {std::string(graph::category_name(EdgeCategory::READS_CONFIG)),
           std::string(graph::category_name(EdgeCategory::DEFINES_CONFIG))},
          std::nullopt);
      answers::log_absence(*out.absence, "flags");
    }
  }
  return out;
}

}  // namespace vesk::engine::flags
