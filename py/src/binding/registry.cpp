// The registry group: the name tables, the entry kinds, the release and the build stamp.
#include "binding/callables.hpp"
#include "vesk/graph/domain.hpp"
#include "vesk/graph/names.hpp"
#include "vesk_build_stamp.hpp"

namespace vesk::py {
namespace {

// Copies the graph library's name tables into Python lists of (id, name) tuples and hands out two
// build-time strings, so nothing here takes arguments or needs a graph. The table functions go
// through pair_list, which keeps the row order of its source, and registry_callables joins each
// function to its signature and help text.
PyObject* pair_list(const std::vector<graph::NameRow>& rows) {
  Ref list(PyList_New(Py_ssize_t(rows.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < rows.size(); ++i) {
    Ref id(new_u64(rows[i].id));
    Ref name(new_str(rows[i].name));
    // Both objects are made first, so one test covers either failure; the holders then drop what
    // was made, along with the partly filled list.
    if (!id || !name) return nullptr;
    // PyTuple_Pack takes its own references, so id and name still release theirs at the end of the
    // round.
    PyObject* pair = PyTuple_Pack(2, id.get(), name.get());
    if (!pair) return nullptr;
    PyList_SetItem(list.get(), Py_ssize_t(i), pair);  // steals pair
  }
  return list.release();
}

PyObject* kind_names(PyObject*) { return pair_list(graph::node_kind_rows()); }
PyObject* category_names(PyObject*) { return pair_list(graph::category_rows()); }
PyObject* cell_type_names(PyObject*) { return pair_list(graph::cell_type_rows()); }

PyObject* entry_kinds(PyObject*) {
  return pair_list(code_domain::entry_kinds());
}

PyObject* version(PyObject*) { return new_str(VESK_RELEASE); }
PyObject* build_stamp(PyObject*) { return new_str(VESK_BUILD_STAMP); }

}  // namespace

// The rows are a function-local static, so the returned span stays valid after the call.
std::span<const Callable> registry_callables() {
  static const Callable rows[] = {
      {Sig{"kind_names", {}}, noargs_slot<kind_names>(), METH_NOARGS,
       "(id, name) of every node kind, in id order."},
      {Sig{"category_names", {}}, noargs_slot<category_names>(), METH_NOARGS,
       "(id, name) of every edge category, in id order."},
      {Sig{"cell_type_names", {}}, noargs_slot<cell_type_names>(), METH_NOARGS,
       "(id, name) of every cell type, in id order."},
      {Sig{"entry_kinds", {}}, noargs_slot<entry_kinds>(), METH_NOARGS,
       "(id, name) of the node kinds that seed liveness, in policy order."},
      {Sig{"version", {}}, noargs_slot<version>(), METH_NOARGS, "The release."},
      {Sig{"build_stamp", {}}, noargs_slot<build_stamp>(), METH_NOARGS,
       "The release and a hash of the sources that shape a graph."},
  };
  return rows;
}

}  // namespace vesk::py
