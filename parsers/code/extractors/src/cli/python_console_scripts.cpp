// setup.py console_scripts entry points in any Python text: a `"console_scripts": [...]` key, a
// `console_scripts=[...]` keyword, or an INI `[console_scripts]` section inside a string.
#include <algorithm>

#include "cli/cli_scan.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::cli {
namespace {

// Searched as plain text; the bytes on either side of a hit then decide which of the three forms
// it is, if any.
constexpr std::string_view kGroup = "console_scripts";
constexpr size_t kWindow = 16384;       // INI section and list reach after the group name
constexpr size_t kElementLimit = 4098;  // an element's closing quote stays below this offset

// Calls `f` with each line of `s` cut at line feeds, a carriage return before one dropped,
// trimmed; a `false` return stops.
template <class F>
void for_each_trimmed_line(std::string_view s, F&& f) {
  // The `<=` lets an empty string, or the rest after a final line feed, reach `f` as one empty
  // line.
  for (size_t at = 0; at <= s.size();) {
    size_t nl = s.find('\n', at);
    std::string_view line = s.substr(at, nl == std::string_view::npos ? std::string_view::npos
                                                                       : nl - at);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!f(vesk::text::trim(line)) || nl == std::string_view::npos) return;
    at = nl + 1;
  }
}

void collect(std::vector<std::string>& names, std::string_view entry) {
  if (auto name = script_entry_name(entry)) names.push_back(std::move(*name));
}

// A quoted value holds one entry per line; a list or tuple holds one entry per string literal.
// Other values add nothing.
void read_value(std::string_view text, const Spans& spans, const BracketIndex& brackets,
                size_t v, std::vector<std::string>& names) {
  v = skip_white(text, v);
  if (v >= text.size()) return;
  char c = text[v];
  if (c == '\'' || c == '"') {
    if (auto content = bounded_quoted_literal(text.substr(v)))
      for_each_trimmed_line(*content, [&](std::string_view line) {
        collect(names, line);
        return true;
      });
    return;
  }
  if (c != '[' && c != '(') return;
  // The range runs from just past the opener to its closer. A bracket that closes 16384 or more
  // bytes away gives nothing.
  auto range = brackets.at(v, kWindow);
  if (!range) return;
  // Spans are sorted by start, so a binary search finds the first one inside the brackets.
  auto span = std::lower_bound(spans.begin(), spans.end(), range->first,
                               [](const NonCodeSpan& s, size_t o) { return s.start < o; });
  for (; span != spans.end() && span->start < range->second; ++span) {
    char quote = text[span->start];
    // A span that opens with another byte, such as a comment, is no list element.
    if (quote != '\'' && quote != '"') continue;
    size_t limit = span->start + std::min(kElementLimit, range->second - span->start);
    for (size_t i = span->start + 1; i < limit; ++i) {
      // The byte after a backslash is stepped over, so an escaped quote does not end the element.
      if (text[i] == '\\') {
        ++i;
      } else if (text[i] == quote) {
        collect(names, text.substr(span->start + 1, i - span->start - 1));
        break;
      }
    }
  }
}

}  // namespace

std::vector<PendingDeclaration> python_console_scripts(std::string_view text, const Spans& spans) {
  std::vector<std::string> names;
  BracketIndex brackets(text, spans);
  for (size_t p = find_text(text, kGroup); p != std::string_view::npos;
       p = find_text(text, kGroup, p + kGroup.size())) {
    size_t after = p + kGroup.size();
    char b = p > 0 ? text[p - 1] : 0;
    bool has_a = after < text.size();
    char a = has_a ? text[after] : 0;
    const auto* inside = span_at(spans, p);
    // The INI header counts inside a string literal; the same text in code is a list holding a
    // name.
    if (b == '[' && a == ']' && inside) {
      // The closing quotes stay in the last line, where they fall to the target side of `=` or
      // form a line without one.
      size_t end = std::min(inside->end, after + kWindow);
      if (after + 1 >= end) continue;
      for_each_trimmed_line(text.substr(after + 1, end - after - 1), [&](std::string_view line) {
        // The next section header ends this one.
        if (line.starts_with('[')) return false;
        collect(names, line);
        return true;
      });
    } else if ((b == '\'' || b == '"') && a == b) {
      // The string must end right after the group name, so that the name is its last content.
      const auto* quoted = span_at(spans, p - 1);
      if (!quoted || quoted->end != after + 1 || after + 1 >= text.size()) continue;
      size_t i = skip_white(text, after + 1);
      if (i < text.size() && text[i] == ':') read_value(text, spans, brackets, i + 1, names);
    } else if (!inside && !(p > 0 && ident_byte(b)) && has_a && !ident_byte(a)) {
      size_t i = skip_white(text, after);
      // `==` is a comparison, not a keyword argument.
      if (i < text.size() && text[i] == '=' && !(i + 1 < text.size() && text[i + 1] == '='))
        read_value(text, spans, brackets, i + 1, names);
    }
  }
  std::vector<PendingDeclaration> out;
  // These entries name no handler and carry position 0, not their place in the text.
  for (auto& n : names)
    out.push_back({0, CliDeclaration{std::nullopt, 0, std::move(n), CliFramework::manifest}});
  return out;
}

}  // namespace vesk::parsers::code::extractors::cli
