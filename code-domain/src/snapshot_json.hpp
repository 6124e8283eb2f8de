// Strict JSON decoding of snapshot records: one value per text with nothing but white space
// after it, nesting below 128 levels, a repeated key refused at any depth; records read by
// their declared member names (unknown and missing names refused) or as an array of their
// values in declared order. Private to this library.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vesk::code_domain::snapshots::sj {

using Json = nlohmann::json;
template <class T>
using Got = std::expected<T, std::string>;

Got<Json> parse_strict(std::string_view text);

// A record's members in declared order; nullptr for a member that is absent. `min_array`:
// the array form's least length (the index past the last required member).
struct RecordShape {
  std::string_view name;  // "struct HistoryCommit"
  std::span<const std::string_view> fields;
  size_t min_array;
  // The indexes of the required members, when a short array names the first one it lacks.
  std::span<const size_t> required = {};
};
Got<std::vector<const Json*>> members(const Json& v, const RecordShape& shape);

// Typed members; `name` is only for messages. Null reads as absent where `nullable`.
std::optional<std::string> missing(const Json* v, std::string_view name);
Got<uint64_t> get_u64(const Json& v, uint64_t max);
Got<int64_t> get_i64(const Json& v);
Got<std::string> get_text(const Json& v);
Got<bool> get_bool(const Json& v);

}  // namespace vesk::code_domain::snapshots::sj
