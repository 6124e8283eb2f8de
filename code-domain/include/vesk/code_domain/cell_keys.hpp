// Cell entry keys: the one-line hint a written cell row carries so the cells sidecar can
// find its node again after the code moves ("v1|{kind}|{file}|{%016x}|{member path}"),
// the request record a cell write is assembled in, and the base64 of vector payloads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/graph/identity_key.hpp"
#include "vesk/graph/records.hpp"

namespace vesk::code_domain {

// Fields escaped '%' -> "%25" then '|' -> "%7C", so the key always splits into five.
std::string cell_entry_key(const graph::NodeIdentityKey& identity);

// The arguments of one cell write, as the interpreter parses them and the cells store uses.
struct CellRequest {
  std::string qname;                 // target node's qualified name
  std::optional<std::string> kind;   // node kind NAME picking among equal qnames: "METHOD"
  std::optional<std::string> hint;   // cell entry key of the target node
  graph::CellPayload payload;        // a JSON entry object, or vector bytes
  std::optional<std::string> model;  // vector payloads: the embedding model
  std::optional<uint32_t> dims;      // vector payloads: the dimension count
  graph::CellType cell_type{};

  bool operator==(const CellRequest&) const = default;
};
CellRequest with_hint(CellRequest req, std::optional<std::string> hint);
CellRequest with_kind(CellRequest req, std::optional<std::string> kind);

// Standard alphabet with '=' padding.
std::string encode_base64(std::string_view bytes);

}  // namespace vesk::code_domain
