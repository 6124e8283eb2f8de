// The timeline build: every commit of the window materialised and built on one parse cache
// under the repository's own identity (so node ids agree across commits), nodes followed
// across file moves, and the spans of the succession stored once at the end.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "cache/cache_dir.hpp"
#include "cache/parse_cache.hpp"
#include "log.hpp"
#include "vesk/code_domain/git_command.hpp"
#include "vesk/code_domain/redact.hpp"
#include "vesk/engine/build.hpp"
#include "vesk/engine/delta.hpp"
#include "vesk/engine/git_rev.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/engine/persist.hpp"
#include "vesk/engine/rev_build.hpp"
#include "vesk/engine/timeline.hpp"
#include "vesk/engine/timeline_spans.hpp"
#include "vesk/graph/build/moves.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/graph/view.hpp"

namespace vesk::engine::timeline {
namespace fs = std::filesystem;
namespace {

using store::timeline::kOpenRev;

// Builds the graph of each commit in a window and condenses the succession into node and edge
// spans, which are optionally written to disk. For every rev, build takes a materialised tree,
// builds it, records labels, takes a snapshot and feeds the difference from the last built rev to
// the span tracker. The parse cache, the labels and the tracker live across the whole loop, so
// revs must be handled in window order. Once the loop ends, the spans are joined with the labels
// into one record, and the report is counted from that record.
struct NodeLabel {
  std::string qname;
  std::optional<std::string> file;
  // Zero stands for an unset kind, which the history answers print as UNKNOWN.
  uint32_t kind = 0;
  // Zero means that no usable line is known.
  uint32_t line = 0;
};

// REGION nodes are spans of text, not code: they stay out of every snapshot.
std::unordered_set<graph::NodeId> region_ids(const graph::Graph& g) {
  // A set is returned because every node and both ends of every edge are looked up in it.
  const std::vector<graph::NodeId> ids = delta::region_ids(g);
  return {ids.begin(), ids.end()};
}

Snapshot snapshot_of(const graph::Graph& g, const std::unordered_set<graph::NodeId>& regions) {
  Snapshot s;
  for (const auto& r : g.repos)
    for (const auto& n : r.nodes)
      if (!regions.contains(n.id)) s.nodes.push_back({n.id, 0});
  graph::for_each_edge(g, [&](const graph::Edge& e) {
    // One REGION end is enough to drop the edge; otherwise the snapshot would hold an edge to a
    // node it leaves out.
    if (regions.contains(e.from) || regions.contains(e.to)) return;
    s.edges.push_back({e.from, e.to, static_cast<uint32_t>(e.category), static_cast<uint8_t>(e.confidence)});
  });
  return s;
}

// Labels of every non-REGION node of this build; a later build overwrites the ids it holds.
void record_labels(const graph::Graph& g, const std::unordered_set<graph::NodeId>& regions,
                   std::unordered_map<graph::NodeId, NodeLabel>& labels) {
  const graph::GraphView view = graph::build_view(g);
  // node_label reads the view and the repository edge ranges only: the full answer index and
  // the projection are not built for a label pass.
  const answers::AnswerIndex index = answers::label_index(g, view);
  const answers::AnswerGraph a{g, view, index, answers::no_projection(), nullptr};
  // When several repos list the same id, try_emplace keeps the kind met first.
  std::unordered_map<graph::NodeId, graph::NodeKind> kinds;
  for (const auto& r : g.repos)
    for (const auto& [id, kind] : r.nav.kinds) kinds.try_emplace(id, kind);
  std::unordered_set<graph::NodeId> seen;
  for (const auto& r : g.repos)
    for (const auto& n : r.nodes) {
      // An id listed more than once in this build is labelled once, which spares a repeated
      // lookup.
      if (regions.contains(n.id) || !seen.insert(n.id).second) continue;
      const answers::LocatedNode located = answers::node_label(a, n.id);
      NodeLabel l;
      l.qname = located.qname;
      l.file = located.file;
      if (auto it = kinds.find(n.id); it != kinds.end()) l.kind = static_cast<uint32_t>(it->second);
      if (located.line && *located.line > 0 && *located.line < (int64_t{1} << 32)) l.line = uint32_t(*located.line);
      // An id that later builds no longer hold keeps its last label, and that is how a span closed
      // midway still gets a name at the end.
      labels[n.id] = std::move(l);
    }
}

// Joins the skipped revs for the error message, as in "abc1234: reason; def5678: reason".
std::string skipped_text(const std::vector<std::pair<std::string, std::string>>& skipped) {
  std::string out;
  for (const auto& [sha, reason] : skipped) {
    if (!out.empty()) out += "; ";
    out += fmt::format("{}: {}", sha.substr(0, 7), reason);
  }
  return out;
}

// Stores each distinct string once and hands out its position: interning a, b, a gives 0, 1, 0.
// The strings vector and the map must grow together, since an index is only meaningful as a
// position in the vector.
struct Interner {
  std::vector<std::string> strings;
  std::unordered_map<std::string, uint32_t> at;
  uint32_t intern(const std::string& s) {
    auto [it, fresh] = at.try_emplace(s, 0);
    if (fresh) {
      // The size has to be read before push_back, as it is the index the new string will get. Once
      // indexes run out, kOpenRev is handed out as a mark that names no string.
      it->second = strings.size() < kOpenRev ? uint32_t(strings.size()) : kOpenRev;
      strings.push_back(s);
    }
    return it->second;
  }
};

}  // namespace

// Only the exact value 1 turns persistence off; an unset variable, 0 or true leaves it on.
BuildOptions BuildOptions::defaults() {
  BuildOptions o;
  const char* v = std::getenv("VESK_NO_PERSIST");
  o.persist = !(v && std::strcmp(v, "1") == 0);
  return o;
}

// A rev that cannot be materialised, read or built is skipped with its reason and does not fail
// the call. An error is returned for bad options, for git queries that fail, when no rev at all
// was built, or when writing fails.
std::expected<BuildReport, std::string> build(const std::string& repo_path, const BuildOptions& options) {
  std::error_code ec;
  if (!fs::is_directory(repo_path, ec)) return std::unexpected(fmt::format("not a directory: {}", repo_path));
  if (options.revs == 0 || options.revs > kMaxRevs)
    return std::unexpected(fmt::format("a timeline window holds 1..={} revs, not {}", kMaxRevs, options.revs));
  auto head = git_rev::resolve_rev(repo_path, options.head);
  if (!head) return std::unexpected(head.error());
  auto window = git_rev::first_parent_revs(repo_path, *head, options.revs);
  if (!window) return std::unexpected(window.error());
  // A file whose blob any rev of the window lacks is left out of every rev, so no span opens
  // or closes where only the object store changed.
  std::vector<std::string> window_shas;
  for (const auto& c : *window) window_shas.push_back(c.sha);
  auto lacking = git_rev::missing_blob_files(repo_path, window_shas);
  if (!lacking) return std::unexpected(lacking.error());
  std::set<std::string> left_out;
  // The same set is used twice below: every build leaves these paths out, and they do not count as
  // unread files of a single rev.
  for (const auto& u : *lacking) left_out.insert(u.path);
  // One cache for the whole window, in memory only: the timeline never writes it back.
  cache::ParseCache parse_cache = cache::load_parse_cache(repo_path);

  SpanTracker tracker;
  std::unordered_map<graph::NodeId, NodeLabel> labels;
  // These pointers refer to elements of window, so window must not be resized or released while
  // they are in use.
  std::vector<const git_rev::GitCommit*> built;
  std::vector<std::pair<std::string, std::string>> skipped;
  std::optional<std::pair<graph::RepoId, std::string>> repo_label;
  // The previous graph, snapshot and commit describe the last rev that was built, not the last one
  // visited, and they advance together at the end of the loop.
  std::optional<graph::Graph> previous;
  std::optional<Snapshot> previous_snapshot;
  const git_rev::GitCommit* previous_commit = nullptr;

  // Each rev's tree is written while the one before it builds, and removed while the next
  // one builds: git and the disk on one side, the pool on the other.
  const auto rev_of = [](const git_rev::GitCommit& c) { return git_rev::ResolvedRev{c.sha, c.sha}; };
  std::unique_ptr<git_rev::PendingTree> pending;
  if (!window->empty()) pending = std::make_unique<git_rev::PendingTree>(repo_path, rev_of(window->front()));
  git_rev::TreeRemover remover;
  for (size_t at = 0; at < window->size(); ++at) {
    const git_rev::GitCommit& commit = (*window)[at];
    // The tree taken here belongs to the commit at this position, and the next one is requested
    // straight after. Every pass must therefore take exactly one tree, even if the rev ends up
    // skipped.
    auto tree = pending->take();
    pending.reset();
    if (at + 1 < window->size()) pending = std::make_unique<git_rev::PendingTree>(repo_path, rev_of((*window)[at + 1]));
    engine::BuildOptions build_options;
    build_options.overlay = true;
    build_options.leave_out.assign(left_out.begin(), left_out.end());
    // This starts as an error so that a tree that failed reaches the skip branch with its own
    // message. When the tree is there, one of the two branches below always replaces the empty
    // text.
    std::expected<BuildOutput, std::string> out = std::unexpected(tree ? std::string() : tree.error());
    // The list comes back empty both when the tree failed and when every unread file is already
    // left out of the whole window. The pointers refer into tree->unread.
    const auto own_unread = [&] {
      std::vector<const git_rev::UnreadFile*> own;
      if (tree)
        for (const auto& u : tree->unread)
          if (!left_out.contains(u.path)) own.push_back(&u);
      return own;
    };
    if (const auto own = own_unread(); !own.empty()) {
      // Any other file missing from a rev would read as deleted there and back again at the
      // next: spans that never happened. The rev is left out and says what it could not read.
      std::string reason;
      for (const auto* u : own) reason += fmt::format("{}unread {}: {}", reason.empty() ? "" : ", ", u->path, u->reason);
      out = std::unexpected(std::move(reason));
      remover.remove(git_rev::TreeDir(tree->dir));
    } else if (tree) {
      // The directory has to exist until build_tree returns; after that its owner is handed to the
      // remover, whether the build succeeded or not.
      git_rev::TreeDir owner(tree->dir);
      out = build_tree(repo_path, owner, &parse_cache, build_options);
      remover.remove(std::move(owner));
    }
    if (!out) {
      // A skipped rev gets no number and leaves the previous state alone. If A, B and C are
      // visited and B is skipped, A is rev 0, C is rev 1, and C is compared with A.
      skipped.emplace_back(commit.sha, out.error());
      continue;
    }
    const auto regions = region_ids(out->graph);
    // Labels and snapshot are both taken before moves are worked out, so they carry the ids that
    // build_tree produced.
    record_labels(out->graph, regions, labels);
    Snapshot current = snapshot_of(out->graph, regions);
    if (!previous) {
      tracker = start(current);
    } else {
      std::vector<std::pair<std::string, std::string>> declared;
      // Renames are asked for between the last built commit and this one, so that file moves made
      // in skipped revs between them are covered too.
      for (auto& r : git_rev::name_status_between(repo_path, previous_commit->sha, commit.sha))
        declared.emplace_back(std::move(r.old_path), std::move(r.new_path));
      const graph::MoveReport moved =
          graph::reidentify_moved_files(*previous, out->graph, declared, &parallel::run_indexed);
      std::vector<std::pair<graph::NodeId, graph::NodeId>> moves;
      moves.reserve(moved.nodes.size());
      // The order inside the pair matters: step expects the prior id first and the current id
      // second.
      for (const auto& m : moved.nodes) moves.emplace_back(m.prior_id, m.current_id);
      step(tracker, *previous_snapshot, current, moves);
    }
    if (!repo_label && !out->repo_labels.empty()) repo_label = *out->repo_labels.begin();
    built.push_back(&commit);
    // The graph is moved out only now, because the move detection and the labels above still
    // needed it.
    previous = std::move(out->graph);
    previous_snapshot = std::move(current);
    previous_commit = &commit;
  }
  if (built.empty())
    return std::unexpected(
        fmt::format("no rev of the {} in the window built ({})", window->size(), skipped_text(skipped)));
  FinishedSpans spans = finish(std::move(tracker));
  if (!repo_label) repo_label = std::pair<graph::RepoId, std::string>{0, repo_path};

  store::timeline::Timeline record;
  record.repo = repo_label->first;
  // Revs are pushed in the order they were built, which makes a position here equal to the rev
  // number the tracker used in its spans.
  for (const auto* c : built) record.revs.push_back({c->sha, c->time, code_domain::summary_line(c->subject)});
  Interner strings;
  for (const auto& s : spans.nodes) {
    store::timeline::TimelineNodeSpan n;
    n.id = s.id;
    n.from_rev = s.since;
    n.until_rev = s.until ? *s.until : kOpenRev;
    for (const auto& [rev, id] : s.former) n.prior_ids.push_back({rev, id});
    // Labels are looked up by the id the span ended with, so a node that moved is shown under its
    // latest name, file and line, not those it had at the start.
    if (auto it = labels.find(s.id); it != labels.end()) {
      n.qname = strings.intern(it->second.qname);
      if (it->second.file) {
        const uint32_t f = strings.intern(*it->second.file);
        // The file is stored one higher than its string index so that 0 can mean no file: string 0
        // is stored as 1, and readers subtract one again. The overflow mark is kept unshifted.
        n.file = f == kOpenRev ? kOpenRev : f + 1;
      }
      n.kind = it->second.kind;
      n.line = it->second.line;
    } else {
      // A span without a label still gets a name made from its id, so it remains visible in
      // answers.
      n.qname = strings.intern(fmt::format("(unknown:{})", s.id));
    }
    record.node_spans.push_back(std::move(n));
  }
  // The strings can be moved out here because edge spans carry only ids and a category and intern
  // nothing more.
  record.strings = std::move(strings.strings);
  for (const auto& s : spans.edges) {
    const auto& [from, to, category] = s.key;
    record.edge_spans.push_back({from, to, category, s.since, s.until ? *s.until : kOpenRev});
  }

  BuildReport report;
  // The directory must be opened before .gitignore and the timeline can be written into it. Any
  // failure returns an error instead of a report, and without persistence report.written stays
  // unset.
  if (options.persist) {
    const fs::path dir = store::layout::default_gmap_dir(repo_path);
    auto opened = cache::open_cache_dir(repo_path, true);
    if (!opened) return std::unexpected(fmt::format("create {}: {}", dir.string(), store::display(opened.error())));
    if (auto g = persist::write_gitignore(*opened); !g)
      return std::unexpected(fmt::format("write {}/.gitignore: {}", dir.string(), g.error().message));
    const fs::path file = dir / "timeline.gmap";
    if (auto w = store::timeline::write_timeline(dir, record); !w)
      return std::unexpected(fmt::format("write {}: {}", file.string(), store::display(w.error())));
    report.written = file.string();
  }
  for (uint32_t i = 0; i < record.revs.size(); ++i)
    report.revs.push_back({i, record.revs[i].sha, record.revs[i].time, record.revs[i].subject});
  // After this move the log line below has to read report.skipped, no longer the local list.
  report.skipped = std::move(skipped);
  report.unread = std::move(*lacking);
  report.nodes = record.node_spans.size();
  // An edge that went away and came back has several spans but counts as one edge. Spans 0..2 and
  // 4..open of the same key give one edge, two edge spans and one closed span.
  std::set<std::tuple<graph::NodeId, graph::NodeId, uint32_t>> distinct;
  for (const auto& e : record.edge_spans) {
    distinct.insert({e.from, e.to, e.category});
    report.closed += e.until_rev != kOpenRev;
  }
  report.edges = distinct.size();
  report.edge_spans = record.edge_spans.size();
  report.moves = spans.moves_applied;
  const std::set<std::string> cut = process::shallow_commits(repo_path);
  // The whole window is counted here, including commits that were skipped.
  for (const auto& c : *window) report.shallow += cut.contains(c.sha);
  log_line(fmt::format("[timeline] repo={} revs={} built={} skipped={} nodes={} edges={} spans={} closed={} moves={} wrote={}{}{}",
                       repo_label->second, window->size(), built.size(), report.skipped.size(), report.nodes,
                       report.edges, report.edge_spans, report.closed, report.moves,
                       report.written ? *report.written : "none",
                       report.shallow ? fmt::format(" shallow={}", report.shallow) : std::string(),
                       report.unread.empty() ? std::string() : fmt::format(" unread={}", report.unread.size())));
  for (const auto& u : report.unread) log_line(fmt::format("[timeline] unread {}: {}", u.path, u.reason));
  return report;
}

}  // namespace vesk::engine::timeline
