// Error raising, the entry guards and the JSON result bridge.
#include "binding/pyapi.hpp"

#include <exception>
#include <new>

namespace vesk::py {
namespace {

// Process-wide, created on first use under the GIL; never freed (like the PyGraph type).
PyObject* internal_failure_type() {
  // Derives from BaseException, so a Python handler written as except Exception does not swallow
  // it.
  static PyObject* type = PyErr_NewExceptionWithDoc(
      "vesk_py.InternalFailure",
      "An internal failure of vesk_py (a broken invariant or an exhausted resource).",
      PyExc_BaseException, nullptr);
  return type;
}

}  // namespace

// Always returns nullptr, so a body can raise and leave in one return statement.
PyObject* raise_message(PyObject* type, std::string_view message) {
  Ref text(PyUnicode_FromStringAndSize(message.data(), Py_ssize_t(message.size())));
  if (!text) {
    // Not valid UTF-8: keep the message readable rather than losing it.
    PyErr_Clear();
    // A stray 0xFF byte becomes U+FFFD. If this fails too, its own error stays set in place of the
    // requested one.
    text = Ref(PyUnicode_DecodeUTF8(message.data(), Py_ssize_t(message.size()), "replace"));
    if (!text) return nullptr;
  }
  PyErr_SetObject(type, text.get());
  return nullptr;
}

PyObject* raise_error(const Error& e) {
  switch (e.code) {
    case ErrorCode::InvalidValue: return raise_message(PyExc_ValueError, e.message);
    case ErrorCode::WrongType: return raise_message(PyExc_TypeError, e.message);
    case ErrorCode::Io: return raise_message(PyExc_OSError, e.message);
    case ErrorCode::Runtime: return raise_message(PyExc_RuntimeError, e.message);
    case ErrorCode::NotImplemented: return raise_message(PyExc_NotImplementedError, e.message);
    case ErrorCode::Internal: return raise_internal(e.message);
  }
  // Reached only if the code holds none of the listed values; it still sets an exception, as
  // callers expect.
  return raise_internal(e.message);
}

PyObject* raise_internal(std::string_view message) {
  PyObject* type = internal_failure_type();
  if (!type) return nullptr;
  // An empty message comes from the catch-all handlers below, which have no text to pass on.
  return raise_message(type, message.empty() ? std::string_view("internal failure in vesk_py")
                                             : message);
}

PyObject* new_str(std::string_view s) {
  PyObject* o = PyUnicode_FromStringAndSize(s.data(), Py_ssize_t(s.size()));
  if (!o) {
    PyErr_Clear();
    o = PyUnicode_DecodeUTF8(s.data(), Py_ssize_t(s.size()), "replace");
  }
  return o;
}
PyObject* new_u64(uint64_t v) { return PyLong_FromUnsignedLongLong(v); }
PyObject* new_bool(bool v) { return PyBool_FromLong(v ? 1 : 0); }
// Callers own what they get, so None needs its own reference; exec_guarded, for one, releases it.
PyObject* new_none() {
  Py_INCREF(Py_None);
  return Py_None;
}

// Only used to word messages, so each failure is cleared and answered with "?", leaving the caller
// free to raise its own error.
std::string type_name(PyObject* o) {
  Ref type(PyObject_Type(o));
  if (!type) {
    PyErr_Clear();
    return "?";
  }
  Ref name(PyObject_GetAttrString(type.get(), "__name__"));
  std::string out;
  if (!name || !PyUnicode_Check(name.get()) || !utf8_of(name.get(), out)) {
    PyErr_Clear();
    return "?";
  }
  return out;
}

std::string not_instance(PyObject* o, std::string_view want) {
  std::string m = "'";
  // None is singled out because type_name would call it NoneType.
  if (o == Py_None) {
    m += "None' is not";
  } else {
    m += type_name(o);
    m += "' object is not";
  }
  m += " an instance of '";
  m += want;
  m += "'";
  return m;
}

bool utf8_of(PyObject* s, std::string& out) {
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s, &n);
  if (!p) return false;
  // The buffer belongs to the str object, so it is copied. Using the length keeps embedded null
  // characters.
  out.assign(p, size_t(n));
  return true;
}

// The handlers live here once and not in each template wrapper. bad_alloc must be caught before
// std::exception, its base class, or it would be reported as an internal failure.
PyObject* run_guarded_fast(FastBody body, PyObject* self, PyObject* const* args, Py_ssize_t n,
                           PyObject* kwnames) noexcept {
  try {
    return body(self, args, n, kwnames);
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();  // the interpreter's own out-of-memory error, never an abort
  } catch (const std::exception& e) {
    return raise_internal(e.what());
  } catch (...) {
    return raise_internal("");
  }
}

// Also guards the PyGraph attribute getters and module start-up, not only METH_NOARGS methods.
PyObject* run_guarded_noargs(NoArgsBody body, PyObject* self) noexcept {
  try {
    return body(self);
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();  // the interpreter's own out-of-memory error, never an abort
  } catch (const std::exception& e) {
    return raise_internal(e.what());
  } catch (...) {
    return raise_internal("");
  }
}

PyObject* to_object(const Result<std::string>& json_text) {
  // A serialising failure is a ValueError whatever its code, since raise_error is not used here.
  if (!json_text) return raise_message(PyExc_ValueError, json_text.error().message);
  // After the first import this is a lookup in sys.modules, so repeating it per call is cheap.
  Ref json(PyImport_ImportModule("json"));
  if (!json) return nullptr;
  Ref loads(PyObject_GetAttrString(json.get(), "loads"));
  if (!loads) return nullptr;
  Ref text(new_str(*json_text));
  if (!text) return nullptr;
  // The nullptr ends the variable argument list. An exception raised by loads is passed on through
  // the null result.
  return PyObject_CallFunctionObjArgs(loads.get(), text.get(), nullptr);
}

}  // namespace vesk::py
