// The two row records of the cells sidecar (".vesk/cells.jsonl", ".vesk/vectors.jsonl"), their
// line readers and their conversion into cell writes. Reading only: the writers and the lock
// belong to the cells store. Nothing here keeps state or takes a lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk/code_domain/cell_keys.hpp"

namespace vesk::engine::sidecar {

// Vector payloads carry 1..=65536 bytes.
inline constexpr size_t kMaxVectorBytes = 65536;
// The largest sidecar file read, checked on the opened file before anything is allocated: a
// cells row takes a few hundred bytes (a million of them fit), a vector row up to ~88 KiB.
inline constexpr uint64_t kCellsFileCap = 256ull << 20;
inline constexpr uint64_t kVectorsFileCap = 1ull << 30;

struct CellRow {
  std::string qname;
  std::optional<std::string> kind;  // node kind NAME: "METHOD"
  std::optional<std::string> hint;  // cell entry key: "v1|4|svc.ts|00ab…|Svc::run"
  std::string cell;                 // cell type NAME: "DECISION"
  nlohmann::json entry;             // any JSON value; null is kept and refused when applied

  bool operator==(const CellRow&) const = default;
};

struct VectorRow {
  std::string qname;
  std::optional<std::string> kind;
  std::optional<std::string> hint;
  std::optional<std::string> model;  // "text-embed-3"
  std::optional<uint32_t> dims;      // 32-bit floats in the vector
  std::string b64;                   // standard alphabet, padded

  bool operator==(const VectorRow&) const = default;
};

template <class Row>
struct RowsRead {
  std::vector<Row> rows;            // in line order
  std::vector<std::string> errors;  // "{path}:{line}: {reason}" or "{path}: cannot read: {e}"
  // The last error is a last line without a line feed that does not read: what a writer
  // killed inside its append leaves. A write drops it (that row was never written).
  bool torn_tail = false;
};

// One trimmed line; the reason carries the fault's column.
std::expected<CellRow, std::string> parse_cell_row(std::string_view line);
std::expected<VectorRow, std::string> parse_vector_row(std::string_view line);

// Whole-file readers. A missing file gives nothing; an unreadable one (a folder, a special
// file, a link that leaves `repo_root`) gives one "cannot read" error. `repo_root` empty
// means no containment check.
RowsRead<CellRow> read_cell_rows(const std::filesystem::path& path,
                                 const std::filesystem::path& repo_root = {});
RowsRead<VectorRow> read_vector_rows(const std::filesystem::path& path,
                                     const std::filesystem::path& repo_root = {});

// Row -> cell write. The entry travels as compact JSON text in a Json payload, the vector
// as its decoded bytes in a Bytes payload.
std::expected<code_domain::CellRequest, std::string> cell_row_into_write(const CellRow& row);
// The same with the entry kept parsed beside a request whose payload stays empty.
struct EntryWrite {
  code_domain::CellRequest request;
  nlohmann::json entry;
};
std::expected<EntryWrite, std::string> cell_row_entry(const CellRow& row);
std::expected<code_domain::CellRequest, std::string> vector_row_into_write(const VectorRow& row);

// Standard base64 with canonical padding; the reason names the fault and its offset.
std::expected<std::string, std::string> decode_base64(std::string_view text);


}  // namespace vesk::engine::sidecar
