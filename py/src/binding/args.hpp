// Argument binding and conversion for every function and method: one signature record per
// callable (its parameters, their conversions and the defaults as the signature line shows
// them), bound from the vector call form and converted in parameter order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "binding/pyapi.hpp"
#include "vesk/graph/records.hpp"

namespace vesk::py {

enum class Conv : uint8_t {
  Text,      // str only
  OptText,   // str or None
  Path,      // str naming a file or folder: a NUL byte refused (ValueError)
  OptPath,   // the same or None
  Bool,      // bool (or NumPy's bool scalar); None refused
  U64,       // non-negative int through __index__
  OptU64,    // the same or None
  U32,       // below 2**32
  OptU32,
  F64,       // anything float() takes; None refused
  Texts,     // a sequence of str; a str itself is refused
  OptTexts,  // the same or None
  PathTexts,     // a sequence of str, each as Path
  OptPathTexts,  // the same or None
  Ids,       // a sequence of non-negative ints; a str is refused
  OptIds,
  Qnames,    // one str or a sequence of str, one fixed message on failure
  OptPaths,  // None or a sequence of str / os.PathLike, no NUL byte in any; a str is refused
  TextOrBytes,  // str (text) or bytes
};

struct Param {
  const char* name;
  Conv conv;
  const char* def = nullptr;  // the default as the signature line writes it; nullptr: required
};

struct Sig {
  const char* name;                // "generate", "bfs"
  std::span<const Param> params;
  bool method = false;             // a PyGraph method: "$self" and "PyGraph.name()" messages
};

inline constexpr size_t kMaxParams = 8;

// One converted argument. `given` is false when absent, and also for None of an optional.
struct Value {
  bool given = false;
  bool is_bytes = false;  // TextOrBytes: the bytes form
  std::string text;
  std::vector<std::string> texts;
  std::vector<uint64_t> ids;
  uint64_t u = 0;
  double f = 0.0;
  bool b = false;
};
using Values = std::array<Value, kMaxParams>;

// "generate()" or "PyGraph.bfs()".
std::string display_name(const Sig& sig);
// "generate(repo_path, incremental=False, overlay=True)\n--\n\n" plus free prose.
std::string doc_text(const Sig& sig, std::string_view prose);

// Binds and converts; false with the Python error set (TypeError, or OverflowError
// unchanged) at the first failure.
bool convert_args(const Sig& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                  Values& out);

// Value accessors with the signature's defaults supplied by the caller.
inline uint64_t u64_or(const Value& v, uint64_t def) { return v.given ? v.u : def; }
inline bool bool_or(const Value& v, bool def) { return v.given ? v.b : def; }
inline double f64_or(const Value& v, double def) { return v.given ? v.f : def; }
inline std::string text_or(const Value& v, std::string_view def) {
  return v.given ? v.text : std::string(def);
}
inline std::optional<std::string> opt_text(const Value& v) {
  return v.given ? std::optional<std::string>(v.text) : std::nullopt;
}

// "forward" / "backward" / "both", exact; the error text names the given word.
Result<graph::Direction> parse_direction(std::string_view s);
// The walks' "out" / "in" / "both".
Result<graph::Direction> parse_walk_direction(std::string_view s);

}  // namespace vesk::py
