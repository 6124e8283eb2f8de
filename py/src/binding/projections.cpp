// The projection methods of PyGraph: prose, the dense sigil texts and node_cell_bytes. The
// texts come back as one str made from the renderer's buffer, with no JSON round trip; none
// of them prints anything.
#include "binding/callables.hpp"
#include "binding/pygraph.hpp"
#include "vesk/engine/pack.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/projection_text/projection_text.hpp"

namespace vesk::py {
namespace {

using enum Conv;

constexpr Param kProse[] = {{"node_ids", Ids}};
constexpr Param kDenseSubset[] = {{"node_ids", Ids}, {"full", Bool, "False"}};
constexpr Param kNodeCellBytes[] = {{"node_id", U64}, {"cell_type", Text}};
constexpr Sig kProseSig{"prose", kProse, true};
constexpr Sig kDenseSig{"dense_text", {}, true};
constexpr Sig kDenseFullSig{"dense_text_full", {}, true};
constexpr Sig kDenseSubsetSig{"dense_text_subset", kDenseSubset, true};
constexpr Sig kNodeCellBytesSig{"node_cell_bytes", kNodeCellBytes, true};

PyObject* prose(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  Values v;
  if (!convert_args(kProseSig, args, n, kw, v)) return nullptr;
  return new_str(projection_text::prose(engine::pack::subgraph(b.payload().graph, v[0].ids)));
}

PyObject* dense_text(PyObject* self) {
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  return new_str(projection_text::dense_text(b.payload().graph));
}

PyObject* dense_text_full(PyObject* self) {
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  return new_str(projection_text::dense_text_full(b.payload().graph));
}

PyObject* dense_text_subset(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  Values v;
  if (!convert_args(kDenseSubsetSig, args, n, kw, v)) return nullptr;
  const graph::Graph sub = engine::pack::subgraph(b.payload().graph, v[0].ids);
  return new_str(bool_or(v[1], false) ? projection_text::dense_text_full(sub) : projection_text::dense_text(sub));
}

PyObject* node_cell_bytes(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  Values v;
  if (!convert_args(kNodeCellBytesSig, args, n, kw, v)) return nullptr;
  const auto type = graph::cell_type_from_name(v[1].text);
  if (!type)
    return raise_error(fail("unknown cell type " + json::quote(v[1].text) + " (see cell_type_names())").error());
  for (const graph::RepoGraph& repo : b.payload().graph.repos)
    for (const graph::Node& node : repo.nodes) {
      if (node.id != v[0].u) continue;
      // The first node with the id decides, and only its first cell of the type.
      const graph::Cell* c = graph::find_cell(node.cells, *type);
      if (!c || c->payload.kind != graph::PayloadKind::Bytes) return new_none();
      const std::string_view bytes = c->payload.data.view();
      return PyBytes_FromStringAndSize(bytes.data(), Py_ssize_t(bytes.size()));
    }
  return new_none();
}

constexpr int kFast = METH_FASTCALL | METH_KEYWORDS;

}  // namespace

std::span<const Callable> projection_callables() {
  static const Callable rows[] = {
      {kProseSig, fast_slot<prose>(), kFast, "One prose block per given node: kind, qname, span, a short preview."},
      {kDenseSig, noargs_slot<dense_text>(), METH_NOARGS, "The dense sigil text of the whole graph."},
      {kDenseFullSig, noargs_slot<dense_text_full>(), METH_NOARGS,
       "The dense sigil text of the whole graph with whole cell bodies."},
      {kDenseSubsetSig, fast_slot<dense_text_subset>(), kFast, "The dense sigil text of the given nodes."},
      {kNodeCellBytesSig, fast_slot<node_cell_bytes>(), kFast,
       "A copy of the node's first cell of the type when it holds bytes, else None."},
  };
  return rows;
}

}  // namespace vesk::py
