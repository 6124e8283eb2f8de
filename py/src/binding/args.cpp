// Binding of positional and keyword arguments, and the conversions with their messages.
#include "binding/args.hpp"
#include "binding/callables.hpp"  // number_text

#include <charconv>
#include <cmath>

#include "vesk/graph/text.hpp"

namespace vesk::py {
namespace {

// Turns the arguments of a Python call into typed Values, as described by a Sig. convert_args
// first binds raw argument pointers to parameter slots, refusing surplus, unknown, repeated and
// missing ones, and only then converts the slots in parameter order. convert_one picks the
// conversion by the parameter's Conv, and the list forms run an element conversion through
// each_item. A helper that fails returns false with a Python error set; convert_args stops there
// and adds the parameter's name to a TypeError, unless the conversion has its own fixed message.
size_t required_count(const Sig& sig) {
  // Counting stops at the first default, so required parameters must precede optional ones. One
  // placed after a default would be neither counted here nor reported as missing.
  size_t n = 0;
  while (n < sig.params.size() && sig.params[n].def == nullptr) ++n;
  return n;
}

PyObject* type_error(const std::string& m) { return raise_message(PyExc_TypeError, m); }

constexpr const char* kStrNotList = "a str is not taken as a list of str; pass a list";

// Re-raises a TypeError of a conversion as "argument '{}': {}" with the original as cause;
// other exceptions pass unchanged.
void wrap_type_error(const char* param) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  // A fetched value may still be a bare string or null. Setting the traceback and the cause below
  // needs a real exception instance.
  PyErr_NormalizeException(&type, &value, &tb);
  Ref t(type), v(value), trace(tb);
  if (trace && v) PyException_SetTraceback(v.get(), trace.get());
  std::string inner;
  if (v) {
    Ref s(PyObject_Str(v.get()));
    // An error raised while rendering the old message is cleared, so the calls below start with no
    // exception pending.
    if (!s || !utf8_of(s.get(), inner)) PyErr_Clear();
  }
  std::string m = std::string("argument '") + param + "': " + inner;
  Ref msg(new_str(m));
  if (!msg) return;
  Ref outer(PyObject_CallFunctionObjArgs(PyExc_TypeError, msg.get(), nullptr));
  if (!outer) return;
  if (v) PyException_SetCause(outer.get(), v.release());  // steals the reference
  PyErr_SetObject(PyExc_TypeError, outer.get());
}

bool conv_text(PyObject* o, std::string& out) {
  if (!PyUnicode_Check(o)) {
    type_error(not_instance(o, "str"));
    return false;
  }
  return utf8_of(o, out);
}

// The file system ends a path at its NUL, so the engine would open another file than the one
// named, and a walk that climbs from it towards "/" for the repository root never arrives.
// Every path argument is refused here, before any work, with the one message.
bool path_without_nul(const std::string& path) {
  auto nul = text::nul_in_path(path);
  if (!nul) return true;
  raise_message(PyExc_ValueError, *nul);
  return false;
}

bool conv_path_text(PyObject* o, std::string& out) { return conv_text(o, out) && path_without_nul(out); }

bool is_numpy_bool(PyObject* o) {
  Ref type(PyObject_Type(o));
  if (!type) return false;
  Ref mod(PyObject_GetAttrString(type.get(), "__module__"));
  Ref name(PyObject_GetAttrString(type.get(), "__name__"));
  // A type whose names cannot be looked up is simply not NumPy's bool, so the failed lookup must
  // not leave an exception behind a plain false.
  PyErr_Clear();
  std::string m, n;
  if (!mod || !name || !PyUnicode_Check(mod.get()) || !PyUnicode_Check(name.get())) return false;
  if (!utf8_of(mod.get(), m) || !utf8_of(name.get(), n)) {
    PyErr_Clear();
    return false;
  }
  // The scalar type is called bool_ or bool depending on the NumPy release. Comparing names
  // recognises it without importing NumPy.
  return m == "numpy" && (n == "bool_" || n == "bool");
}

bool conv_bool(PyObject* o, bool& out) {
  if (PyBool_Check(o)) {
    out = o == Py_True;
    return true;
  }
  if (o != Py_None && is_numpy_bool(o)) {
    // Only the type's own truth slot counts: PyObject_IsTrue would call any object True.
    if (!PyType_GetSlot(Py_TYPE(o), Py_nb_bool)) {
      type_error("object of type '" + type_name(o) + "' does not define a '__bool__' conversion");
      return false;
    }
    int t = PyObject_IsTrue(o);
    if (t < 0) return false;  // the scalar's own failure, unchanged
    out = t == 1;
    return true;
  }
  type_error(not_instance(o, "bool"));
  return false;
}

bool conv_u64(PyObject* o, uint64_t& out) {
  // A bool is an int to Python, but True is no count: revs=True would build one revision.
  if (PyBool_Check(o)) {
    type_error("'bool' object cannot be interpreted as an integer");
    return false;
  }
  // Takes an int or an object with __index__. A float such as 3.0 raises TypeError here instead of
  // being truncated.
  Ref idx(PyNumber_Index(o));
  if (!idx) return false;
  unsigned long long v = PyLong_AsUnsignedLongLong(idx.get());
  // The error value is also a legal result: 18446744073709551615 converts to the same bits as -1.
  // Only a pending exception tells the two apart. A negative or larger int raises OverflowError,
  // which convert_args leaves unwrapped.
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  out = v;
  return true;
}

bool conv_u32(PyObject* o, uint64_t& out) {
  if (!conv_u64(o, out)) return false;
  // 4294967295 passes and 4294967296 is refused. Callers may narrow the value to 32 bits without
  // loss because of this check.
  if (out > UINT32_MAX) {
    raise_message(PyExc_OverflowError, "out of range integral type conversion attempted");
    return false;
  }
  return true;
}

bool conv_f64(PyObject* o, double& out) {
  double v = PyFloat_AsDouble(o);
  // -1.0 is both a valid argument and the error value, so the pending exception decides.
  if (v == -1.0 && PyErr_Occurred()) return false;
  out = v;
  return true;
}

// Iterates a sequence (a str refused) and converts each item.
template <class F>
bool each_item(PyObject* o, F&& item) {
  if (PyUnicode_Check(o)) {
    type_error(kStrNotList);
    return false;
  }
  // Items are fetched by position below, so a list or tuple passes while a set or a generator is
  // refused.
  if (!PySequence_Check(o)) {
    type_error(not_instance(o, "Sequence"));
    return false;
  }
  Py_ssize_t n = PySequence_Size(o);
  if (n < 0) return false;
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref it(PySequence_GetItem(o, i));
    if (!it && PyErr_ExceptionMatches(PyExc_IndexError)) {
      // A length that overstates the items is a malformed sequence, not a bad index.
      PyErr_Clear();
      type_error("the sequence has fewer items than its length says (" + std::to_string(n) +
                 ")");
      return false;
    }
    // The callback must set a Python error before it returns false, since nothing is added here.
    // Items converted before the failure stay in the caller's vector.
    if (!it || !item(it.get())) return false;
  }
  return true;
}

bool conv_path(PyObject* o, std::string& out) {
  if (PyUnicode_Check(o)) return utf8_of(o, out) && path_without_nul(out);
  Ref p(PyOS_FSPath(o));
  if (!p) {
    // Only the TypeError for an object that is no path gets the fixed wording. Another exception
    // raised inside __fspath__ reaches the caller as it is.
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      type_error(not_instance(o, "PathLike"));
    }
    return false;
  }
  if (PyUnicode_Check(p.get())) return utf8_of(p.get(), out) && path_without_nul(out);
  // A bytes path: decode as the file system would.
  char* data = nullptr;
  Py_ssize_t n = 0;
  // PyOS_FSPath yields str or bytes, so this is bytes. Asking for the length lets an embedded NUL
  // through this call; with a null length pointer it would raise its own ValueError before
  // path_without_nul could give the common message.
  if (PyBytes_AsStringAndSize(p.get(), &data, &n) < 0) return false;
  Ref s(PyUnicode_DecodeFSDefaultAndSize(data, n));
  return s && utf8_of(s.get(), out) && path_without_nul(out);
}

// A Conv that accepts None must be listed here. Otherwise None goes on to the conversion, which
// refuses it.
bool is_optional(Conv c) {
  return c == Conv::OptText || c == Conv::OptPath || c == Conv::OptU64 || c == Conv::OptU32 ||
         c == Conv::OptTexts || c == Conv::OptPathTexts || c == Conv::OptIds || c == Conv::OptPaths;
}

bool texts_of(PyObject* o, std::vector<std::string>& out, bool paths = false) {
  return each_item(o, [&](PyObject* it) {
    std::string s;
    if (!(paths ? conv_path_text(it, s) : conv_text(it, s))) return false;
    out.push_back(std::move(s));
    return true;
  });
}

bool convert_one(const Param& p, PyObject* o, Value& v) {
  // The slot keeps given == false, so the *_or accessors return their default for an explicit None
  // just as for an absent argument.
  if (is_optional(p.conv) && o == Py_None) return true;  // not given
  v.given = true;
  switch (p.conv) {
    case Conv::Text:
    case Conv::OptText: return conv_text(o, v.text);
    case Conv::Path:
    case Conv::OptPath: return conv_path_text(o, v.text);
    case Conv::Bool: return conv_bool(o, v.b);
    case Conv::U64:
    case Conv::OptU64: return conv_u64(o, v.u);
    case Conv::U32:
    case Conv::OptU32: return conv_u32(o, v.u);
    case Conv::F64: return conv_f64(o, v.f);
    case Conv::Texts:
    case Conv::OptTexts: return texts_of(o, v.texts);
    case Conv::PathTexts:
    case Conv::OptPathTexts: return texts_of(o, v.texts, true);
    case Conv::Ids:
    case Conv::OptIds:
      return each_item(o, [&](PyObject* it) {
        uint64_t x = 0;
        if (!conv_u64(it, x)) return false;
        v.ids.push_back(x);
        return true;
      });
    case Conv::OptPaths:
      return each_item(o, [&](PyObject* it) {
        std::string s;
        if (!conv_path(it, s)) return false;
        v.texts.push_back(std::move(s));
        return true;
      });
    case Conv::Qnames: {
      // A lone str becomes a list of one name. It must be tested first, because texts_of refuses a
      // str.
      bool ok = PyUnicode_Check(o) ? (v.texts.emplace_back(), utf8_of(o, v.texts.back()))
                                   : texts_of(o, v.texts);
      if (!ok) {
        // Replaces whatever the conversion raised, so a wrong container and a wrong item inside a
        // list give the same message.
        PyErr_Clear();
        type_error("qnames must be a str or a list of str");
      }
      return ok;
    }
    case Conv::TextOrBytes:
      if (PyUnicode_Check(o)) return utf8_of(o, v.text);
      if (PyBytes_Check(o)) {
        char* data = nullptr;
        Py_ssize_t n = 0;
        if (PyBytes_AsStringAndSize(o, &data, &n) < 0) return false;
        // The explicit length keeps zero bytes inside the payload; a plain C string assignment
        // would stop at the first.
        v.text.assign(data, size_t(n));
        v.is_bytes = true;
        return true;
      }
      type_error(
          "payload must be str (a JSON entry for CONSTRAINT / DECISION / CONV) or bytes (a VECTOR)");
      return false;
  }
  return false;
}

std::string quoted_list(const std::vector<const char*>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    // Two names give 'a' and 'b'; three give 'a', 'b', and 'c', with the comma before the last.
    if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    out += '\'';
    out += names[i];
    out += '\'';
  }
  return out;
}

}  // namespace

std::string display_name(const Sig& sig) {
  return sig.method ? std::string("PyGraph.") + sig.name + "()" : std::string(sig.name) + "()";
}

std::string doc_text(const Sig& sig, std::string_view prose) {
  std::string out = sig.name;
  out += '(';
  bool first = true;
  if (sig.method) {
    out += "$self";
    first = false;
  }
  for (const auto& p : sig.params) {
    if (!first) out += ", ";
    first = false;
    out += p.name;
    if (p.def) {
      out += '=';
      out += p.def;
    }
  }
  // This marker ends the signature line: CPython cuts the text here, exposing the first part as
  // __text_signature__ and the rest as __doc__. A changed byte would leave the signature inside
  // the doc text.
  out += ")\n--\n\n";
  out += prose;
  return out;
}

bool convert_args(const Sig& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                  Values& out) {
  const size_t count = sig.params.size();
  const size_t required = required_count(sig);
  // Holds borrowed pointers, with null meaning not passed. Its size is fixed, so a Sig may have at
  // most kMaxParams parameters; a longer one would index past this array and past out.
  std::array<PyObject*, kMaxParams> bound{};
  const std::string who = display_name(sig);

  if (size_t(nargs) > count) {
    const char* verb = nargs == 1 ? "was" : "were";
    // With no defaults the message names one count. With one required parameter out of three and
    // four arguments given it reads "takes from 1 to 3 positional arguments but 4 were given".
    if (required == count) {
      type_error(who + " takes " + std::to_string(count) + " positional arguments but " +
                 std::to_string(nargs) + " " + verb + " given");
    } else {
      type_error(who + " takes from " + std::to_string(required) + " to " + std::to_string(count) +
                 " positional arguments but " + std::to_string(nargs) + " " + verb + " given");
    }
    return false;
  }
  for (Py_ssize_t i = 0; i < nargs; ++i) bound[size_t(i)] = args[i];

  Py_ssize_t nkw = kwnames ? PyTuple_Size(kwnames) : 0;
  if (nkw < 0) return false;
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    PyObject* key = PyTuple_GetItem(kwnames, k);  // borrowed
    std::string name;
    if (!key) return false;
    if (!utf8_of(key, name)) {
      // A name UTF-8 cannot hold (a lone surrogate) names no parameter either.
      PyErr_Clear();
      PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", who.c_str(), key);
      return false;
    }
    // count is no valid index, so it stands for "not found" after the search.
    size_t at = count;
    for (size_t i = 0; i < count; ++i)
      if (name == sig.params[i].name) at = i;
    if (at == count) {
      type_error(who + " got an unexpected keyword argument '" + name + "'");
      return false;
    }
    // A filled slot means the parameter was already given by position, or by an earlier keyword.
    if (bound[at]) {
      type_error(who + " got multiple values for argument '" + name + "'");
      return false;
    }
    // In the vector call form the keyword values follow the positional ones in the same array.
    // With nargs 1, the second keyword (k = 1) has its value in args[2].
    bound[at] = args[nargs + k];
  }

  std::vector<const char*> missing;
  // Gathers every missing name before failing, so one message lists them all.
  for (size_t i = 0; i < required; ++i)
    if (!bound[i]) missing.push_back(sig.params[i].name);
  if (!missing.empty()) {
    type_error(who + " missing " + std::to_string(missing.size()) + " required positional " +
               (missing.size() == 1 ? "argument" : "arguments") + ": " + quoted_list(missing));
    return false;
  }

  for (size_t i = 0; i < count; ++i) {
    // Clears what an earlier use of the same Values left behind. The list conversions append, so
    // old items would otherwise remain in front of the new ones.
    out[i] = Value{};
    if (!bound[i]) continue;
    if (!convert_one(sig.params[i], bound[i], out[i])) {
      // Qnames and TextOrBytes raise complete messages of their own, so they go out without the
      // "argument '...'" prefix.
      if (sig.params[i].conv != Conv::Qnames && sig.params[i].conv != Conv::TextOrBytes)
        wrap_type_error(sig.params[i].name);
      return false;
    }
  }
  return true;
}

Result<graph::Direction> parse_direction(std::string_view s) {
  if (s == "forward") return graph::Direction::Forward;
  if (s == "backward") return graph::Direction::Backward;
  if (s == "both") return graph::Direction::Both;
  return fail("direction must be forward|backward|both, got `" + std::string(s) + "`");
}

// A separate vocabulary for the same enum: "forward" is refused here and "out" is refused by
// parse_direction. Matching is exact, so "Out" and an empty word fail too.
Result<graph::Direction> parse_walk_direction(std::string_view s) {
  if (s == "out") return graph::Direction::Forward;
  if (s == "in") return graph::Direction::Backward;
  if (s == "both") return graph::Direction::Both;
  return fail("unknown direction '" + std::string(s) + "'; valid directions: \"out\", \"in\", \"both\"");
}

std::string number_text(double v) {
  // NaN and the infinities are spelled out here so that their text does not depend on to_chars.
  // The sign of a NaN is dropped.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  // Without a precision, to_chars writes the shortest digits that read back to the same double,
  // such as 0.1. That is far below 64 characters, so r.ptr marks the end of a complete text.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace vesk::py
