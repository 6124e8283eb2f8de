// The strict JSON reader of sidecar lines: one row object per line, its own top-level keys
// checked while reading (unknown and repeated keys are faults), nesting bounded, and every
// fault reported with its byte column. Values come back as nlohmann values built by hand,
// so a crafted line can neither recurse past the bound nor throw.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vesk::engine::sidecar {

// Arrays and objects may nest 127 levels; the row object is level 1.
inline constexpr size_t kMaxJsonDepth = 128;

struct RowMember {
  std::string key;
  nlohmann::json value;
  size_t column = 0;  // 1-based byte column just past the value
};

struct RowObject {
  std::vector<RowMember> members;  // in line order, each key once
  size_t end_column = 0;           // 1-based byte column of the closing brace
};

// `fields` lists the row type's keys in declared order; the text is one trimmed line.
// Errors read "{reason} at line 1 column {n}".
std::expected<RowObject, std::string> parse_row_object(std::string_view text,
                                                       std::span<const std::string_view> fields);

// A whole JSON text as one value (used for entry payloads kept as JSON text).
std::expected<nlohmann::json, std::string> parse_json_value(std::string_view text);

// Compact JSON of a value through the shared writer: object keys in byte order.
std::string write_json(const nlohmann::json& v);

// The error frame of a row fault noticed at a byte column.
std::string at_column(std::string_view reason, size_t column);

}  // namespace vesk::engine::sidecar
