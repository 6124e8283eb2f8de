// The "cells" group: write_cell and remove_cell on a repository path, PyGraph.set_cell and
// PyGraph.remove_cell on the held graph (borrowed exclusively; what was built over its cells
// is dropped after the change), and PyGraph.node_cell_bytes. Each prints its "[cells]"
// summary line.
#include <cstdio>

#include "binding/callables.hpp"
#include "binding/pygraph.hpp"
#include "vesk/engine/cells.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/store/layout.hpp"

namespace vesk::py {
namespace {

using enum Conv;
namespace cells = engine::sidecar;

// Changes and reads node cells, either in a repository's sidecar or through a held PyGraph. A
// write converts its arguments, turns them into a checked request or removal, hands that to the
// engine and prints a summary for a change that took place. The PyGraph methods borrow the graph
// before converting, and after a successful change they drop the data built over its cells.
// Arguments are read by position, so the Param tables, request_of and the v[i] indexes must keep
// the same order.
constexpr Param kWriteCell[] = {{"repo_path", Path},       {"qname", Text},
                                {"cell_type", Text},       {"payload", TextOrBytes},
                                {"kind", OptText, "None"}, {"model", OptText, "None"},
                                {"dims", OptU32, "None"}};
constexpr Param kRemoveCell[] = {{"repo_path", Path}, {"qname", Text}, {"cell_type", Text},
                                 {"entry_id", Text}, {"source", Text, "\"api\""}};
// The same run of parameters as kWriteCell without repo_path, which shifts each index down by one.
// request_of relies on the two runs staying alike.
constexpr Param kSetCell[] = {{"qname", Text},            {"cell_type", Text},
                              {"payload", TextOrBytes},       {"kind", OptText, "None"},
                              {"model", OptText, "None"}, {"dims", OptU32, "None"}};
constexpr Param kRemoveCellMethod[] = {{"qname", Text}, {"cell_type", Text}, {"entry_id", Text},
                                       {"source", Text, "\"api\""}};
constexpr Param kNodeCellBytes[] = {{"node_id", U64}, {"cell_type", Text}};

constexpr Sig kWriteCellSig{"write_cell", kWriteCell, false};
constexpr Sig kRemoveCellSig{"remove_cell", kRemoveCell, false};
constexpr Sig kSetCellSig{"set_cell", kSetCell, true};
constexpr Sig kRemoveCellMethodSig{"remove_cell", kRemoveCellMethod, true};
constexpr Sig kNodeCellBytesSig{"node_cell_bytes", kNodeCellBytes, true};

PyObject* value_error(const std::string& text) { return raise_message(PyExc_ValueError, text); }

std::optional<uint32_t> opt_u32(const Value& v) {
  // The cast loses nothing, because the OptU32 conversion has already refused values above
  // UINT32_MAX.
  return v.given ? std::optional<uint32_t>(static_cast<uint32_t>(v.u)) : std::nullopt;
}

// `at` is the index of qname; the payload, kind, model and dims follow it.
std::expected<code_domain::CellRequest, std::string> request_of(const Values& v, size_t at) {
  // For write_cell at is 1: qname is v[1], the type v[2], the payload v[3], then kind, model and
  // dims in v[4] to v[6]. For set_cell at is 0 and dims is v[5]. The payload sits in text for both
  // str and bytes, so is_bytes must go along to tell them apart.
  return cells::cell_request(v[at].text, v[at + 1].text, v[at + 2].text, v[at + 2].is_bytes,
                             opt_text(v[at + 3]), opt_text(v[at + 4]), opt_u32(v[at + 5]));
}

void print_summary(std::string_view operation, const cells::CellWriteOutcome& o) {
  std::fputs(cells::outcome_summary(operation, o, kSurface).c_str(), stderr);
}

PyObject* written(const cells::CellWriteOutcome& o) {
  print_summary("write", o);
  return to_object(Result<std::string>(cells::outcome_json(o)));
}

PyObject* write_cell(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kWriteCellSig, args, n, kw, v)) return nullptr;
  // The index 1 skips repo_path. A request that cannot be formed ends here as a ValueError, before
  // the sidecar call.
  auto req = request_of(v, 1);
  if (!req) return value_error(req.error());
  const std::filesystem::path repo(v[0].text);
  auto out = cells::write_cell(repo, store::layout::default_gmap_dir(repo), std::nullopt, *req);
  if (!out) return value_error(store::display(out.error()));
  return written(*out);
}

PyObject* remove_cell(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kRemoveCellSig, args, n, kw, v)) return nullptr;
  // The fallback repeats the "api" default that kRemoveCell shows in its signature; the two must
  // stay equal.
  auto removal = cells::cell_removal(v[1].text, v[2].text, v[3].text, v[4].given ? v[4].text : "api");
  if (!removal) return value_error(removal.error());
  const std::filesystem::path repo(v[0].text);
  auto out = cells::remove_cell(repo, store::layout::default_gmap_dir(repo), std::nullopt, *removal);
  if (!out) return value_error(store::display(out.error()));
  // The result has two layers. An outer failure is an error, raised above; an empty inner value
  // means nothing matched, which gives False and prints no summary.
  if (!*out) Py_RETURN_FALSE;
  print_summary("remove", **out);
  Py_RETURN_TRUE;
}

PyObject* set_cell(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow borrow;
  // The flag true asks for the exclusive borrow, needed because the graph is changed in place;
  // node_cell_bytes passes false since it only reads. The borrow comes before the conversion, so
  // Python code run by it, such as an __index__ of dims, runs while the graph is held.
  if (!borrow_graph(self, true, borrow)) return nullptr;
  Values v;
  if (!convert_args(kSetCellSig, args, n, kw, v)) return nullptr;
  auto req = request_of(v, 0);
  if (!req) return value_error(req.error());
  auto& p = borrow.payload();
  // The lookups in cell_indexes are passed along with the graph, so one call works on both.
  auto out = cells::set_held_cell(graph_of(p), p.repo_roots, *req, p.cell_indexes, &p.read_inputs);
  if (!out) return value_error(out.error());
  // Must follow a successful change and come before the return: otherwise later calls could answer
  // from data built over the old cells. A refused change returns earlier and keeps that data.
  drop_cell_readers(p);  // the view and the lookups of the cell writes stay valid
  return written(*out);
}

PyObject* remove_cell_method(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow borrow;
  if (!borrow_graph(self, true, borrow)) return nullptr;
  Values v;
  if (!convert_args(kRemoveCellMethodSig, args, n, kw, v)) return nullptr;
  auto removal = cells::cell_removal(v[0].text, v[1].text, v[2].text, v[3].given ? v[3].text : "api");
  if (!removal) return value_error(removal.error());
  auto& p = borrow.payload();
  auto out = cells::remove_held_cell(graph_of(p), p.repo_roots, *removal, p.cell_indexes, &p.read_inputs);
  if (!out) return value_error(out.error());
  // Nothing was removed, so the data built over the cells still holds and is not dropped.
  if (!*out) Py_RETURN_FALSE;
  drop_cell_readers(p);  // as in set_cell
  print_summary("remove", **out);
  Py_RETURN_TRUE;
}

PyObject* node_cell_bytes(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  Values v;
  if (!convert_args(kNodeCellBytesSig, args, n, kw, v)) return nullptr;
  const auto type = graph::cell_type_from_name(v[1].text);
  // An unknown type name is a ValueError even when the node does not exist, because it is checked
  // first. An unknown node id gives None.
  if (!type) return value_error(cells::unknown_cell_type(v[1].text));
  // The view's row of an id is its first node record, repositories and nodes in order; only
  // that node's first cell of the type is read.
  const auto& view = b.payload().view;
  const auto row = graph::row_of(view, v[0].u);
  // The bound is tested before the row indexes view.nodes. An id whose row lies at or beyond
  // graph_rows is answered like an unknown one.
  if (!row || *row >= view.graph_rows) return new_none();
  const graph::Cell* c = graph::find_cell(view.nodes[*row]->cells, *type);
  // Only the first cell of the type counts. If that one holds no bytes the answer is None, even
  // when a later cell of the same type does.
  if (!c || c->payload.kind != graph::PayloadKind::Bytes) return new_none();
  const std::string_view bytes = c->payload.data.view();
  // Copies the bytes while the borrow is still in scope, since the string_view only points into
  // the graph's cell. A cell with an empty byte payload gives b"", which is distinct from None.
  return PyBytes_FromStringAndSize(bytes.data(), Py_ssize_t(bytes.size()));
}


}  // namespace

std::span<const Callable> cell_callables() {
  // Both remove_cell rows share a Python name; the method flag in their Sig tells the module
  // function from the PyGraph method.
  static const Callable rows[] = {
      {kWriteCellSig, fast_slot<write_cell>(), kFast,
       "Adds or replaces one CONSTRAINT, DECISION or CONV entry or one VECTOR in the repository's cells "
       "sidecar, writing it through into a fresh default layout."},
      {kRemoveCellSig, fast_slot<remove_cell>(), kFast,
       "Removes one entry or the vector from the repository's cells sidecar; False when there is none."},
      {kSetCellSig, fast_slot<set_cell>(), kFast,
       "write_cell for the node's repository in this graph, then the same change on this graph."},
      {kRemoveCellMethodSig, fast_slot<remove_cell_method>(), kFast,
       "remove_cell for the node's repository in this graph, then the same change on this graph."},
      {kNodeCellBytesSig, fast_slot<node_cell_bytes>(), kFast,
       "A copy of the node's first cell of the type when it holds bytes, else None."},
  };
  return rows;
}

}  // namespace vesk::py
