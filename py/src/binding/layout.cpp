// Layouts from Python: default_gmap_dir, PyGraph.save_to / save_to_default, load_from_gmap and
// is_stale, over the engine's persistence and the store.
#include "binding/callables.hpp"
#include "binding/pygraph.hpp"
#include "vesk/engine/merge.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/engine/persist.hpp"

namespace vesk::py {
namespace {

using enum Conv;
namespace persist = engine::persist;

// One table serves two signatures: default_gmap_dir, a plain function, and save_to_default, a
// method on the graph.
constexpr Param kRepoPath[] = {{"repo_path", Conv::Path}};
constexpr Sig kDefaultGmapDirSig{"default_gmap_dir", kRepoPath};
constexpr Sig kSaveToDefaultSig{"save_to_default", kRepoPath, true};
constexpr Param kSaveTo[] = {{"dir", Path}, {"repo_path", OptPath, "None"}};
constexpr Sig kSaveToSig{"save_to", kSaveTo, true};
// rebuild is read as v[2] with the fallback true, the same default as declared here.
constexpr Param kLoadFromGmap[] = {{"dir", Path}, {"repo_path", OptPath, "None"},
                                   {"rebuild", Bool, "True"}};
constexpr Sig kLoadFromGmapSig{"load_from_gmap", kLoadFromGmap};
constexpr Param kIsStale[] = {{"gmap_dir", Path}, {"repo_path", Path}};
constexpr Sig kIsStaleSig{"is_stale", kIsStale};
constexpr Param kMergeGmaps[] = {{"dirs", PathTexts}, {"out", OptPath, "None"}};
constexpr Sig kMergeGmapsSig{"merge_gmaps", kMergeGmaps};

// join(repo, ".vesk/graph"): a separator only when the path does not already end in one.
std::string gmap_dir_of(std::string repo) {
  // "/srv/app" and "/srv/app/" both give "/srv/app/.vesk/graph". An empty path gets no separator
  // and gives the relative ".vesk/graph", not a folder under the root.
  if (!repo.empty() && repo.back() != '/') repo += '/';
  repo += ".vesk/graph";
  return repo;
}

PyObject* default_gmap_dir(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kDefaultGmapDirSig, args, n, kw, v)) return nullptr;
  // Pure text work: the folder is neither created nor looked up.
  return new_str(gmap_dir_of(v[0].text));
}

// The default layout holds the overlay-applied graph only.
PyObject* save_to_default(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  Values v;
  if (!convert_args(kSaveToDefaultSig, args, n, kw, v)) return nullptr;
  std::string dir = gmap_dir_of(v[0].text);
  vesk::py::Payload& p = b.payload();
  // Refused before the write, so an extraction-only graph cannot replace the layout in the default
  // folder; the message points to save_to instead.
  if (!p.overlay_applied) {
    return raise_message(PyExc_ValueError,
                         "save_to_default(" + dir +
                             "): this graph was built with overlay=False; the default gmap dir "
                             "holds the overlay-applied graph (use save_to(dir) for an "
                             "extraction-only graph)");
  }
  // built_at is passed into the call here, while save_to adjusts the manifest in a step of its
  // own.
  if (auto done = persist::save_default_layout(graph_of(p), p.repo_labels, p.repo_roots, p.parse_errors,
                                               dir, "py", p.built_at, &p.saved, &p.read_inputs);
      !done)
    return raise_error(done.error());
  Py_RETURN_NONE;
}

PyObject* save_to(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  Values v;
  if (!convert_args(kSaveToSig, args, n, kw, v)) return nullptr;
  vesk::py::Payload& p = b.payload();
  const std::string& dir = v[0].text;
  // The rows depend on the target folder as well as on the payload, so they are made for each save
  // and then used by whichever branch below runs.
  auto meta = persist::repo_meta_rows(p.repo_labels, p.repo_roots, p.parse_errors, dir);
  // With a repo_path the layout is saved against that one path; without it the graph's own roots
  // are used. The branches also fail differently: a store error is turned into text with the
  // folder's name, the other goes to raise_error whole.
  if (v[1].given) {
    auto m = store::layout::save_to_dir(graph_of(p), meta, dir, v[1].text);
    if (!m) return raise_message(PyExc_ValueError, "py: persist to " + dir + ": " + store::display(m.error()));
  } else if (auto done = persist::persist_timed(graph_of(p), meta, dir, "py", persist::root_paths(p.repo_roots));
             !done) {
    return raise_error(done.error());
  }
  // Must follow the write, whichever branch made it, because the manifest has to exist before its
  // time can be set back. A payload without built_at skips it.
  if (p.built_at) persist::backdate_manifest(dir, *p.built_at);
  Py_RETURN_NONE;
}

PyObject* load_from_gmap(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kLoadFromGmapSig, args, n, kw, v)) return nullptr;
  std::optional<std::string> repo;
  if (v[1].given) repo = v[1].text;
  // A served layout's code records are decoded when a method first needs the whole graph:
  // its view and exports need only their kinds, names, qnames and parents.
  auto got = persist::load_or_rebuild(v[0].text, repo, bool_or(v[2], true), /*defer_code=*/true);
  // Every load failure but an internal one is a ValueError naming the function.
  if (!got && got.error().code == ErrorCode::Internal) return raise_error(got.error());
  if (!got) return raise_message(PyExc_ValueError, "load_from_gmap: " + got.error().message);
  // Copied out first: the call below moves from got->built, and the order in which arguments are
  // evaluated is not fixed, so reading the flag there could come after the move.
  bool overlay = got->built.overlay_applied;
  return new_pygraph(payload_from(std::move(got->built), overlay, std::move(got->deferred)));
}

PyObject* is_stale(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kIsStaleSig, args, n, kw, v)) return nullptr;
  // The engine's run_indexed is handed to the store as a function pointer to run the work with.
  return new_bool(store::layout::is_stale(v[0].text, v[1].text, &engine::parallel::run_indexed));
}

// A member is named after its repository for a default layout folder (<repo>/.vesk/graph),
// else after the folder itself.
std::string member_name(const std::string& dir) {
  std::filesystem::path p(dir);
  // "/srv/app/.vesk/graph" becomes "/srv/app" and so yields "app"; without this step each default
  // layout would be named "graph".
  if (auto repo = store::layout::repo_root_of_default_dir(p)) p = *repo;
  // The non-throwing form: a path the system cannot make absolute ("") keeps its own text and
  // fails later as a member that cannot be read.
  std::error_code ec;
  // Made absolute so that a relative folder gets a real name: "." inside /data/out normalises to
  // "/data/out/", and the loop below drops the trailing separator to give "out".
  std::filesystem::path abs = std::filesystem::absolute(p, ec);
  p = (ec ? p : abs).lexically_normal();
  while (!p.empty() && p.filename().empty() && p.has_parent_path() && p != p.parent_path()) p = p.parent_path();
  // For the root folder the loop stops, as its parent is itself, and the name is empty.
  return p.filename().string();
}

PyObject* merge_gmaps(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kMergeGmapsSig, args, n, kw, v)) return nullptr;
  std::vector<engine::merge::MergeMember> members;
  // Members keep the order of dirs, and each carries both its derived name and the folder as
  // given.
  for (const auto& d : v[0].texts) members.push_back({false, member_name(d), d});
  auto merged = engine::merge::merge_layouts(members);
  if (!merged) return raise_message(PyExc_ValueError, "merge_gmaps: " + merged.error().message);
  // The merged layout is written before the graph is handed over, so a failed write raises and the
  // caller gets no graph. The write must also come before the move of merged->built below.
  if (v[1].given)
    if (auto w = engine::merge::persist_merge(*merged, v[1].text, "py"); !w)
      return raise_message(PyExc_ValueError, "merge_gmaps: " + w.error().message);
  // true takes the place where load_from_gmap passes its overlay flag, so save_to_default accepts
  // a merged graph.
  return new_pygraph(payload_from(std::move(merged->built), true));
}

}  // namespace

std::span<const Callable> layout_callables() {
  // The rows must outlive the call because the returned span does not own them, hence static.
  static const Callable rows[] = {
      {kDefaultGmapDirSig, fast_slot<default_gmap_dir>(), METH_FASTCALL | METH_KEYWORDS,
       "The default layout folder of a repository: <repo_path>/.vesk/graph."},
      {kLoadFromGmapSig, fast_slot<load_from_gmap>(), METH_FASTCALL | METH_KEYWORDS,
       "Loads a graph layout, rebuilding it from its repository when it is stale."},
      {kIsStaleSig, fast_slot<is_stale>(), METH_FASTCALL | METH_KEYWORDS,
       "True when the layout must be regenerated for the repository."},
      {kMergeGmapsSig, fast_slot<merge_gmaps>(), METH_FASTCALL | METH_KEYWORDS,
       "Merges layouts built separately into one graph; writes it to out when given."},
      {kSaveToDefaultSig, fast_slot<save_to_default>(), METH_FASTCALL | METH_KEYWORDS,
       "Writes the graph to the repository's default layout folder."},
      {kSaveToSig, fast_slot<save_to>(), METH_FASTCALL | METH_KEYWORDS,
       "Writes the graph as a layout into a folder."},
  };
  return rows;
}

}  // namespace vesk::py
