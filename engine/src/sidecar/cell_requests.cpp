// The requests of the interpreter's cell functions, checked for form before any store work.
#include <fmt/format.h>

#include "sidecar/json_line.hpp"
#include "vesk/engine/cells.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::sidecar {

std::string unknown_cell_type(std::string_view name) {
  return fmt::format("unknown cell type {} (see cell_type_names())", json::quote(name));
}

// The first failed check decides the error. Bytes must go with VECTOR and text with the other
// types; model and dims are accepted only with bytes, though not demanded there.
std::expected<code_domain::CellRequest, std::string> cell_request(
    std::string_view qname, std::string_view cell_type, std::string payload, bool payload_is_bytes,
    std::optional<std::string> kind, std::optional<std::string> model, std::optional<uint32_t> dims) {
  auto type = graph::cell_type_from_name(cell_type);
  if (!type) return std::unexpected(unknown_cell_type(cell_type));
  const bool vector = *type == graph::CellType::VECTOR;
  if (payload_is_bytes && !vector)
    return std::unexpected(fmt::format("a {} payload is a JSON entry str; bytes are a VECTOR", cell_type));
  if (!payload_is_bytes) {
    if (vector) return std::unexpected("a VECTOR payload is bytes, not a JSON str");
    if (model || dims) return std::unexpected("model / dims apply to a VECTOR (bytes) payload only");
    // The size is tested before parsing, so an oversized entry is refused without the cost of a
    // parse. A payload of exactly kMaxEntryBytes passes.
    if (payload.size() > kMaxEntryBytes)
      return std::unexpected(fmt::format("the {} payload is {} bytes; an entry holds at most {}", cell_type,
                                         payload.size(), kMaxEntryBytes));
    if (auto parsed = parse_json_value(payload); !parsed)
      return std::unexpected(fmt::format("the {} payload is not JSON: {}", cell_type, parsed.error()));
  }
  code_domain::CellRequest r;
  r.qname = std::string(qname);
  r.kind = std::move(kind);
  r.cell_type = *type;
  // The payload is moved only here, after the checks and their messages have finished reading it.
  r.payload = {payload_is_bytes ? graph::PayloadKind::Bytes : graph::PayloadKind::Json, std::move(payload)};
  r.model = std::move(model);
  r.dims = dims;
  return r;
}

// Checks only that the type name is known; whether the cell or entry exists is not looked at here.
std::expected<CellRemoval, std::string> cell_removal(std::string_view qname, std::string_view cell_type,
                                                     std::string_view entry_id, std::string_view source) {
  auto type = graph::cell_type_from_name(cell_type);
  if (!type) return std::unexpected(unknown_cell_type(cell_type));
  CellRemoval r;
  r.qname = std::string(qname);
  r.cell_type = *type;
  // For a VECTOR the given entry_id and source are ignored: the id keeps its default and the
  // source is emptied, so callers get no error for passing them.
  if (*type != graph::CellType::VECTOR) {
    r.entry_id = std::string(entry_id);
    r.source = std::string(source);
  } else {
    r.source.clear();
  }
  return r;
}

}  // namespace vesk::engine::sidecar
