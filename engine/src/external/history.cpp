// The history snapshot in a build: module files mapped to their MODULE nodes, renames
// followed, churn summed per module file, co-change pairs counted, and the ATTN cells of
// churn (modules) and blame recency (classes, functions, methods).
#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "external/external.hpp"
#include "log.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::external {
namespace {

namespace snap = code_domain::snapshots;

// Builds a HistoryIndex from the snapshot and writes its figures onto graph nodes. history_index
// resolves the renames, maps paths to MODULE nodes, sums churn and counts pairs; history_once
// keeps that result in the setup's memo. ingest_history_snapshot prepares all churn and blame
// payloads keyed by node id first, then changes the nodes in one final loop. A node that already
// has an ATTN cell is left as it is.
std::optional<int64_t> signed_of(const nlohmann::json& v) {
  if (v.is_number_unsigned()) {
    const uint64_t x = v.get<uint64_t>();
    if (x > uint64_t(INT64_MAX)) return std::nullopt;
    return int64_t(x);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  return std::nullopt;
}

// Cuts only where byte 12 begins a character: a byte of the form 10xxxxxx continues a UTF-8
// sequence, and then the whole string is returned rather than a split character. Strings of 12
// bytes or fewer pass unchanged.
std::string short_head(const std::string& head) {
  if (head.size() > 12 && (uint8_t(head[12]) & 0xC0) != 0x80) return head.substr(0, 12);
  return head;
}

std::optional<graph::NodeKind> kind_in(const graph::RepoGraph& r, graph::NodeId id) {
  if (auto k = r.nav.kinds.find(id); k != r.nav.kinds.end()) return k->second;
  return std::nullopt;
}

std::string churn_payload(const FileChurn& c, uint64_t window, const std::string& head) {
  vesk::json::Writer w;
  w.begin_object()
      .field("source", "git")
      .field("commits", uint64_t(c.commits))
      .field("lines_added", c.lines_added)
      .field("lines_deleted", c.lines_deleted)
      .field("first", c.first)
      .field("last", c.last)
      .field("window_commits", window)
      .field("head", head);
  return w.end_object().take();
}

std::string blame_payload(int64_t last, uint64_t changes, const std::string& head) {
  vesk::json::Writer w;
  w.begin_object().field("source", "git-blame").field("last", last).field("span_changes", changes).field("head", head);
  return w.end_object().take();
}

// The test subtracts instead of adding, so the check itself cannot wrap.
uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The commit times of the runs that meet [lo, hi] (1-based lines). Runs as written ascend and
// do not overlap, so a binary search finds the first; any other order is scanned whole.
void meeting_times(std::span<const snap::BlameRun> runs, bool ordered, int64_t lo, int64_t hi,
                   std::set<int64_t>& out) {
  size_t i = 0;
  if (ordered)
    i = size_t(std::ranges::partition_point(runs, [&](const snap::BlameRun& r) { return r[1] < lo; }) - runs.begin());
  for (; i < runs.size(); ++i) {
    const snap::BlameRun& r = runs[i];
    // With ordered runs 1-5, 6-9 and 10-12 and the range 6 to 9, the search skips the first run,
    // the second adds its time, and the third starts past the range and ends the loop. Unordered
    // runs may not stop early, because a later one can still meet the range.
    if (r[0] <= hi && r[1] >= lo) out.insert(r[2]);
    else if (ordered && r[0] > hi) break;
  }
}

// Runs must not share a line: 1-5 followed by 5-8 counts as unordered, as does a run that ends
// before it starts. An empty list is ordered.
bool runs_ordered(std::span<const snap::BlameRun> runs) {
  for (size_t i = 0; i < runs.size(); ++i) {
    if (runs[i][0] > runs[i][1]) return false;
    if (i && runs[i][0] <= runs[i - 1][1]) return false;
  }
  return true;
}

}  // namespace

// Tries the in-place reader first and parses the payload as JSON only when that gives nothing. A
// missing or empty file name yields no span, while a missing or non-integer line only leaves that
// bound empty.
std::optional<NodeSpan> node_span(const graph::Node& n) {
  const graph::Cell* c = graph::find_cell(n.cells, graph::CellType::POSITION);
  if (!c || c->payload.kind == graph::PayloadKind::Bytes) return std::nullopt;
  if (auto v = graph::position_in_place(*c)) {
    if (v->file.empty()) return std::nullopt;
    return NodeSpan{std::string(v->file), int64_t(v->start_row), int64_t(v->end_row)};
  }
  // Exceptions are turned off here, so malformed text comes back as a discarded value.
  const auto doc = nlohmann::json::parse(c->payload.data.view(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto f = doc.find("file");
  if (f == doc.end() || !f->is_string() || f->get_ref<const std::string&>().empty()) return std::nullopt;
  NodeSpan s;
  s.file = f->get<std::string>();
  if (auto v = doc.find("start_line"); v != doc.end()) s.start_line = signed_of(*v);
  if (auto v = doc.find("end_line"); v != doc.end()) s.end_line = signed_of(*v);
  return s;
}

ModuleFiles module_nodes_by_file(const graph::Graph& g, graph::RepoId repo) {
  ModuleFiles out;
  for (const graph::RepoGraph& r : g.repos) {
    if (r.repo != repo) continue;
    for (const graph::Node& n : r.nodes) {
      if (kind_in(r, n.id) != graph::NodeKind::MODULE) continue;
      auto span = node_span(n);
      if (!span) continue;
      // When several modules name one file, the smallest id wins whatever the node order.
      // try_emplace leaves the stored entry alone if the path is already there.
      auto [it, fresh] = out.try_emplace(std::move(span->file), n.id);
      if (!fresh) it->second = std::min(it->second, n.id);
    }
  }
  return out;
}

std::vector<std::vector<std::string>> resolve_commit_paths(std::span<const snap::HistoryCommit> rows) {
  std::map<std::string, std::string, std::less<>> renamed;
  std::vector<std::vector<std::string>> out;
  out.reserve(rows.size());
  for (const snap::HistoryCommit& row : rows) {
    std::vector<std::string>& paths = out.emplace_back();
    paths.reserve(row.files.size());
    for (const snap::HistoryFile& f : row.files) {
      auto it = renamed.find(f.p);
      std::string resolved = it != renamed.end() ? it->second : f.p;
      // Storing the resolved name rather than the row's own makes chains collapse without a walk.
      // If the first row renames b to c and the next renames a to b, the map holds b to c and then
      // a to c, so a later row's a resolves to c. This depends on processing the rows in their
      // given order.
      if (f.from) renamed.insert_or_assign(*f.from, resolved);
      paths.push_back(std::move(resolved));
    }
  }
  return out;
}

std::optional<HistoryIndex> history_index(const graph::Graph& g, const RepoSetup& setup) {
  auto snapshot = snap::read_history_snapshot(setup.root);
  if (!snapshot) return std::nullopt;
  HistoryIndex ix;
  ix.snapshot = std::move(*snapshot);
  ix.module_by_file = module_nodes_by_file(g, setup.repo);
  ix.head = short_head(ix.snapshot.meta.head);
  const auto resolved = resolve_commit_paths(ix.snapshot.commits);

  // Module files by their place in the (bytewise) file order, so a pair is two small numbers
  // whose order is the paths' order.
  std::unordered_map<std::string_view, uint32_t> module_pos;
  // These pointers, and the views in module_pos, refer to the keys of ix.module_by_file, so that
  // map must not change while they are in use.
  std::vector<const std::string*> module_path;
  for (const auto& [path, _] : ix.module_by_file) {
    module_pos.emplace(path, uint32_t(module_path.size()));
    module_path.push_back(&path);
  }
  std::vector<FileChurn> churn(module_path.size());
  std::vector<bool> churned(module_path.size(), false);
  std::unordered_map<uint64_t, uint32_t> pair_counts;
  std::vector<uint32_t> touched;
  for (size_t r = 0; r < ix.snapshot.commits.size(); ++r) {
    const snap::HistoryCommit& row = ix.snapshot.commits[r];
    if (row.files.empty()) continue;
    touched.clear();
    for (size_t f = 0; f < row.files.size(); ++f) {
      auto m = module_pos.find(resolved[r][f]);
      if (m == module_pos.end()) {
        ix.unmapped.insert(resolved[r][f]);
        continue;
      }
      FileChurn& c = churn[m->second];
      if (!churned[m->second]) {
        churned[m->second] = true;
        // Seeds both times from the first commit seen; the default 0 would otherwise win the min
        // below for any positive time.
        c.first = c.last = row.t;
      }
      if (row.files[f].a) c.lines_added = saturating_add(c.lines_added, *row.files[f].a);
      c.lines_deleted = saturating_add(c.lines_deleted, row.files[f].d.value_or(0));
      touched.push_back(m->second);
    }
    std::ranges::sort(touched);
    // Renames can bring two entries of one commit to the same module. Their line counts both add
    // up, but the commit counts once and the file never pairs with itself.
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (uint32_t m : touched) {
      FileChurn& c = churn[m];
      if (c.commits < UINT32_MAX) ++c.commits;
      c.first = std::min(c.first, row.t);
      c.last = std::max(c.last, row.t);
    }
    // Churn is already counted at this point, so a commit skipped here still raises the commit
    // totals that the pair ratio divides by. At the upper limit of 30 files, one commit adds 435
    // pairs.
    if (touched.size() < kCochangeMinFiles || touched.size() > kCochangeMaxFiles) continue;
    for (size_t i = 0; i < touched.size(); ++i)
      for (size_t j = i + 1; j < touched.size(); ++j) {
        // The sorted positions put the smaller one in the high half: files 2 and 5 share the key
        // (2 << 32) | 5. Decoding it below therefore yields file_a before file_b.
        uint32_t& n = pair_counts[(uint64_t(touched[i]) << 32) | touched[j]];
        if (n < UINT32_MAX) ++n;
      }
  }
  // Positions follow the map's key order, so each insertion belongs at the end and the hint is
  // right. This must finish before the pairs are filtered, as keep_cochange_pair looks up its
  // commit counts here.
  for (size_t m = 0; m < churn.size(); ++m)
    if (churned[m]) ix.churn.emplace_hint(ix.churn.end(), *module_path[m], churn[m]);
  std::vector<CochangePair> kept;
  for (const auto& [key, n] : pair_counts)
    if (auto p = keep_cochange_pair(*module_path[key >> 32], *module_path[key & 0xffffffffu], n, ix.churn))
      kept.push_back(std::move(*p));
  ix.pairs = cochange_pairs(std::move(kept));
  return ix;
}

std::shared_ptr<const HistoryIndex> history_once(const graph::Graph& g, const RepoSetup& setup) {
  if (setup.history && setup.history->read) return setup.history->index;
  std::shared_ptr<const HistoryIndex> ix;
  if (auto got = history_index(g, setup)) ix = std::make_shared<const HistoryIndex>(std::move(*got));
  // A failed read is stored too, as a null index with read set, so later calls return null without
  // trying again.
  if (setup.history) *setup.history = {true, ix};
  return ix;
}

bool ingest_history_snapshot(graph::Graph& g, const RepoSetup& setup) {
  auto ix = history_once(g, setup);
  if (!ix) return false;
  const uint64_t window = ix->snapshot.commits.size();
  std::map<graph::NodeId, std::string> churn_of, blame_of;
  for (const auto& [path, c] : ix->churn)
    if (auto m = ix->module_by_file.find(path); m != ix->module_by_file.end())
      churn_of[m->second] = churn_payload(c, window, ix->head);

  struct Runs {
    std::span<const snap::BlameRun> runs;
    bool ordered = true;
  };
  std::unordered_map<std::string_view, Runs> blame;
  // The keys and spans point into the snapshot, which ix keeps alive through this function. If a
  // path occurs twice, the last entry replaces the earlier one.
  for (const snap::BlameFile& b : ix->snapshot.blame) blame[b.p] = {b.runs, runs_ordered(b.runs)};
  if (!blame.empty())
    for (const graph::RepoGraph& r : g.repos) {
      if (r.repo != setup.repo) continue;
      for (const graph::Node& n : r.nodes) {
        const auto kind = kind_in(r, n.id);
        if (kind != graph::NodeKind::CLASS && kind != graph::NodeKind::FUNCTION && kind != graph::NodeKind::METHOD) continue;
        auto span = node_span(n);
        if (!span || !span->start_line) continue;
        auto b = blame.find(span->file);
        if (b == blame.end()) continue;
        const int64_t start = *span->start_line;
        const int64_t end = span->end_line ? std::max(start, *span->end_line) : start;
        // 1-based lines; a row at the type's limit stays there rather than wrapping.
        const int64_t lo = start == INT64_MAX ? start : start + 1, hi = end == INT64_MAX ? end : end + 1;
        std::set<int64_t> times;
        meeting_times(b->second.runs, b->second.ordered, lo, hi, times);
        // The set is ascending, so its last element is the newest time. Its size counts distinct
        // commit times, not runs: two runs with the same time add one change.
        if (!times.empty()) blame_of[n.id] = blame_payload(*times.rbegin(), times.size(), ix->head);
      }
    }

  uint64_t attn = 0, blamed = 0, skipped = 0;
  for (graph::RepoGraph& r : g.repos) {
    if (r.repo != setup.repo) continue;
    for (graph::Node& n : r.nodes) {
      auto c = churn_of.find(n.id);
      // Churn takes precedence; the blame payload is looked up only for nodes without one.
      const std::string* payload = c != churn_of.end() ? &c->second : nullptr;
      if (!payload)
        if (auto b = blame_of.find(n.id); b != blame_of.end()) payload = &b->second;
      if (!payload) continue;
      // This check also keeps a second ingest over the same graph from adding another cell.
      if (graph::find_cell(n.cells, graph::CellType::ATTN)) {
        ++skipped;
        continue;
      }
      n.cells.push_back(graph::json_cell(graph::CellType::ATTN, *payload));
      // The conditional selects one of the two counters, and the increment applies to that one.
      ++(c != churn_of.end() ? attn : blamed);
    }
  }
  log_line(fmt::format("[history] ingest repo={} head={} commits={} modules={} unmapped={} attn={} blame_symbols={} "
                       "cochange_pairs={} (support>={} ratio>={} max_files={})",
                       setup.source, ix->head, window, ix->churn.size(), ix->unmapped.size(), attn, blamed,
                       ix->pairs.size(), kCochangeSupport, kCochangeRatio, kCochangeMaxFiles));
  if (skipped)
    log_line(fmt::format("[history] skipped {} node(s) already carrying ATTN repo={}", skipped, setup.source));
  return attn + blamed > 0;
}

}  // namespace vesk::engine::external
