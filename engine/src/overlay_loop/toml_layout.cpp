// Byte-level layout of a TOML text over the span reader's records.
#include "toml_layout.hpp"

#include <algorithm>

#include "vesk/engine/suspected.hpp"

namespace vesk::engine::overlay_loop::layout {
namespace {

// A line of nothing but white space counts as blank, and `a = 1 # x` counts as neither, since its
// first visible character is not `#`.
bool blank_or_comment(std::string_view line) {
  const size_t at = line.find_first_not_of(" \t\r\n");
  return at == std::string_view::npos || line[at] == '#';
}

// Past white space and comments, from `pos` up to `limit`.
uint64_t skip_trivia(std::string_view text, uint64_t pos, uint64_t limit) {
  while (pos < limit) {
    const char c = text[pos];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') ++pos;
    else if (c == '#') {
      const size_t nl = text.find('\n', pos);
      // A comment that runs to the end of the text, or past `limit`, stops at `limit`, so the
      // result stays inside the caller's range.
      pos = nl == std::string_view::npos ? limit : std::min<uint64_t>(nl + 1, limit);
    } else
      break;
  }
  return pos;
}

}  // namespace

uint64_t line_start(std::string_view text, uint64_t pos) {
  if (pos == 0) return 0;
  // Searching from `pos - 1` keeps a `pos` that stands on a line feed in the line it ends: in
  // "a\nb" offset 1 gives 0 and offset 2 gives 2. Offset 0 returns early because the subtraction
  // would wrap.
  const size_t nl = text.rfind('\n', pos - 1);
  return nl == std::string_view::npos ? 0 : nl + 1;
}

uint64_t line_end(std::string_view text, uint64_t pos) {
  const size_t nl = text.find('\n', pos);
  return nl == std::string_view::npos ? text.size() : nl + 1;
}

uint64_t comment_block_start(std::string_view text, uint64_t pos) {
  uint64_t start = line_start(text, pos);
  while (start > 0) {
    // `start - 1` is the line feed ending the line above, so each round steps up one whole line
    // until one holds a key or a header.
    const uint64_t prev = line_start(text, start - 1);
    if (!blank_or_comment(text.substr(prev, start - prev))) break;
    start = prev;
  }
  return start;
}

std::string strip_leading_blank_lines(std::string_view text) {
  if (text.find('\n') == std::string_view::npos) return std::string(text);
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    const std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) break;
    // Blank lines to the very end leave nothing to keep.
    if (nl == std::string_view::npos) return {};
    at = nl + 1;
  }
  return std::string(text.substr(at));
}

uint64_t content_end(std::string_view text, const toml::Value& table) {
  uint64_t last = table.span.end;
  for (const toml::Entry& e : table.entries)
    if (e.line_span.end > e.line_span.begin) last = std::max<uint64_t>(last, e.line_span.end);
  // `last` is an exclusive end, so the byte before it is looked up. If the span already includes
  // its line feed, starting at `last` itself would run over the following line too.
  return line_end(text, last > 0 ? last - 1 : 0);
}

std::vector<ArrayItem> array_items(std::string_view text, const toml::Value& array) {
  std::vector<ArrayItem> out;
  uint64_t after = array.span.begin + 1;  // past "["
  for (const toml::Value& item : array.items) {
    ArrayItem a{after, item.span.begin, item.span.end, std::nullopt};
    // Comments may stand between an item and its comma, so the comma is looked for past them, but
    // not beyond the array.
    const uint64_t p = skip_trivia(text, item.span.end, array.span.end);
    if (p < array.span.end && text[p] == ',') {
      a.comma = p;
      after = p + 1;
    } else {
      after = item.span.end;
    }
    out.push_back(a);
  }
  return out;
}

void cut(std::string& text, uint64_t begin, uint64_t end) { text.erase(begin, end - begin); }

std::pair<uint64_t, uint64_t> item_range(std::string_view text, const std::vector<ArrayItem>& items, size_t i) {
  const ArrayItem& a = items[i];
  if (a.comma) {
    // The first element of a one-line array takes the spaces after its comma along, so the
    // next one moves up to the bracket ("[ \"b\"]" would stay otherwise).
    uint64_t end = *a.comma + 1;
    if (i == 0 && text.substr(a.prefix_begin, a.begin - a.prefix_begin).find('\n') == std::string_view::npos)
      while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
    return {a.prefix_begin, end};
  }
  // The last item of `["a", "b"]` has no comma of its own, so the cut starts at the comma before
  // it and leaves `["a"]`.
  if (i > 0 && items[i - 1].comma) return {*items[i - 1].comma, a.end};
  return {a.prefix_begin, a.end};
}

std::pair<uint64_t, uint64_t> table_range(std::string_view text, const toml::Value& table) {
  return {comment_block_start(text, table.span.begin), content_end(text, table)};
}

std::pair<uint64_t, uint64_t> entry_range(std::string_view text, const toml::Entry& entry) {
  // The entry needs a non-empty line_span, as its last byte is looked up; without_stanza checks
  // this before it calls.
  return {comment_block_start(text, entry.line_span.begin), line_end(text, entry.line_span.end - 1)};
}

std::string_view type_name(const toml::Value* v) {
  if (!v) return "none";
  switch (v->type) {
    case toml::Type::STRING: return "string";
    case toml::Type::INTEGER: return "integer";
    case toml::Type::FLOAT: return "float";
    case toml::Type::BOOLEAN: return "boolean";
    case toml::Type::DATE_TIME: return "datetime";
    // Arrays and tables share a type across several spellings, so the form decides which name a
    // message shows.
    case toml::Type::ARRAY: return v->form == toml::Form::OF_TABLES ? "array of tables" : "array";
    case toml::Type::TABLE: return v->form == toml::Form::VALUE ? "inline table" : "table";
  }
  return "none";
}

std::string toml_quoted(std::string_view s) { return "\"" + suspected::toml_escape(s) + "\""; }

std::string one_line(std::string_view message) {
  const size_t a = message.find_first_not_of(" \t\r\n");
  if (a == std::string_view::npos) return {};
  message = message.substr(a, message.find_last_not_of(" \t\r\n") - a + 1);
  std::string out;
  for (size_t i = 0; i < message.size(); ++i) {
    // The carriage return of a CRLF pair is dropped and its line feed writes the separator, so
    // "a\r\nb" becomes "a; b" with a single break.
    if (message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n') continue;
    if (message[i] == '\n' || message[i] == '\r') out += "; ";
    else out += message[i];
  }
  return out;
}

}  // namespace vesk::engine::overlay_loop::layout
