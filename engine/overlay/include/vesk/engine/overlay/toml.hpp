// A small TOML 1.0 reader that keeps the byte span of every key, value and table header.
// It never rewrites the text: an editor can remove or replace a stanza by splicing the source
// between the spans recorded here, so comments and layout elsewhere survive untouched.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::engine::overlay::toml {

// Half-open byte range [begin, end) into the text given to `read`.
struct Span {
  uint64_t begin = 0;
  uint64_t end = 0;
  bool operator==(const Span&) const = default;
};

enum class Type : uint8_t { STRING, INTEGER, FLOAT, BOOLEAN, DATE_TIME, ARRAY, TABLE };

// How a table or array came to exist; decides what may extend it later.
enum class Form : uint8_t {
  VALUE,      // written in place: a scalar, `[1, 2]` or `{ a = 1 }`
  HEADER,     // a `[x]` table, or a `[[x]]` element table
  IMPLICIT,   // a parent created by a header such as `[a.b]` (here `a`)
  DOTTED,     // a table created by a dotted key such as `a.b = 1` (here `a`)
  OF_TABLES,  // an array built from `[[x]]` headers
};

struct Entry;

struct Value {
  Type type = Type::TABLE;
  Form form = Form::VALUE;
  // The value's text; for a HEADER table its header from "[" to "]" (or "]]"); for an
  // OF_TABLES array the first element's header; IMPLICIT/DOTTED tables the first key.
  Span span;
  // For a HEADER table: the end of its body (start of the next header, or end of text).
  uint64_t body_end = 0;
  std::string text;            // STRING: the decoded string; FLOAT, DATE_TIME: the source text
  int64_t integer = 0;         // INTEGER
  double number = 0.0;         // FLOAT
  bool boolean = false;        // BOOLEAN
  std::vector<Value> items;    // ARRAY, in order
  std::vector<Entry> entries;  // TABLE, in document order of first appearance
  bool defined = false;        // a HEADER/DOTTED table that may not be opened again
  // TABLE: key -> position in `entries`, so large tables read in O(n log n).
  std::map<std::string, size_t, std::less<>> index;

  Value() = default;
  Value(const Value&) = default;
  Value(Value&&) noexcept = default;
  Value& operator=(const Value&) = default;
  Value& operator=(Value&&) noexcept = default;
  // Frees nested values from an explicit list, so depth never reaches the stack.
  ~Value();
};

struct Entry {
  std::string key;  // one key part (a dotted key nests tables)
  Span key_span;    // that part's text, quotes included
  // From the first part of the whole (possibly dotted) key to the end of the value; empty
  // for tables that a header or a dotted key created.
  Span line_span;
  Value value;
};

struct ParseError {
  std::string message;  // one line, e.g. "duplicate key `a` in table `walk`"
  uint64_t offset = 0;  // where it went wrong
};

// Reads a whole document; the root is a TABLE whose span is empty. Nesting deeper than
// 128 arrays or inline tables, and a key or table header of more than 128 parts (counted
// from the root), is refused, so hostile input cannot exhaust the stack.
std::expected<Value, ParseError> read(std::string_view text);

// Finds a key in a table (no dotted lookup); null when absent or not a table.
const Value* find(const Value& table, std::string_view key);

}  // namespace vesk::engine::overlay::toml
