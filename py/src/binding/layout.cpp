// default_gmap_dir and PyGraph.save_to_default's own check. Loading, saving and freshness
// wait for the graph store.
#include "binding/callables.hpp"
#include "binding/pygraph.hpp"

namespace vesk::py {
namespace {

constexpr Param kRepoPath[] = {{"repo_path", Conv::Text}};
constexpr Sig kDefaultGmapDirSig{"default_gmap_dir", kRepoPath};

constexpr Sig kSaveToDefaultSig{"save_to_default", kRepoPath, true};

// join(repo, ".vesk/graph"): a separator only when the path does not already end in one.
std::string gmap_dir_of(std::string repo) {
  if (!repo.empty() && repo.back() != '/') repo += '/';
  repo += ".vesk/graph";
  return repo;
}

PyObject* default_gmap_dir(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kDefaultGmapDirSig, args, n, kw, v)) return nullptr;
  return new_str(gmap_dir_of(v[0].text));
}

// The default layout holds the overlay-applied graph only; the writer itself waits for the
// graph store.
PyObject* save_to_default(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  Values v;
  if (!convert_args(kSaveToDefaultSig, args, n, kw, v)) return nullptr;
  std::string dir = gmap_dir_of(v[0].text);
  if (!b.payload().overlay_applied) {
    return raise_message(PyExc_ValueError,
                         "save_to_default(" + dir +
                             "): this graph was built with overlay=False; the default gmap dir "
                             "holds the overlay-applied graph (use save_to(dir) for an "
                             "extraction-only graph)");
  }
  return raise_pending("PyGraph.save_to_default");
}

}  // namespace

std::span<const Callable> layout_callables() {
  static const Callable rows[] = {
      {kDefaultGmapDirSig, fast_slot<default_gmap_dir>(), METH_FASTCALL | METH_KEYWORDS,
       "The default layout folder of a repository: <repo_path>/.vesk/graph."},
      {kSaveToDefaultSig, fast_slot<save_to_default>(), METH_FASTCALL | METH_KEYWORDS,
       "Writes the graph to the repository's default layout folder."},
  };
  return rows;
}

}  // namespace vesk::py
