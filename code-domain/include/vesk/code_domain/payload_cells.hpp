// JSON payloads that extractors leave in cells for later stages (resolvers, anchoring, other
// extractors) to read back; here so that both the extractors and the graph reach them. Every reader is strict about shape (duplicate keys, wrong types,
// trailing text fail) and tolerant in effect: callers treat a failure as "nothing found".
// Pure and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/graph/records.hpp"
#include "vesk/graph/result.hpp"

namespace vesk::code_domain {

// The CODE cell of a CLI_INVOCATION node: {"bin":"git","argv":[["push"],["pull","-r"]]}: the
// program, then every distinct argument list seen for it (the program not repeated).
struct ArgvCellPayload {
  std::string bin;
  std::vector<std::vector<std::string>> argv;  // missing reads as empty
  bool operator==(const ArgvCellPayload&) const = default;

  // Object (any key order) or array form [bin, argv]. Failure messages: "missing field `bin`",
  // "duplicate field `argv`", "invalid length 0, expected struct ArgvCellPayload with 2
  // elements", ...
  static Result<ArgvCellPayload> from_json(std::string_view json);
};
// Compact object, keys bin then argv.
std::string to_json(const ArgvCellPayload& p);
// The CODE cell (JSON payload) of a program and its argument lists.
graph::Cell argv_cell(std::string_view bin, const std::vector<std::vector<std::string>>& argv);
// The argument lists of such a cell; empty for another cell or a payload that does not read.
std::vector<std::vector<std::string>> argv_from_cell(const graph::Cell& cell);

// The RPC_PACKAGE cell of a GRPC_SERVICE node; null reads as absent.
struct RpcPackageCell {
  std::optional<std::string> package, go_package, java_package, csharp_namespace;
  std::vector<std::string> imports;  // never written; missing reads as empty
  bool operator==(const RpcPackageCell&) const = default;
  static Result<RpcPackageCell> from_json(std::string_view json);
};
// Compact object of the four names that have a value, in field order; none when all absent.
std::optional<std::string> to_json(const RpcPackageCell& p);

// The row range of a POSITION payload (other keys such as "file" are skipped). 0-based rows;
// nothing says end_line >= start_line: readers that care check it.
struct Span {
  uint32_t start_line = 0;
  uint32_t end_line = 0;
  bool operator==(const Span&) const = default;
  static Result<Span> from_json(std::string_view json);
};

// The upper-case method of a ROUTE_METHOD cell: a text payload (trimmed) or a JSON object
// with a string "method". None for bytes, unreadable JSON or no such member.
std::optional<std::string> route_method_of_cell(const graph::Cell& cell);

}  // namespace vesk::code_domain
