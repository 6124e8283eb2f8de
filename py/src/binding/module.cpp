// Module start-up: PyInit_vesk_py hands out the definition; the one exec slot registers the
// sixteen function groups in name order, then the PyGraph class. Nothing else runs at import.
#include <algorithm>
#include <deque>
#include <string_view>
#include <vector>

#include "binding/callables.hpp"
#include "binding/pygraph.hpp"

namespace vesk::py {
namespace {

// Registration order inside each group is the order of its names here.
struct FunctionGroup {
  // Used only as the sort key in exec_module; it is not visible from Python.
  std::string_view name;
  // Each name must equal the signature name of a module function in defs(), or the import fails in
  // register_group.
  std::vector<std::string_view> functions;
};

// A new module function needs both a row in a callable table and its name here; with the row alone
// it is never added to the module. A PyGraph method needs only the row.
std::vector<FunctionGroup> function_groups() {
  return {
      {"registry", {"kind_names", "category_names", "cell_type_names", "entry_kinds", "version",
                    "build_stamp"}},
      {"build", {"generate", "generate_many", "purge_parse_cache", "parse_file_to_json"}},
      {"cells", {"write_cell", "remove_cell"}},
      {"cochange", {"cochange_vs_rev"}},
      {"contract_breaks", {"contract_breaks_vs_rev"}},
      {"delta", {"graph_delta"}},
      {"diff_impact", {"diff_impact_vs_rev"}},
      {"gaps", {"overlay_delta"}},
      {"layout", {"load_from_gmap", "default_gmap_dir", "is_stale"}},
      {"merge", {"merge_gmaps"}},
      {"overlay_loop", {"overlay_propose", "overlay_try", "overlay_accept"}},
      {"patterns", {"patterns_vs_rev", "patterns_vs_rev_experimental"}},
      {"review", {"review_vs_rev"}},
      {"snapshots", {"history_sync", "tests_ingest"}},
      {"tests_for", {"tests_for_rev"}},
      {"timeline", {"timeline_as_of", "timeline_build", "timeline_history"}},
  };
}

// The PyMethodDef rows of every callable, built once with their doc texts; they live for the
// process because function and type objects point into them.
struct Defs {
  // A deque because push_back leaves existing elements where they are. The method rows keep
  // c_str() pointers into these strings, and a growing vector would move them and leave those
  // pointers dangling.
  std::deque<std::string> docs;
  std::vector<PyMethodDef> functions;  // module functions, any order
  std::vector<PyMethodDef> methods;    // PyGraph methods, sentinel-terminated
};

Defs& defs() {
  // Built once on first use and deliberately never deleted. No row is added after the lambda
  // returns, so pointers into both vectors stay valid.
  static Defs* d = [] {
    auto* out = new Defs;
    for (auto table : {build_callables(), registry_callables(), layout_callables(),
                       graph_callables(), walk_callables(), community_callables(), split_callables(), metric_callables(),
                       flow_callables(), gap_callables(),
                       rule_callables(), answer_callables(), impact_callables(), projection_callables(),
                       cell_callables(), snapshot_callables(), timeline_callables(), contract_callables()}) {
      for (const Callable& c : table) {
        // The text is stored before the row is made, since the row points at docs.back().
        out->docs.push_back(doc_text(c.sig, c.prose));
        PyMethodDef def{c.sig.name, c.fn, c.flags, out->docs.back().c_str()};
        (c.sig.method ? out->methods : out->functions).push_back(def);
      }
    }
    // The interpreter walks a type's method table until it meets a null name, so this row must
    // come last. The functions vector needs none, as it is only searched by range.
    out->methods.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
    return out;
  }();
  return *d;
}

// Returns a pointer into the long-lived table, not a copy, because the function object made from
// it keeps the pointer. An unknown name gives nullptr.
PyMethodDef* function_def(std::string_view name) {
  for (auto& def : defs().functions)
    if (name == def.ml_name) return &def;
  return nullptr;
}

// Appends the object's __name__ to __all__ (creating the list) and sets the attribute.
int add_named(PyObject* module, PyObject* obj) {
  Ref name(PyObject_GetAttrString(obj, "__name__"));
  if (!name) return -1;
  if (!PyUnicode_Check(name.get())) {
    raise_message(PyExc_TypeError, "__name__ must be a str");
    return -1;
  }
  Ref all(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    // Only a missing attribute means that the list has yet to be made; any other failure is passed
    // on.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    all = Ref(PyList_New(0));
    // The new list is set on the module before the append below, so both refer to the same object
    // and later calls find it.
    if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return -1;
  } else if (!PyList_Check(all.get())) {
    raise_message(PyExc_TypeError, not_instance(all.get(), "list"));
    return -1;
  }
  if (PyList_Append(all.get(), name.get()) < 0) {
    PyErr_Clear();
    raise_internal("could not append __name__ to __all__");
    return -1;
  }
  return PyObject_SetAttr(module, name.get(), obj);
}

int register_group(PyObject* module, const FunctionGroup& g) {
  Ref modname(PyModule_GetNameObject(module));
  if (!modname) return -1;
  for (std::string_view f : g.functions) {
    PyMethodDef* def = function_def(f);
    if (!def) {
      raise_internal("no definition for function `" + std::string(f) + "`");
      return -1;
    }
    // The module becomes the function's self, and modname its __module__.
    Ref fn(PyCFunction_NewEx(def, module, modname.get()));
    if (!fn || add_named(module, fn.get()) < 0) return -1;
  }
  return 0;
}

int exec_module(PyObject* module) {
  if (!PyModule_Check(module)) {
    raise_message(PyExc_TypeError, not_instance(module, "module"));
    return -1;
  }
  auto groups = function_groups();
  // The table starts with registry, but after sorting build comes first and registry lands between
  // patterns and review. This order shows in __all__, where generate is the first name and PyGraph
  // the last.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const FunctionGroup& a, const FunctionGroup& b) { return a.name < b.name; });
  for (const auto& g : groups)
    if (register_group(module, g) < 0) return -1;
  // Held as a plain pointer because a Ref would drop a reference this function does not own.
  PyObject* type = pygraph_type();  // borrowed
  if (!type) return -1;
  return add_named(module, type);
}

// The guard works with object pointers while an exec slot returns an int. So -1 becomes nullptr
// and success becomes None, and the result is turned back here. This way an exception thrown while
// the tables are built ends as a Python error.
int exec_guarded(PyObject* module) {
  PyObject* r = run_guarded_noargs(
      [](PyObject* m) -> PyObject* { return exec_module(m) < 0 ? nullptr : new_none(); }, module);
  if (!r) return -1;
  Py_DECREF(r);
  return 0;
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_guarded)},
    {0, nullptr},
};

// The method table is null because exec_module adds the functions itself. The size of 0 means no
// per-module state; multi-phase initialisation does not accept a negative size.
PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "vesk_py",
    "",
    0,
    nullptr,
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// Called when the PyGraph type is created. The type keeps this pointer, so the table must not be
// changed or freed afterwards.
PyMethodDef* pygraph_method_defs() { return defs().methods.data(); }

}  // namespace vesk::py

// Returns the definition, not a finished module: the import system creates the module and then
// runs the exec slot. The suffix of the function name must match the module name, and the symbol
// must be exported for the loader to find it.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit_vesk_py() {
  return PyModuleDef_Init(&vesk::py::kModule);
}
