// Diff impact in the text mode: one linear pass turns the diff into files and their hunks,
// one resolver batch places them, the seeds drive one blast radius.
#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include <fmt/format.h>

#include "vesk/engine/delta.hpp"
#include "vesk/engine/diff_impact.hpp"
#include "vesk/engine/signal.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::diff_impact {
namespace {

using answers::AnswerGraph;

// Turns diff text into the changed nodes and one blast radius. The text is split into files, the
// hunks of those with added lines are resolved in one batch, and the resulting ids are reduced to
// seeds by dropping modules that a finer node of the same file covers. Files whose text places no
// node are reported by path, and when no seed is left an absence with a note takes the place of
// the walk. The JSON writers at the end also carry fields that this text route leaves unset, such
// as the base and the edge lists.
struct OpenFile {
  std::string path, text;
  uint64_t added = 0;
  bool deleted = false;
};

// Line by line with one open file. A "+++ " line closes the previous file and opens the next, and
// the "--- " path is remembered because it comes first and may be needed to name a deletion.
std::vector<DiffFile> unified_files(std::string_view text) {
  std::vector<DiffFile> out;
  std::optional<OpenFile> cur;
  std::optional<std::string> old_path;
  // Only a file that gained lines and was not deleted passes its text on. Others keep their path
  // with no hunks, so they are still listed but never sent to the resolver.
  auto close = [&] {
    if (!cur || cur->path.empty()) return;
    out.push_back({std::move(cur->path), cur->added > 0 && !cur->deleted ? std::optional(std::move(cur->text)) : std::nullopt});
  };
  text::for_each_line(text, [&](std::string_view line) {
    if (line.starts_with("+++ ")) {
      close();
      cur.emplace();
      cur->path = header_path(line.substr(4), "b/");
      if (cur->path == "/dev/null") {
        // A deletion: the file is named by its "--- " line.
        cur->deleted = true;
        cur->path = old_path.value_or("");
        old_path.reset();
      }
      // The header goes into the text but returns before the count below, so it is not taken for
      // an added line.
      cur->text.append(line).push_back('\n');
      return;
    }
    if (line.starts_with("--- ")) old_path = header_path(line.substr(4), "a/");
    if (!cur) return;
    cur->text.append(line).push_back('\n');
    if (!line.empty() && line[0] == '+') ++cur->added;
  });
  close();
  return out;
}

}  // namespace

// Cuts whatever follows a tab, trims, then drops the side prefix: `b/src/a.cpp` followed by a tab
// and a time gives `src/a.cpp`. `/dev/null` has no such prefix and passes unchanged, which the
// deletion test relies on.
std::string header_path(std::string_view rest, std::string_view prefix) {
  if (size_t tab = rest.find('\t'); tab != std::string_view::npos) rest = rest.substr(0, tab);
  rest = text::trim(rest);
  if (rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
  return std::string(rest);
}

// One "+++ " line anywhere selects the unified reading. Without it the text is taken as a plain
// list of paths, one to a line.
std::vector<DiffFile> diff_files(std::string_view text) {
  bool unified = false;
  text::for_each_line(text, [&](std::string_view line) { unified = unified || line.starts_with("+++ "); });
  if (unified) return unified_files(text);
  std::vector<DiffFile> out;
  text::for_each_line(text, [&](std::string_view line) {
    std::string_view t = text::trim(line);
    if (t.find('.') == std::string_view::npos) return;  // names no file (a Makefile, a blank line)
    // The path serves as its own hunk text, so the resolver has something to place.
    out.push_back({std::string(t), std::string(t)});
  });
  return out;
}

namespace {

// The labels of the ids in order, without the modules a finer id of their own file stands for.
std::vector<answers::LocatedNode> finest_labels(const AnswerGraph& a, std::span<const NodeId> ids) {
  std::vector<answers::LocatedNode> rows;
  rows.reserve(ids.size());
  // Collected in full before anything is erased, because a module can come earlier in the list
  // than the finer node that covers it.
  std::unordered_set<std::string> finer;
  for (NodeId id : ids) {
    rows.push_back(answers::node_label(a, id));
    if (rows.back().kind != "MODULE" && rows.back().file) finer.insert(*rows.back().file);
  }
  // A module is no seed when a finer changed node of its own file is.
  std::erase_if(rows, [&](const answers::LocatedNode& r) { return r.kind == "MODULE" && r.file && finer.contains(*r.file); });
  return rows;
}

}  // namespace

// Pairs sort by qname and then id, so the seeds do not depend on the order of the hits.
std::vector<BlastSeed> select_seeds(const AnswerGraph& a, std::span<const NodeId> ids) {
  std::vector<BlastSeed> out;
  for (auto& r : finest_labels(a, ids)) out.emplace_back(std::move(r.qname), r.id);
  std::sort(out.begin(), out.end());
  return out;
}

// The same reduction as the seeds, but in the order of the given ids.
std::vector<NodeId> without_covered_modules(const AnswerGraph& a, std::span<const NodeId> ids) {
  std::vector<NodeId> out;
  for (const auto& r : finest_labels(a, ids)) out.push_back(r.id);
  return out;
}

DiffImpact diff_impact(const AnswerGraph& a, const answers::LiveSet& live, std::string_view diff_text,
                       const answers::BlastOptions& o) {
  const std::vector<DiffFile> files = diff_files(diff_text);
  // Only files with hunks get an item, so positions here differ from positions in the file list.
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& f : files)
    if (f.hunks) items.emplace_back(*f.hunks, "diff");
  const auto placed_ids = graph::signal::resolve_batch(a, items);

  std::vector<std::string> file_list;
  std::unordered_set<std::string> listed, placed;
  std::vector<NodeId> hits;
  std::unordered_set<NodeId> seen;
  // Moves on only for files with hunks, the same condition that filled the batch. If the two
  // conditions drift apart, ids are credited to the wrong file.
  size_t item = 0;
  for (const auto& f : files) {
    // A path that appears twice in the diff is listed once; it counts as placed if one of its
    // entries hits a node.
    if (listed.insert(f.path).second) file_list.push_back(f.path);
    if (!f.hunks) continue;
    const auto& ids = placed_ids[item++];
    if (!ids.empty()) placed.insert(f.path);
    for (NodeId id : ids)
      if (seen.insert(id).second) hits.push_back(id);
  }

  DiffImpact out;
  for (const auto& p : file_list)
    if (!placed.contains(p)) out.unresolved_diff_files.push_back(p);
  const std::vector<BlastSeed> seeds = select_seeds(a, hits);
  std::unordered_set<NodeId> seed_ids;
  for (const auto& s : seeds) seed_ids.insert(s.second);
  // Every hit is reported, including a module left out of the seeds, which then shows seed as
  // false.
  for (NodeId id : hits) out.changed.push_back({answers::node_label(a, id), "diff_hit", seed_ids.contains(id)});

  if (!seeds.empty()) {
    out.impact = answers::blast_radius(a, live, seeds, {}, o);
  } else {
    // The query names the files, as in `diff: a.cpp, b.cpp`, and is plain `diff` when the text
    // named none.
    const std::string query = file_list.empty() ? std::string("diff") : "diff: " + text::join(file_list, ", ");
    const std::string note =
        out.unresolved_diff_files.empty()
            ? std::string("the diff resolved to no node")
            : fmt::format("the diff resolved to no node: no added line of {} sits in a node of this graph (a "
                          "deletion-only hunk, a deleted file, or a file vesk does not parse)",
                          text::join(out.unresolved_diff_files, ", "));
    out.impact.absence = answers::absence_fact(a, query, "no_match", note, {}, std::nullopt);
    answers::log_absence(*out.impact.absence, "diff_impact");
  }
  std::fprintf(stderr, "[diff-impact] mode=diff base=- changed=%zu seeds=%zu impact=%zu edges +0 -0 unresolved_files=%zu\n",
               out.changed.size(), seeds.size(), out.impact.results.size(), out.unresolved_diff_files.size());
  return out;
}

std::string changed_row_json(const ChangedRow& r) {
  json::Writer w;
  w.begin_object().field("id", r.node.id).field("qname", r.node.qname).field("kind", r.node.kind);
  json::optional_field(w, "file", r.node.file);
  json::optional_field(w, "line", r.node.line);
  w.field("change", r.change).field("seed", r.seed).end_object();
  return w.take();
}

std::string diff_impact_json(const DiffImpact& d) {
  json::Writer w;
  w.begin_object();
  json::optional_field(w, "base", d.base);
  w.key("changed").begin_array();
  for (const auto& r : d.changed) w.raw(changed_row_json(r));
  w.end_array();
  // Both lists share one loop; comparing the pointer picks the key. Their rows are already JSON
  // text and go in raw.
  for (const auto* rows : {&d.edges_added, &d.edges_removed}) {
    w.key(rows == &d.edges_added ? "edges_added" : "edges_removed").begin_array();
    for (const auto& e : *rows) w.raw(e);
    w.end_array();
  }
  w.key("impact").raw(answers::blast_json(d.impact));
  json::strings_field(w, "unresolved_diff_files", d.unresolved_diff_files);
  delta::unread_field(w, d.unread);
  w.end_object();
  return w.take();
}

}  // namespace vesk::engine::diff_impact
