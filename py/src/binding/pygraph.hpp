// The PyGraph class: a final, not instantiable heap type holding one Payload behind a
// borrow flag. Instances are made only by new_pygraph.
#pragma once

#include "binding/pyapi.hpp"
#include "core/payload.hpp"

namespace vesk::py {

struct PyGraphObject {
  PyObject_HEAD
  Payload* payload;     // owned; deleted by the deallocator
  Py_ssize_t borrows;   // 0 free, n > 0 shared borrows, -1 borrowed exclusively
};

// The class object, created on first use and kept for the process (a borrowed reference),
// or nullptr with the internal-failure exception set.
PyObject* pygraph_type();
// A new instance owning `p`; nullptr with a Python error set (the payload is then dropped).
PyObject* new_pygraph(Payload&& p, void (*alongside)() = nullptr);

// A held borrow of one PyGraph, released on scope exit.
struct GraphBorrow {
  PyGraphObject* obj = nullptr;
  bool exclusive = false;
  GraphBorrow() = default;
  GraphBorrow(const GraphBorrow&) = delete;
  GraphBorrow& operator=(const GraphBorrow&) = delete;
  ~GraphBorrow();
  Payload& payload() const { return *obj->payload; }
};
// Checks the receiver is a PyGraph and borrows it; false with TypeError or RuntimeError
// ("Already mutably borrowed" / "Already borrowed") set.
bool borrow_graph(PyObject* self, bool exclusive, GraphBorrow& out);

// All PyMethodDef rows of the class (built once).
PyMethodDef* pygraph_method_defs();

}  // namespace vesk::py
