// The extractors' own JSON reader for contract and schema documents. One strict reader (RFC
// 8259 grammar, JSON white space only) feeds three trees: the plain tree (object keys sorted
// bytewise, a repeated key keeps its last value), DocValue (members in document order,
// repeats kept, numbers as text) and the line-keeping JsonNode. All three refuse containers
// nested 128 deep, so a hostile document cannot exhaust the worker's stack. Pure functions;
// the trees own their texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::parsers::code::extractors::doc_json {

inline constexpr size_t kMaxDepth = 128;               // containers at this depth are refused
inline constexpr size_t kMaxDocumentBytes = 512'000;  // larger documents are never read

// ---- plain tree ----
struct PlainValue {
  enum class Type : uint8_t { Null, Bool, Number, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  std::string text;                                        // string content or number text
  std::vector<PlainValue> items;                           // Array
  std::vector<std::pair<std::string, PlainValue>> members;  // Object, sorted by key, unique

  bool is_object() const { return type == Type::Object; }
  bool is_array() const { return type == Type::Array; }
  bool is_string() const { return type == Type::String; }
};
// The member of an object with that key (binary search), or nullptr.
const PlainValue* get(const PlainValue& v, std::string_view key);
std::optional<PlainValue> read_plain(std::string_view text);

// ---- document tree ----
struct DocValue {
  enum class Kind : uint8_t { Scalar, Map, List };
  Kind kind = Kind::Scalar;
  std::string text;       // Scalar: string content, "true"/"false", "" for null, number text
  std::string_view type;  // Scalar: "string", "boolean", "null", "integer" or "number"
  std::vector<std::pair<std::string, DocValue>> members;  // Map, document order, repeats kept
  std::vector<DocValue> items;                            // List

  bool is_map() const { return kind == Kind::Map; }
  bool is_list() const { return kind == Kind::List; }
  bool is_scalar() const { return kind == Kind::Scalar; }
};
// The first member with that key, or nullptr (also for a non-Map).
const DocValue* get(const DocValue& v, std::string_view key);
std::optional<DocValue> read_doc_value_json(std::string_view text);

// ---- line-keeping tree ----
struct JsonNode {
  enum class Kind : uint8_t { Object, Array, Text, Bare };
  Kind kind = Kind::Bare;
  std::vector<std::pair<std::string, JsonNode>> members;  // Object, document order
  std::vector<JsonNode> items;                            // Array
  std::string text;                                       // Text
  uint32_t start_line = 0, end_line = 0;                  // Object: rows of '{' and '}'
};
const JsonNode* get(const JsonNode& v, std::string_view key);
std::optional<JsonNode> read_lined_json(std::string_view text);

// Whether the whole text is one JSON value followed by JSON white space only.
bool is_valid_json(std::string_view text);

}  // namespace vesk::parsers::code::extractors::doc_json
