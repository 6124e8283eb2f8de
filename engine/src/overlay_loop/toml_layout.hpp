// Layout of a TOML text read by the span reader: comment blocks above headers and keys, the
// end of a table's content, the element prefixes and commas of an array, and splices that
// cut a stanza or an element out while every other byte stays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/engine/overlay/toml.hpp"

namespace vesk::engine::overlay_loop::layout {

namespace toml = vesk::engine::overlay::toml;

uint64_t line_start(std::string_view text, uint64_t pos);
// The offset after the line feed that ends the line holding `pos` (or the text's end).
uint64_t line_end(std::string_view text, uint64_t pos);
// Start of the run of blank and comment lines directly above the line holding `pos`.
uint64_t comment_block_start(std::string_view text, uint64_t pos);
// The text from its first non-blank line (a text without a line feed is returned whole).
std::string strip_leading_blank_lines(std::string_view text);
// The end of a header table's own lines: past the line of its last key, or of its header.
uint64_t content_end(std::string_view text, const toml::Value& table);

struct ArrayItem {
  uint64_t prefix_begin = 0;  // after "[" or after the previous comma
  uint64_t begin = 0, end = 0;
  std::optional<uint64_t> comma;  // the comma after the item
};
// The items of an inline array value with their prefixes and commas.
std::vector<ArrayItem> array_items(std::string_view text, const toml::Value& array);

// Removes [begin, end) from text.
void cut(std::string& text, uint64_t begin, uint64_t end);
// The range one array item takes with one comma: its prefix, itself and the comma after it,
// or, for a last item without one, the comma before it.
std::pair<uint64_t, uint64_t> item_range(std::string_view text, const std::vector<ArrayItem>& items, size_t i);
// The range of a header table with the comment block above it.
std::pair<uint64_t, uint64_t> table_range(std::string_view text, const toml::Value& table);
// The range of a key line with the comment block above it.
std::pair<uint64_t, uint64_t> entry_range(std::string_view text, const toml::Entry& entry);

// "string", "integer", ..., "inline table", "table", "array of tables"; "none" for null.
std::string_view type_name(const toml::Value* v);
// A TOML basic string.
std::string toml_quoted(std::string_view s);
// The parser message trimmed, line breaks as "; ".
std::string one_line(std::string_view message);

}  // namespace vesk::engine::overlay_loop::layout
