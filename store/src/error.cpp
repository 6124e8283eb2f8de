// Display texts and rebuild reasons of the store's errors.
#include "vesk/store/error.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace vesk::store {
namespace {

// Only the old-format and newer-format texts use this; UnsupportedFormatVersion prints the
// `supported` value carried in its error instead.
constexpr uint32_t kReads = 3;  // the container format version this build reads

// fmt prints a uint8_t as a number, not a character, so bytes 1, 2, 3, 255 become "[1, 2, 3, 255]"
// and unprintable bytes stay readable.
std::string magic_list(const std::array<uint8_t, 4>& m) {
  return fmt::format("[{}, {}, {}, {}]", m[0], m[1], m[2], m[3]);
}

// Carries no advice to rebuild: display() appends it, while rebuild_reason() returns this text
// bare because load_error() puts the advice in its hint. With version 2 it reads "old format v2
// (this build reads v3)".
std::string old_format_text(const StoreError& e) {
  if (e.version) return fmt::format("old format v{} (this build reads v{})", *e.version, kReads);
  return "old format (no preamble, written by vesk < 0.5.0)";
}

std::string newer_format_text(const StoreError& e) {
  // An error without a version prints as v0, so an empty optional is never dereferenced.
  return fmt::format("newer format v{} (this build reads v{}; written by a newer vesk)",
                     e.version.value_or(0), kReads);
}

// Serves the kinds whose only payload is a message; BadMagic and UnsupportedFormatVersion fill
// typed fields instead, and display() builds their text from those.
std::unexpected<StoreError> with_message(StoreErrorKind k, std::string m) {
  StoreError e;
  e.kind = k;
  e.message = std::move(m);
  return std::unexpected(std::move(e));
}

}  // namespace

// `not_found` matters beyond the text: it alone decides whether rebuild_reason() offers a rebuild
// for an Io error.
std::unexpected<StoreError> io_error(std::string text, bool not_found) {
  StoreError e;
  e.kind = StoreErrorKind::Io;
  e.message = std::move(text);
  e.not_found = not_found;
  return std::unexpected(std::move(e));
}

std::unexpected<StoreError> io_errno(int err) {
  // ENOTDIR counts as not found because a path that passes through a non-folder cannot name an
  // existing file. The text is copied into a string at once, since a later strerror call may
  // overwrite its buffer.
  return io_error(std::strerror(err), err == ENOENT || err == ENOTDIR);
}

// Pass the bare detail: display() adds both the "corrupt .gmap: " prefix and the rebuild advice.
std::unexpected<StoreError> corrupt(std::string m) {
  return with_message(StoreErrorKind::Corrupt, std::move(m));
}
std::unexpected<StoreError> archive_error(std::string m) {
  return with_message(StoreErrorKind::Archive, std::move(m));
}
std::unexpected<StoreError> manifest_json(std::string m) {
  return with_message(StoreErrorKind::ManifestJson, std::move(m));
}
std::unexpected<StoreError> invalid_cell_write(std::string m) {
  return with_message(StoreErrorKind::InvalidCellWrite, std::move(m));
}

// Splits each value lowest byte first, the order of a little-endian field in a file: 0x04030201
// becomes {1, 2, 3, 4}.
std::unexpected<StoreError> bad_magic(uint32_t expected, uint32_t found) {
  StoreError e;
  e.kind = StoreErrorKind::BadMagic;
  for (int i = 0; i < 4; ++i) {
    e.expected_magic[i] = static_cast<uint8_t>(expected >> (8 * i));
    e.found_magic[i] = static_cast<uint8_t>(found >> (8 * i));
  }
  return std::unexpected(std::move(e));
}
std::unexpected<StoreError> unsupported_version(uint32_t found, uint32_t supported) {
  StoreError e;
  e.kind = StoreErrorKind::UnsupportedFormatVersion;
  e.found = found;
  e.supported = supported;
  return std::unexpected(std::move(e));
}

// The switch has no default, so a compiler's switch warning can point out a kind added without a
// text; the return after it covers values outside the enumerators.
std::string display(const StoreError& e) {
  using K = StoreErrorKind;
  switch (e.kind) {
    case K::Io: return "io: " + e.message;
    case K::Archive: return "archive: " + e.message;
    case K::BadMagic:
      return fmt::format("bad magic bytes \u2014 expected {}, got {}", magic_list(e.expected_magic),
                         magic_list(e.found_magic));
    case K::UnsupportedFormatVersion:
      return fmt::format("unsupported format version {} (this build supports {})", e.found,
                         e.supported);
    case K::OldFormat: return old_format_text(e) + " - rebuild the graph";
    case K::NewerFormat: return newer_format_text(e) + " - rebuild the graph";
    case K::Corrupt: return "corrupt .gmap: " + e.message + " - rebuild the graph";
    case K::ManifestJson: return "manifest json: " + e.message;
    case K::UnsupportedManifestSchema:
      return fmt::format("unsupported manifest schema version {} (this build supports {})", e.found,
                         e.supported);
    case K::ContentHashMismatch:
      return fmt::format("content hash mismatch on shard {} \u2014 manifest says {}, file is {}",
                         e.shard, e.manifest_hash, e.file_hash);
    case K::MissingShard:
      return fmt::format("manifest references shard {} but the file is missing", e.shard);
    case K::NodeNotFound: return fmt::format("node NodeId({}) not found in container", e.node);
    case K::InvalidCellWrite: return "invalid cell write: " + e.message;
  }
  return e.message;
}

// A returned value means that rebuilding is the remedy: load_error() derives `rebuildable` from
// its presence. Changing a case between text and nullopt therefore changes behaviour, not just
// wording.
std::optional<std::string> rebuild_reason(const StoreError& e) {
  using K = StoreErrorKind;
  switch (e.kind) {
    case K::Io:
      // A missing file can be made again by a rebuild; other I/O failures, such as a denied
      // permission, get no reason.
      if (e.not_found) return "not found: " + e.message;
      return std::nullopt;
    case K::Archive: return "archive does not deserialize";
    case K::BadMagic: return "bad header magic " + magic_list(e.found_magic);
    case K::UnsupportedFormatVersion:
      return fmt::format("header format v{}, this build reads v{}", e.found, e.supported);
    case K::OldFormat: return old_format_text(e);
    case K::NewerFormat: return newer_format_text(e);
    case K::Corrupt: return "corrupt: " + e.message;
    case K::ManifestJson: return "manifest.json does not parse: " + e.message;
    case K::UnsupportedManifestSchema:
      return fmt::format("manifest schema {}, this build reads {}", e.found, e.supported);
    case K::ContentHashMismatch:
      return fmt::format("shard {} does not match its manifest hash", e.shard);
    case K::MissingShard: return fmt::format("shard {} is missing", e.shard);
    case K::NodeNotFound:
    case K::InvalidCellWrite: return std::nullopt;
  }
  return std::nullopt;
}

// For a missing shard "a" and the context "load", the message is "load: shard a is missing" and
// the hint "rebuild the graph". Without a reason the full display() text is used and the hint is
// left unset.
LoadError load_error(std::string_view context, const StoreError& e) {
  LoadError out;
  auto reason = rebuild_reason(e);
  out.message = fmt::format("{}: {}", context, reason ? *reason : display(e));
  out.rebuildable = reason.has_value();
  if (out.rebuildable) out.hint = "rebuild the graph";
  return out;
}

std::string display(const LoadError& e) {
  // Without this test, an error that has no hint would end in a dangling " - ".
  if (e.hint.empty()) return e.message;
  return e.message + " - " + e.hint;
}

}  // namespace vesk::store
