// The graph store's one error type. Every fallible store call returns StoreResult<T>; the
// Display text is what a caller finally shows, the rebuild reason tells load-or-rebuild that a
// layout cannot be used as it is and why. Plain values, safe to copy between threads.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace vesk::store {

// Persisted nowhere; the order is the order of the error table.
enum class StoreErrorKind : uint8_t {
  Io = 0,
  Archive,
  BadMagic,
  UnsupportedFormatVersion,
  OldFormat,
  NewerFormat,
  Corrupt,
  ManifestJson,
  UnsupportedManifestSchema,
  ContentHashMismatch,
  MissingShard,
  NodeNotFound,
  InvalidCellWrite,
};

struct StoreError {
  StoreErrorKind kind = StoreErrorKind::Io;
  std::string message;          // Io: the system text; Archive/Corrupt/ManifestJson/InvalidCellWrite
  bool not_found = false;       // Io only: the file or directory does not exist
  std::optional<uint32_t> version;  // OldFormat (maybe none), NewerFormat
  uint32_t found = 0;           // UnsupportedFormatVersion, UnsupportedManifestSchema
  uint32_t supported = 0;
  std::array<uint8_t, 4> expected_magic{};  // BadMagic
  std::array<uint8_t, 4> found_magic{};
  std::string shard;            // ContentHashMismatch, MissingShard
  std::string manifest_hash;    // ContentHashMismatch
  std::string file_hash;
  uint64_t node = 0;            // NodeNotFound
  bool operator==(const StoreError&) const = default;
};

template <class T>
using StoreResult = std::expected<T, StoreError>;
using StoreStatus = std::expected<void, StoreError>;

// Builders, one per variant that callers make.
std::unexpected<StoreError> io_error(std::string text, bool not_found = false);
// From errno of a failed call on `what` (a path): "<strerror> (os error N)"-free plain text.
std::unexpected<StoreError> io_errno(int err);
std::unexpected<StoreError> corrupt(std::string message);
std::unexpected<StoreError> archive_error(std::string message);
std::unexpected<StoreError> manifest_json(std::string message);
std::unexpected<StoreError> invalid_cell_write(std::string message);
// A core whose u32 magic is not `expected` / whose version is not `supported`.
std::unexpected<StoreError> bad_magic(uint32_t expected, uint32_t found);
std::unexpected<StoreError> unsupported_version(uint32_t found, uint32_t supported);

// The Display text.
std::string display(const StoreError& e);
// The rebuild reason, or none when the error is no reason to rebuild.
std::optional<std::string> rebuild_reason(const StoreError& e);
inline bool is_rebuildable(const StoreError& e) { return rebuild_reason(e).has_value(); }

// A failed load as its callers report it.
struct LoadError {
  std::string message;  // "<context>: <reason>" or "<context>: <display>"
  std::string hint;     // "rebuild the graph" when rebuildable, else empty
  bool rebuildable = false;
  bool operator==(const LoadError&) const = default;
};
LoadError load_error(std::string_view context, const StoreError& e);
std::string display(const LoadError& e);

}  // namespace vesk::store
