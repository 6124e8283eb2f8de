// Readers the GraphQL extractors share: the first root field of a GraphQL document with the
// bracket and directive skips it needs, double-quoted strings, and C# strings, comments and
// char literals.
#include "vesk/parsers/code/extractors/graphql.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::graphql {
namespace {

// Walks GraphQL and C# text by byte offset, without building a syntax tree. The GraphQL skips hand
// an index from one to the next, and first_root_field chains them over an operation's header,
// variables and directives to reach a field name. The C# readers stop at a caller's limit, and
// skip_csharp_literal_or_comment combines the string reader with the block comment search to step
// over text that isn't code. Nothing is kept between calls: the position travels in arguments and
// results.
constexpr bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool ascii_word(char c) { return ascii_letter(c) || (c >= '0' && c <= '9') || c == '_'; }
constexpr bool name_start(char c) { return ascii_letter(c) || c == '_'; }

// Blanks, commas and '#' comments: what GraphQL ignores between tokens.
size_t skip_ignored(std::string_view s, size_t i) {
  while (i < s.size()) {
    if (is_blank(s[i]) || s[i] == ',') {
      ++i;
    } else if (s[i] == '#') {
      size_t lf = s.find('\n', i);
      i = lf == std::string_view::npos ? s.size() : lf + 1;
    } else {
      break;
    }
  }
  return i;
}

// Returns `i` unchanged when no name starts there; first_root_field compares the two to detect a
// missing name. A digit may follow but not start a name, so `2a` isn't one.
size_t skip_name(std::string_view s, size_t i) {
  if (i >= s.size() || !name_start(s[i])) return i;
  while (i < s.size() && ascii_word(s[i])) ++i;
  return i;
}

// Past an argument list at `i` (when one opens there) and the ignored characters after it.
std::optional<size_t> skip_arguments(std::string_view s, size_t i) {
  if (i >= s.size() || s[i] != '(') return i;
  auto close = skip_balanced(s, i);
  if (!close) return std::nullopt;
  return skip_ignored(s, *close + 1);
}

}  // namespace

// Returns the index of the closer that brings the depth back to zero. In `(a: {b: ")"})` the
// quoted bracket is stepped over and the result is 12, the last byte.
std::optional<size_t> skip_balanced(std::string_view s, size_t open) {
  size_t depth = 0;
  for (size_t i = open; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      for (++i; i < s.size() && s[i] != '"'; ++i)
        if (s[i] == '\\') ++i;
      if (i >= s.size()) return std::nullopt;
    } else if (c == '#') {
      // The loop's own ++i comes next, so stopping one byte early lands on the first token after
      // the comment.
      i = skip_ignored(s, i) - 1;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth == 0) return std::nullopt;
      if (--depth == 0) return i;
    } else if (depth == 0) {
      return std::nullopt;  // no opener at `open`
    }
  }
  return std::nullopt;
}

// `pos` must already be past ignored characters, since '(' or '@' is looked for right there. For
// `($id: ID!) @live {` the result is the index of '{'; with neither part present it is `pos`
// itself.
std::optional<size_t> skip_variables_and_directives(std::string_view s, size_t pos) {
  auto at = skip_arguments(s, pos);
  if (!at) return std::nullopt;
  size_t i = *at;
  while (i < s.size() && s[i] == '@') {
    if (i + 1 >= s.size() || !name_start(s[i + 1])) return std::nullopt;
    auto next = skip_arguments(s, skip_ignored(s, skip_name(s, i + 1)));
    if (!next) return std::nullopt;
    i = *next;
  }
  return i;
}

std::optional<std::string> first_root_field(std::string_view s) {
  size_t i = skip_ignored(s, 0);
  size_t e = skip_name(s, i);
  std::string_view word = s.substr(i, e - i);
  if (word == "query" || word == "mutation" || word == "subscription") {
    i = skip_ignored(s, e);
    // An anonymous operation has no name here; skip_name then stays put, so one line serves both
    // forms.
    i = skip_ignored(s, skip_name(s, i));
    auto past = skip_variables_and_directives(s, i);
    if (!past) return std::nullopt;
    i = *past;
  }
  if (i >= s.size() || s[i] != '{') return std::nullopt;
  i = skip_ignored(s, i + 1);
  while (true) {
    size_t end = skip_name(s, i);
    if (end == i) return std::nullopt;
    std::string_view field = s.substr(i, end - i);
    i = skip_ignored(s, end);
    // A ':' makes the name just read an alias: `{ me: user }` gives `user`.
    if (i < s.size() && s[i] == ':') {
      i = skip_ignored(s, i + 1);
      end = skip_name(s, i);
      if (end == i) return std::nullopt;
      field = s.substr(i, end - i);
      i = skip_ignored(s, end);
    }
    if (!field.starts_with("__")) return std::string(field);
    // Introspection fields are passed over with their arguments, directives and selection, so `{
    // __typename user }` gives `user`. If '}' or a `...` spread comes next instead, the loop finds
    // no name and the result is empty.
    auto past = skip_variables_and_directives(s, i);
    if (!past) return std::nullopt;
    i = *past;
    if (i < s.size() && s[i] == '{') {
      auto close = skip_balanced(s, i);
      if (!close) return std::nullopt;
      i = skip_ignored(s, *close + 1);
    }
  }
}

// `pos` is the byte after the opening quote, and the returned offset is the one after the closing
// quote.
std::optional<std::pair<std::string, size_t>> read_double_quoted(std::string_view s, size_t pos) {
  std::string out;
  for (size_t i = pos; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') return std::pair{std::move(out), i + 1};
    if (c == '\n') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= s.size()) return std::nullopt;
    switch (char e = s[i]) {
      case '"': case '\'': case '\\': out += e; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '\n': return std::nullopt;
      // Other escapes keep their backslash, so `\d` stays two characters.
      default: out += '\\'; out += e;
    }
  }
  return std::nullopt;
}

CsString read_csharp_string(std::string_view s, size_t pos, size_t limit) {
  limit = std::min(limit, s.size());
  bool interpolated = false, verbatim = false;
  size_t i = pos;
  for (; i < limit && (s[i] == '$' || s[i] == '@'); ++i) (s[i] == '$' ? interpolated : verbatim) = true;
  if (i >= limit || s[i] != '"') return {};
  // An empty `""` counts two quotes and goes to the ordinary reader, which closes at once with
  // empty text; three or more open a raw string.
  size_t n = 0;
  while (i + n < limit && s[i + n] == '"') ++n;
  std::string text;
  size_t end = 0;
  if (n >= 3 && !verbatim) {
    std::string_view run = s.substr(i, n);
    // The view is cut at `limit` but still starts at zero, so offsets remain those of `s`. For
    // `"""a"b"""` the search starts at 3 and finds 6, giving the text `a"b` and the end 9.
    size_t close = s.substr(0, limit).find(run, i + n);
    if (close == std::string_view::npos) return {};
    text = std::string(s.substr(i + n, close - i - n));
    end = close + n;
  } else if (verbatim) {
    size_t k = i + 1;
    for (;; ++k) {
      if (k >= limit) return {};
      if (s[k] != '"') {
        text += s[k];
      } else if (k + 1 < limit && s[k + 1] == '"') {
        // Verbatim strings write a quote as two: `@"a""b"` gives `a"b`. The extra ++k keeps the
        // second quote from closing the string.
        text += '"';
        ++k;
      } else {
        break;
      }
    }
    end = k + 1;
  } else {
    auto read = read_double_quoted(s.substr(0, limit), i + 1);
    if (!read) return {};
    text = std::move(read->first);
    end = read->second;
  }
  // An interpolated string has no fixed text, but its end is still returned so that a scan can
  // step over it.
  if (interpolated) return {CsString::Kind::NoText, {}, end};
  return {CsString::Kind::Text, std::move(text), end};
}

std::optional<size_t> find_block_comment_end(std::string_view s, size_t pos, size_t limit) {
  limit = std::min(limit, s.size());
  for (size_t i = pos; i + 1 < limit; ++i) {
    if (s[i] == '\\') {
      ++i;
      continue;
    }
    if (s[i] == '*' && s[i + 1] == '/') return i;
  }
  return std::nullopt;
}

// The flag tells whether something was stepped over, and the offset is where scanning resumes. A
// line comment resumes on its newline, not after it.
std::pair<bool, size_t> skip_csharp_literal_or_comment(std::string_view s, size_t len, size_t offset) {
  len = std::min(len, s.size());
  if (offset >= len) return {false, offset};
  char c = s[offset];
  if (c == '\'') {
    for (size_t i = offset + 1; i < len; ++i) {
      if (s[i] == '\\') {
        ++i;
        continue;
      }
      if (s[i] == '\n') break;
      if (s[i] == '\'') return {true, i + 1};
    }
    return {true, len};
  }
  if (c == '/' && offset + 1 < len && s[offset + 1] == '/') {
    size_t lf = s.substr(0, len).find('\n', offset);
    return {true, lf == std::string_view::npos ? len : lf};
  }
  if (c == '/' && offset + 1 < len && s[offset + 1] == '*') {
    auto close = find_block_comment_end(s, offset + 2, len);
    return {true, close ? *close + 2 : len};
  }
  if (c == '"' || c == '$' || c == '@') {
    CsString r = read_csharp_string(s, offset, len);
    if (r.kind != CsString::Kind::NotAString) return {true, r.end};
    if (c == '"') return {true, len};
  }
  return {false, offset};
}

// Requires the literal to be the whole value: `"a" }` is kept, while `"a" + b` is dropped because
// the literal is just a part of it.
std::optional<std::string> keep_if_followed_by_separator(const CsString& r, std::string_view s) {
  if (r.kind != CsString::Kind::Text) return std::nullopt;
  size_t i = r.end;
  while (i < s.size() && is_blank(s[i])) ++i;
  if (i < s.size() && (s[i] == ',' || s[i] == '}')) return r.text;
  return std::nullopt;
}

}  // namespace vesk::parsers::code::extractors::graphql
