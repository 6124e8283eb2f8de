// The PyGraph type object, its deallocation, borrow flag and read-only attributes.
#include "binding/pygraph.hpp"

#include <string>

namespace vesk::py {
namespace {

void pygraph_dealloc(PyObject* self) {
  auto* o = reinterpret_cast<PyGraphObject*>(self);
  PyTypeObject* type = Py_TYPE(self);
  try {
    delete o->payload;
  } catch (...) {
    Py_FatalError("vesk_py: a failure escaped while releasing a PyGraph");
  }
  o->payload = nullptr;
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_fn(self);
  Py_DECREF(type);  // instances of a heap type hold a reference to it
}

PyObject* get_parse_errors(PyObject* self, void*) {
  return run_guarded_noargs(
      [](PyObject* s) -> PyObject* {
        GraphBorrow b;
        if (!borrow_graph(s, false, b)) return nullptr;
        const auto& errs = b.payload().parse_errors;
        Ref list(PyList_New(Py_ssize_t(errs.size())));
        if (!list) return nullptr;
        for (size_t i = 0; i < errs.size(); ++i) {
          PyObject* t = new_str(errs[i]);
          if (!t) return nullptr;
          PyList_SetItem(list.get(), Py_ssize_t(i), t);  // steals t
        }
        return list.release();
      },
      self);
}

PyObject* get_overlay_applied(PyObject* self, void*) {
  return run_guarded_noargs(
      [](PyObject* s) -> PyObject* {
        GraphBorrow b;
        if (!borrow_graph(s, false, b)) return nullptr;
        return new_bool(b.payload().overlay_applied);
      },
      self);
}

PyGetSetDef kGetSets[] = {
    {"parse_errors", get_parse_errors, nullptr, nullptr, nullptr},
    {"overlay_applied", get_overlay_applied, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyObject* create_type() {
  static PyType_Slot slots[] = {
      {Py_tp_dealloc, reinterpret_cast<void*>(&pygraph_dealloc)},
      {Py_tp_methods, nullptr},  // filled below
      {Py_tp_getset, kGetSets},
      {Py_tp_doc, const_cast<char*>("")},
      {0, nullptr},
  };
  slots[1].pfunc = pygraph_method_defs();
  // A bare "PyGraph" would leave the type without __module__; "builtins." makes the
  // interpreter report builtins, as a type created without a module of its own does.
  static PyType_Spec spec = {
      "builtins.PyGraph",
      int(sizeof(PyGraphObject)),
      0,
      Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
      slots,
  };
  return PyType_FromSpec(&spec);
}

}  // namespace

GraphBorrow::~GraphBorrow() {
  if (!obj) return;
  if (exclusive) {
    obj->borrows = 0;
  } else {
    --obj->borrows;
  }
}

PyObject* pygraph_type() {
  // Created once per process under the GIL and never released: every module object made from
  // the definition (a re-import, a second interpreter) shares it.
  static PyObject* type = nullptr;
  if (!type) {
    type = create_type();
    if (!type) {
      PyErr_Clear();
      return raise_internal("failed to create type object for `PyGraph`");
    }
  }
  return type;
}

bool borrow_graph(PyObject* self, bool exclusive, GraphBorrow& out) {
  PyObject* type = pygraph_type();
  if (!type) return false;
  int is = PyObject_IsInstance(self, type);
  if (is < 0) return false;
  if (is == 0) {
    raise_message(PyExc_TypeError, not_instance(self, "PyGraph"));
    return false;
  }
  auto* o = reinterpret_cast<PyGraphObject*>(self);
  if (exclusive) {
    if (o->borrows != 0) {
      raise_message(PyExc_RuntimeError, "Already borrowed");
      return false;
    }
    o->borrows = -1;
  } else {
    if (o->borrows < 0) {
      raise_message(PyExc_RuntimeError, "Already mutably borrowed");
      return false;
    }
    ++o->borrows;
  }
  out.obj = o;
  out.exclusive = exclusive;
  return true;
}

PyObject* new_pygraph(Payload&& p, void (*alongside)()) {
  PyObject* type = pygraph_type();
  if (!type) return nullptr;
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(reinterpret_cast<PyTypeObject*>(type), Py_tp_alloc));
  PyObject* self = alloc(reinterpret_cast<PyTypeObject*>(type), 0);
  if (!self) return nullptr;
  auto* o = reinterpret_cast<PyGraphObject*>(self);
  o->borrows = 0;
  o->payload = nullptr;
  try {
    o->payload = new Payload(std::move(p));
    freeze(*o->payload, alongside);
  } catch (...) {
    Py_DECREF(self);
    throw;  // the entry guard reports it
  }
  return self;
}

}  // namespace vesk::py
