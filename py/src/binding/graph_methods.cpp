// PyGraph's own small methods: the three counts, node_cells, nodes_json and edges_json.
#include <cstdio>

#include "binding/callables.hpp"
#include "binding/pygraph.hpp"
#include "vesk/graph/domain.hpp"
#include "core/exports.hpp"

namespace vesk::py {
namespace {

PyObject* node_count(PyObject* self) {
  GraphBorrow b;
  // A failed borrow returns nullptr, which tells Python that an exception is raised; the other
  // methods here do the same.
  if (!borrow_graph(self, false, b)) return nullptr;
  return new_u64(graph::node_count(records_of(b.payload())));
}

PyObject* edge_count(PyObject* self) {
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  return new_u64(graph::edge_count(records_of(b.payload())));
}

PyObject* cross_edge_count(PyObject* self) {
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  // Counts the cross edges alone, straight from their container, while edge_count goes through the
  // graph helper.
  return new_u64(records_of(b.payload()).cross_edges.size());
}

constexpr Param kNodeCells[] = {{"node_id", Conv::U64}};
constexpr Sig kNodeCellsSig{"node_cells", kNodeCells, true};

PyObject* node_cells(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  Values v;
  if (!convert_args(kNodeCellsSig, args, n, kw, v)) return nullptr;
  // The qualification reaches the namespace-level node_cells; the plain name would find this
  // wrapper first.
  auto cells = vesk::py::node_cells(b.payload().view, v[0].u);
  // The list is made at full length with empty slots. An early return inside the loop drops it
  // partly filled, which Python allows.
  Ref list(PyList_New(Py_ssize_t(cells.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < cells.size(); ++i) {
    // Both objects are created before either is tested; if one fails, the other is still released
    // by its Ref.
    Ref kind(new_u64(cells[i].first));
    Ref text(new_str(cells[i].second));
    if (!kind || !text) return nullptr;
    // PyTuple_Pack takes its own references, so kind and text can give theirs up at the end of
    // each pass.
    PyObject* pair = PyTuple_Pack(2, kind.get(), text.get());
    if (!pair) return nullptr;
    PyList_SetItem(list.get(), Py_ssize_t(i), pair);  // steals pair
  }
  // Hands the one owned reference to the caller; returning list.get() would let the Ref destroy
  // the list on the way out.
  return list.release();
}

PyObject* nodes_json(PyObject* self) {
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  const LiveSet& live = ensure_live_set(b.payload());
  // The index's core reads no names, so a loaded graph's code records stay undecoded here.
  Payload& p = b.payload();
  const graph::Graph& g = records_of(p);
  NodesJson out = vesk::py::nodes_json(
      {g, p.view, engine::answers::ensure_index(g, p.view, p.answers), engine::answers::no_projection()}, live);
  // The summary goes to stderr, so a script's standard output stays free of it. It reports the
  // counts that came back with the text, so the nodes are not walked again.
  std::fprintf(stderr, "[live] annotate surface=nodes_json rows=%zu live=%zu entry_kinds=%zu\n",
               out.rows, out.live, code_domain::ENTRY_KINDS.size());
  return new_str(out.text);
}

PyObject* edges_json(PyObject* self) {
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  return new_str(vesk::py::edges_json(records_of(b.payload())));
}


}  // namespace

// The methods without arguments pair an empty parameter list with METH_NOARGS and a slot for
// functions taking self alone; node_cells takes an argument and so needs the fast slot.
std::span<const Callable> graph_callables() {
  static const Callable rows[] = {
      {Sig{"node_count", {}, true}, noargs_slot<node_count>(), METH_NOARGS,
       "Number of nodes of all repository graphs."},
      {Sig{"edge_count", {}, true}, noargs_slot<edge_count>(), METH_NOARGS,
       "Number of repository edges plus cross edges."},
      {Sig{"cross_edge_count", {}, true}, noargs_slot<cross_edge_count>(), METH_NOARGS,
       "Number of cross edges."},
      {kNodeCellsSig, fast_slot<node_cells>(), kFast,
       "(cell type id, payload text) pairs of the node; byte payloads read as \"\"."},
      {Sig{"nodes_json", {}, true}, noargs_slot<nodes_json>(), METH_NOARGS,
       "A JSON array with one object per node."},
      {Sig{"edges_json", {}, true}, noargs_slot<edges_json>(), METH_NOARGS,
       "A JSON array with one {from, to, category} object per edge."},
  };
  return rows;
}

}  // namespace vesk::py
