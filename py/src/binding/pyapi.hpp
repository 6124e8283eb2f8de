// The binding layer's plain toolkit over the stable C API: owned references, the entry
// wrappers that stop every C++ exception at the boundary, error raising from vesk::Error,
// and the small constructors the bodies use. Everything here runs with the GIL held.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "vesk/graph/result.hpp"

namespace vesk::py {

// An owned (strong) reference, released on scope exit.
struct Ref {
  PyObject* p = nullptr;

  Ref() = default;
  explicit Ref(PyObject* owned) : p(owned) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) {
      Py_XDECREF(p);
      p = std::exchange(o.p, nullptr);
    }
    return *this;
  }
  ~Ref() { Py_XDECREF(p); }

  explicit operator bool() const { return p != nullptr; }
  PyObject* get() const { return p; }
  // Hands the reference to the caller (for returning to the interpreter).
  PyObject* release() { return std::exchange(p, nullptr); }
};

// Sets the Python exception that an engine error's code selects; returns nullptr.
PyObject* raise_error(const Error& e);
PyObject* raise_message(PyObject* type, std::string_view message);
// Raises the internal-failure exception (a BaseException subclass) with this text.
PyObject* raise_internal(std::string_view message);

PyObject* new_str(std::string_view s);
PyObject* new_u64(uint64_t v);
PyObject* new_bool(bool v);
PyObject* new_none();

// A list of n items made by make(i), or nullptr with the error set.
template <class F>
PyObject* list_of(size_t n, F&& make) {
  Ref list(PyList_New(Py_ssize_t(n)));
  if (!list) return nullptr;
  for (size_t i = 0; i < n; ++i) {
    PyObject* item = make(i);
    if (!item) return nullptr;
    PyList_SetItem(list.get(), Py_ssize_t(i), item);  // steals item
  }
  return list.release();
}

// The type name of an object ("int", "NoneType"), for messages.
std::string type_name(PyObject* o);
// "'int' object is not an instance of 'str'" ("'None' is not an instance of ..." for None).
std::string not_instance(PyObject* o, std::string_view want);
// The UTF-8 text of a str; false with a Python error set when it cannot be encoded.
bool utf8_of(PyObject* s, std::string& out);

// Entry wrappers: run a body, turning any escaping C++ exception into the internal-failure
// exception. Bodies return a new reference or nullptr with a Python error set.
using FastBody = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
using NoArgsBody = PyObject* (*)(PyObject*);

PyObject* run_guarded_fast(FastBody body, PyObject* self, PyObject* const* args, Py_ssize_t n,
                           PyObject* kwnames) noexcept;
PyObject* run_guarded_noargs(NoArgsBody body, PyObject* self) noexcept;

template <FastBody Body>
PyObject* entry_fast(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kwnames) {
  return run_guarded_fast(Body, self, args, n, kwnames);
}
template <NoArgsBody Body>
PyObject* entry_noargs(PyObject* self, PyObject*) {
  return run_guarded_noargs(Body, self);
}

// A METH_FASTCALL|METH_KEYWORDS function as the PyMethodDef slot type.
template <FastBody Body>
PyCFunction fast_slot() {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&entry_fast<Body>));
}
template <NoArgsBody Body>
PyCFunction noargs_slot() {
  return &entry_noargs<Body>;
}

// Turns the outcome of serialising a result record into Python objects via json.loads.
PyObject* to_object(const Result<std::string>& json_text);

// The word that names this binding in the "surface=" pairs of its own stderr lines.
inline constexpr std::string_view kSurface = "vesk_py";

}  // namespace vesk::py
