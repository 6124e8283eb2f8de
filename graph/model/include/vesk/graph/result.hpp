// Errors as values: every fallible engine call returns Result<T>; only py/ turns an
// Error into a Python exception, choosing the class from `code`.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace vesk {

enum class ErrorCode : uint8_t {
  InvalidValue = 0,    // ValueError: refused values and failed builds, loads, writes
  WrongType = 1,       // TypeError: argument shapes
  Io = 2,              // OSError: a failed deletion
  Runtime = 3,         // RuntimeError: git, revisions, timeline, borrow conflicts
  NotImplemented = 4,  // NotImplementedError: an engine that is not built yet
  Internal = 5,        // a bug caught at the boundary
};

struct Error {
  ErrorCode code = ErrorCode::InvalidValue;
  std::string message;

  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

// Unit result for operations that return nothing on success.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message, ErrorCode code = ErrorCode::InvalidValue) {
  return std::unexpected(Error{code, std::move(message)});
}

// Prefixes context on the way up: with_context(e, "a.py") turns "bad x" into "a.py: bad x".
inline Error with_context(Error e, std::string_view context) {
  e.message = std::string(context) + ": " + e.message;
  return e;
}

}  // namespace vesk
