// The timeline from Python: timeline_build, timeline_as_of and timeline_history over the
// engine's timeline. Each prints one "[timeline] surface=" line after the engine work.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "binding/callables.hpp"
#include "core/payload.hpp"
#include "vesk/engine/persist.hpp"
#include "vesk/engine/timeline.hpp"

namespace vesk::py {
namespace {

using enum Conv;
namespace tl = engine::timeline;
using nlohmann::ordered_json;

// Builds a stored timeline of graphs over commits and answers two queries on it: the counts at one
// commit, and the edge spans of one node. timeline_build does the storing; timeline_as_of and
// timeline_history open what is stored for the repository, and the latter also loads the current
// graph. Each converts its arguments, does its engine work, writes its surface line to stderr,
// then assembles ordered JSON that timeline_json hands to Python. A failure returns before the
// surface line, so that line marks a call whose engine work succeeded.
constexpr Param kTimelineAsOf[] = {{"repo_path", Path}, {"rev", Text}};
constexpr Sig kTimelineAsOfSig{"timeline_as_of", kTimelineAsOf};
constexpr Param kTimelineBuild[] = {{"repo_path", Path}, {"revs", U64, "20"}, {"head", Text, "\"HEAD\""}};
constexpr Sig kTimelineBuildSig{"timeline_build", kTimelineBuild};
constexpr Param kTimelineHistory[] = {{"repo_path", Path}, {"qname", Text}, {"category", OptText, "None"}};
constexpr Sig kTimelineHistorySig{"timeline_history", kTimelineHistory};

// The views need not end in a null byte, so each is printed with an explicit length, which printf
// expects as an int.
void surface_line(std::string_view what, size_t rows) {
  std::fprintf(stderr, "[timeline] surface=%.*s %.*s rows=%zu\n", int(kSurface.size()), kSurface.data(), int(what.size()),
               what.data(), rows);
}

// The one shape of a commit in all three answers, so a key added here shows up in each of them.
ordered_json rev_json(const tl::RevInfo& r) {
  ordered_json j;
  j["index"] = r.index;
  j["sha"] = r.sha;
  j["time"] = r.time;
  j["subject"] = r.subject;
  return j;
}

// Invalid UTF-8 is replaced instead of making dump throw; a commit subject, for one, can hold
// bytes in another encoding.
PyObject* timeline_json(const ordered_json& j) {
  return to_object(Result<std::string>(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

PyObject* timeline_build(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kTimelineBuildSig, args, n, kw, v)) return nullptr;
  const uint64_t revs = u64_or(v[1], 20);
  // Refused before any commit is read: 0, and anything above kMaxRevs. The message spells the
  // upper bound out by hand, so it has to follow a change of that constant.
  if (revs == 0 || revs > tl::kMaxRevs)
    return raise_message(PyExc_ValueError, "timeline_build: revs must be 1..=200, not " + std::to_string(revs));
  tl::BuildOptions o = tl::BuildOptions::defaults();
  o.revs = revs;
  // Without the argument, the head that defaults() chose stays in place.
  if (v[2].given) o.head = v[2].text;
  auto report = tl::build(v[0].text, o);
  if (!report) return raise_message(PyExc_RuntimeError, "timeline_build: " + report.error());
  surface_line("build", report->revs.size());
  ordered_json j;
  // Created before the loop so that a build with no rows gives an empty list; without this the key
  // would be missing. The same holds for "skipped".
  j["revs"] = ordered_json::array();
  for (const auto& r : report->revs) j["revs"].push_back(rev_json(r));
  j["skipped"] = ordered_json::array();
  for (const auto& [sha, reason] : report->skipped) j["skipped"].push_back(ordered_json::array({sha, reason}));
  j["nodes"] = report->nodes;
  j["edges"] = report->edges;
  j["edge_spans"] = report->edge_spans;
  j["closed"] = report->closed;
  j["moves"] = report->moves;
  // An unset value becomes null here and so None in Python, with the key kept.
  j["written"] = report->written ? ordered_json(*report->written) : ordered_json(nullptr);
  j["shallow"] = report->shallow > 0;
  // As the answers against a revision do: the key only when a file was left unread.
  for (const auto& u : report->unread) j["unread"].push_back(ordered_json{{"path", u.path}, {"reason", u.reason}});
  return timeline_json(j);
}

PyObject* timeline_as_of(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kTimelineAsOfSig, args, n, kw, v)) return nullptr;
  auto t = tl::open(v[0].text);
  if (!t) return raise_message(PyExc_RuntimeError, "timeline_as_of: " + t.error());
  auto at = tl::as_of(*t, v[1].text);
  // An unknown revision is the caller's input, hence ValueError, while a timeline that cannot be
  // opened raised RuntimeError above. Callers can tell the two apart by type.
  if (!at) return raise_message(PyExc_ValueError, "timeline_as_of: " + at.error());
  const tl::AsOfCounts c = tl::edges_by_category(*at);
  surface_line("as_of", c.edges);
  ordered_json j;
  j["rev"] = rev_json(c.rev);
  j["nodes"] = c.nodes;
  j["edges"] = c.edges;
  // Starts as an empty object, so a commit without edges gives an empty dict and not None.
  j["by_category"] = ordered_json::object();
  for (const auto& [name, count] : c.by_category) j["by_category"][name] = count;
  return timeline_json(j);
}

PyObject* timeline_history(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kTimelineHistorySig, args, n, kw, v)) return nullptr;
  const std::string& repo = v[0].text;
  // Opened before the current graph is loaded, so a repository without a usable timeline fails
  // without paying for a possible rebuild.
  auto t = tl::open(repo);
  if (!t) return raise_message(PyExc_RuntimeError, "timeline_history: " + t.error());
  auto got = engine::persist::load_or_rebuild(engine::persist::default_gmap_dir(repo), repo, true);
  if (!got)
    return raise_message(PyExc_RuntimeError, "timeline_history: the current graph of " + repo + ": " + got.error().message);
  // Read before the next line moves built away.
  const bool overlay = got->built.overlay_applied;
  // This payload is local to the call and belongs to no PyGraph, so no borrow is taken; it has to
  // live until tl::history has returned.
  vesk::py::Payload p = payload_from(std::move(got->built), overlay);
  freeze(p);
  const auto& live = ensure_answer_live_set(p);
  std::optional<std::string> category;
  if (v[2].given) category = v[2].text;
  const tl::History h = tl::history(answer_graph(p), live, *t, v[1].text, category);
  surface_line("history", h.results.size());
  ordered_json j;
  j["results"] = ordered_json::array();
  for (const auto& r : h.results) {
    ordered_json row;
    row["category"] = r.category;
    row["direction"] = r.direction;
    row["other_qname"] = r.other_qname;
    row["other_kind"] = r.other_kind;
    row["since"] = rev_json(r.since);
    row["since_window_start"] = r.since_window_start;
    // A span without an end gives None, as do a missing file and line below; the keys stay, so
    // each row has the same shape.
    row["until"] = r.until ? rev_json(*r.until) : ordered_json(nullptr);
    row["file"] = r.file ? ordered_json(*r.file) : ordered_json(nullptr);
    row["line"] = r.line ? ordered_json(*r.line) : ordered_json(nullptr);
    row["tier"] = r.tier;
    j["results"].push_back(std::move(row));
  }
  // absence_json returns text, which is parsed again so that it nests as an object; assigned
  // directly it would reach Python as one quoted string.
  j["absence"] = h.absence ? ordered_json::parse(engine::answers::absence_json(*h.absence)) : ordered_json(nullptr);
  return timeline_json(j);
}

}  // namespace

// The static table is built once, and the span refers to it after the call returns.
std::span<const Callable> timeline_callables() {
  static const Callable rows[] = {
      {kTimelineAsOfSig, fast_slot<timeline_as_of>(), METH_FASTCALL | METH_KEYWORDS,
       "The graph's counts at one commit of the stored timeline (an index or a commit id prefix)."},
      {kTimelineBuildSig, fast_slot<timeline_build>(), METH_FASTCALL | METH_KEYWORDS,
       "Builds one graph per commit of the last revs commits of head's first-parent chain and stores the "
       "timeline in <repo_path>/.vesk/graph/timeline.gmap."},
      {kTimelineHistorySig, fast_slot<timeline_history>(), METH_FASTCALL | METH_KEYWORDS,
       "Every edge span of the stored timeline that touched the node named qname."},
  };
  return rows;
}

}  // namespace vesk::py
