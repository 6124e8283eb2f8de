// YAML line primitives: lines, indentation, keys and values, items, one-line flow texts.
#include "contracts/yaml_model.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::parsers::code::extractors::contracts {

// Splits YAML text into lines and takes single lines apart without building a tree. Most helpers
// return views into their input, so the text must outlive the results. Callers usually pick lines
// by is_significant and indentation first, then use split_key_value or list_item_text.
std::vector<std::string_view> raw_lines(std::string_view content) { return vesk::text::split_lines(content); }

size_t indentation(std::string_view line) {
  return line.size() - vesk::text::trim_start(line).size();
}

bool is_significant(std::string_view line) {
  std::string_view t = vesk::text::trim_start(line);
  return !t.empty() && t[0] != '#';
}

// The length check keeps a lone quote character from being treated as a pair. Escapes inside the
// quotes are left alone.
std::string_view unquote(std::string_view s) {
  if (s.size() >= 2 && (s[0] == '\'' || s[0] == '"') && s.back() == s[0]) return s.substr(1, s.size() - 2);
  return s;
}

std::string_view trim_unquote(std::string_view s) { return unquote(vesk::text::trim(s)); }

// A '#' needs a blank before it to start a comment, so "a#b" is kept whole.
std::string_view strip_inline_comment(std::string_view s) {
  size_t at = s.find(" #");
  if (at == std::string_view::npos) at = s.find("\t#");
  if (at != std::string_view::npos) s = s.substr(0, at);
  return vesk::text::trim_end(s);
}

// "/pets/{id}:" gives the key "/pets/{id}" with an empty value, and a quoted "200": gives 200
// without its quotes. An unquoted colon splits only before a space or at the end, so "a:b" gives
// nullopt, as does a line starting with '-'. Values keep their quotes and trailing comments.
std::optional<std::pair<std::string_view, std::string_view>> split_key_value(std::string_view line) {
  std::string_view t = vesk::text::trim(line);
  if (t.empty()) return std::nullopt;
  if (t[0] == '"' || t[0] == '\'') {
    size_t close = t.find(t[0], 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = vesk::text::trim_start(t.substr(close + 1));
    if (rest.empty() || rest[0] != ':') return std::nullopt;
    return std::pair{t.substr(1, close - 1), vesk::text::trim(rest.substr(1))};
  }
  if (t[0] == '-') return std::nullopt;
  if (size_t at = t.find(": "); at != std::string_view::npos)
    return std::pair{vesk::text::trim(t.substr(0, at)), vesk::text::trim(t.substr(at + 2))};
  if (t.back() == ':') return std::pair{vesk::text::trim(t.substr(0, t.size() - 1)), std::string_view()};
  return std::nullopt;
}

// Unlike split_key_value, this cuts at the first colon even without a space after it, and returns
// the value without comment or quotes.
std::string_view value_after_colon(std::string_view line) {
  std::string_view t = vesk::text::trim(line);
  size_t colon = t.find(':');
  if (colon == std::string_view::npos) return {};
  std::string_view v = t.substr(colon + 1);
  if (size_t c = v.find(" #"); c != std::string_view::npos) v = v.substr(0, c);
  return unquote(vesk::text::trim(v));
}

// The comment must go before the quotes: in '3.0' # x the closing quote is not last until then.
bool is_version_value(std::string_view value) {
  if (size_t c = value.find(" #"); c != std::string_view::npos) value = value.substr(0, c);
  std::string_view v = trim_unquote(value);
  return !v.empty() && v[0] >= '0' && v[0] <= '9';
}

// A bare "-" gives an empty text, meaning an item with nothing on its line, while nullopt means no
// item at all; "---" is not one.
std::optional<std::string_view> list_item_text(std::string_view t) {
  if (t == "-") return std::string_view();
  if (t.size() >= 2 && t[0] == '-' && (t[1] == ' ' || t[1] == '\t'))
    return vesk::text::trim_start(t.substr(1));
  return std::nullopt;
}

// Finds the first unindented line where the key opens a block; a key with a value on the same line
// is passed over.
std::optional<size_t> find_top_level_key(const std::vector<std::string_view>& lines,
                                         std::string_view key) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!is_significant(lines[i]) || indentation(lines[i]) != 0) continue;
    auto kv = split_key_value(lines[i]);
    if (kv && kv->first == key && kv->second.empty()) return i;
  }
  return std::nullopt;
}

// Accepts a one-line map whose first key is "$ref". The returned target is trimmed but still has
// its quotes.
std::optional<std::string_view> flow_ref_target(std::string_view value) {
  if (value.size() < 2 || value.front() != '{' || value.back() != '}') return std::nullopt;
  std::string_view inner = value.substr(1, value.size() - 2);
  size_t colon = inner.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  if (trim_unquote(inner.substr(0, colon)) != "$ref") return std::nullopt;
  return vesk::text::trim(inner.substr(colon + 1));
}

// Gives at least one item: an empty text yields one empty string, and a trailing comma adds an
// empty last item.
std::vector<std::string> flow_list_items(std::string_view inner) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t comma = inner.find(',', start);
    out.emplace_back(trim_unquote(inner.substr(start, comma == std::string_view::npos ? comma : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace vesk::parsers::code::extractors::contracts
