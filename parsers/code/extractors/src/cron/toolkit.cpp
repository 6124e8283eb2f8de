// The scheduled-job scanners' lexical toolkit: argument lists, literals, comment blanking and
// name paths. Single forward passes; argument lists are read within a 4096-byte window, so a
// stray opening bracket in a big file costs at most that.
#include <algorithm>

#include "cron/cron_text.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::parsers::code::extractors::cron {
namespace {

using text::trim;

constexpr bool is_opener(char c) { return c == '(' || c == '[' || c == '{'; }
constexpr bool is_closer(char c) { return c == ')' || c == ']' || c == '}'; }

// The offset just past the quoted run opening at `i`, or none when it does not close before
// `end` (a backslash skips the byte after it).
std::optional<size_t> skip_quoted(std::string_view s, size_t i, size_t end) {
  char q = s[i];
  for (size_t j = i + 1; j < end; ++j) {
    // Jumping over the escaped byte keeps an escaped quote from ending the run: `"a\"b"` opened at
    // 0 yields 6, not 4.
    if (s[j] == '\\') { ++j; continue; }
    if (s[j] == q) return j + 1;
  }
  return std::nullopt;
}

// Passes start 1, just past the opening bracket, to split_call_args, so literals and call
// arguments split alike and share its window. Anything but blanks after the closer gives none, so
// `[1] + x` is no literal, while `[]` gives an empty list.
std::optional<Slices> literal_items(std::string_view text, char open, char close) {
  std::string_view t = trim(text);
  if (t.empty() || t[0] != open) return std::nullopt;
  auto args = split_call_args(t, t.size(), 1, close);
  if (!args || !trim(t.substr(args->end)).empty()) return std::nullopt;
  return std::move(args->args);
}

// An empty segment fails, which is how `a..b` and a trailing separator are refused after split_on
// has kept the empty pieces. An empty list fails too.
bool all_ident_segments(const Slices& segs, bool upper_first) {
  for (auto s : segs) {
    if (s.empty() || is_digit(s[0]) || !std::all_of(s.begin(), s.end(), is_ident_byte))
      return false;
    if (upper_first && !(s[0] >= 'A' && s[0] <= 'Z')) return false;
  }
  return !segs.empty();
}

// Keeps empty pieces: `a..b` split on `.` gives `a`, an empty piece and `b`. The separator must
// not be empty, or `at` would never advance.
Slices split_on(std::string_view s, std::string_view sep) {
  Slices out;
  for (size_t at = 0;;) {
    size_t n = s.find(sep, at);
    out.push_back(s.substr(at, n == std::string_view::npos ? std::string_view::npos : n - at));
    if (n == std::string_view::npos) return out;
    at = n + sep.size();
  }
}

}  // namespace

// Counts on from the last offset asked for, so rising offsets cost one pass over the text in
// total. Rows start at zero, and a line feed belongs to the row it ends: in `a\nb`, offset 1 is
// row 0 and offset 2 is row 1.
uint32_t RowCounter::at(size_t offset) {
  offset = std::min(offset, text.size());
  // Going backwards restarts the count from the top of the text; correct, but slow when offsets
  // come unsorted.
  if (offset < pos) pos = 0, row = 0, start = 0;
  for (size_t i = pos; i < offset; ++i)
    if (text[i] == '\n') ++row, start = i + 1;
  pos = offset;
  return row;
}

std::optional<std::string> LiteralCursor::first_after(size_t offset) {
  // The cached literal still answers while `offset` lies between `from` and its opening quote.
  // When no quote was found, each later offset has the same answer, so nothing is searched again.
  if (!known || offset < from || (quote != std::string_view::npos && quote < offset)) {
    from = offset, known = true;
    quote = text.find_first_of("\"'`", offset);
    auto end = quote == std::string_view::npos ? std::nullopt
                                               : skip_quoted(text, quote, text.size());
    // Zero marks a quote that never closes. A real value is at least 2, since it lies past both
    // quotes, so the two cannot be confused.
    close = end.value_or(0);
  }
  if (quote == std::string_view::npos || close == 0) return std::nullopt;
  return std::string(text.substr(quote + 1, close - quote - 2));
}

// `start` is the offset just past the opening bracket, and the arguments are views into `text`,
// which must outlive them. For `f(a, [1, 2], b)` with start 2 the result is `a`, `[1, 2]` and `b`,
// with end 15.
std::optional<CallArgs> split_call_args(std::string_view text, size_t end_limit, size_t start,
                                        char close) {
  size_t end = std::min({end_limit, text.size(), start + kArgWindow});
  CallArgs out;
  size_t depth = 0, arg = start;
  for (size_t i = start; i < end;) {
    char c = text[i];
    if (is_quote_char(c)) {
      auto next = skip_quoted(text, i, end);
      if (!next) return std::nullopt;
      i = *next;
      continue;
    }
    if (depth > 0) {
      // Nested brackets are only counted, not matched by kind. Depth is above zero here, so the
      // unsigned subtraction cannot wrap.
      depth += is_opener(c);
      depth -= is_closer(c);
    } else if (c == close) {
      auto last = trim(text.substr(arg, i - arg));
      // Only the last argument is dropped when empty: `()` gives none and `(a,)` gives one, but
      // `(a,,b)` keeps its empty middle and gives three.
      if (!last.empty()) out.args.push_back(last);
      out.end = i + 1;
      return out;
    } else if (c == ',') {
      out.args.push_back(trim(text.substr(arg, i - arg)));
      arg = i + 1;
    } else if (is_opener(c)) {
      ++depth;
    } else if (is_closer(c)) {
      return std::nullopt;
    }
    ++i;
  }
  return std::nullopt;
}

// Unlike split_call_args this reads the whole text, with no window and no closing bracket to stop
// at. Unbalanced brackets or an open quote give none; empty text gives an empty list.
std::optional<Slices> split_top_level(std::string_view text) {
  Slices out;
  size_t depth = 0, item = 0;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (is_quote_char(c)) {
      auto next = skip_quoted(text, i, text.size());
      if (!next) return std::nullopt;
      i = *next;
      continue;
    }
    if (is_opener(c)) {
      ++depth;
    } else if (is_closer(c)) {
      if (depth == 0) return std::nullopt;
      --depth;
    } else if (c == ',' && depth == 0) {
      out.push_back(trim(text.substr(item, i - item)));
      item = i + 1;
    }
    ++i;
  }
  if (depth != 0) return std::nullopt;
  auto last = trim(text.substr(item));
  if (!last.empty()) out.push_back(last);
  return out;
}

std::optional<Slices> parse_hash_literal(std::string_view text) {
  return literal_items(text, '{', '}');
}
std::optional<Slices> parse_array_literal(std::string_view text) {
  return literal_items(text, '[', ']');
}

KeywordArgs split_kwargs(const Slices& args) {
  KeywordArgs out;
  for (auto a : args) {
    size_t eq = a.find('=');
    // Only the first `=` is tried. `a == b` stays positional because a second `=` follows, and
    // `f(x=1)` because `f(x` is no identifier.
    if (eq != std::string_view::npos && is_identifier(trim(a.substr(0, eq))) &&
        (eq + 1 == a.size() || a[eq + 1] != '=')) {
      out.keywords.emplace_back(trim(a.substr(0, eq)), trim(a.substr(eq + 1)));
    } else {
      out.positional.push_back(a);
    }
  }
  return out;
}

std::optional<std::string> first_string_literal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && !is_quote_char(text[i])) ++i;
  if (i == text.size()) return std::nullopt;
  auto end = skip_quoted(text, i, text.size());
  if (!end) return std::nullopt;
  return std::string(text.substr(i + 1, *end - i - 2));
}

// The literal must fill the text exactly: `"a" + "b"` closes at 3 of 9 bytes and gives none.
// Escapes stay as written, and blanks around the quotes are not trimmed.
std::optional<std::string_view> unquote_literal(std::string_view text) {
  if (text.size() < 2 || !is_quote_char(text[0])) return std::nullopt;
  auto end = skip_quoted(text, 0, text.size());
  if (!end || *end != text.size()) return std::nullopt;
  return text.substr(1, text.size() - 2);
}

// A quoted value ends at the next equal quote, with no escapes read; a plain one ends at `#` or
// the line feed. `''` gives an empty string, but an empty plain value gives none.
std::optional<std::string> yaml_scalar(std::string_view value) {
  std::string_view v = text::trim_start(value);
  if (v.empty()) return std::nullopt;
  if (v[0] == '"' || v[0] == '\'') {
    size_t close = v.find(v[0], 1);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(v.substr(1, close - 1));
  }
  v = trim(v.substr(0, v.find_first_of("#\n")));
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

std::string blank_comments(std::string_view text, BlankMode mode) {
  std::string out(text);
  // Comments are overwritten, not cut, and line feeds stay, so offsets and rows in the result
  // still fit the source text.
  auto blank = [&](size_t from, size_t to) {
    for (size_t k = from; k < to; ++k)
      if (out[k] != '\n') out[k] = ' ';
  };
  bool c_like = mode == BlankMode::CLike;
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    char c = text[i];
    if (c == '"' || c == '\'') {
      if (i + 2 < n && text[i + 1] == c && text[i + 2] == c) {
        // A block string: at least three bytes must follow the opening triple.
        std::string_view triple = text.substr(i, 3);
        size_t close = i + 3 + 3 <= n ? text.find(triple, i + 3) : std::string_view::npos;
        // With no closing triple the scan stops, leaving the rest of the text as it was, comments
        // included. An unclosed plain quote below does the same.
        if (close == std::string_view::npos) break;
        i = close + 3;
        continue;
      }
      auto next = skip_quoted(text, i, n);
      if (!next) break;
      i = *next;
      continue;
    }
    // In C-like mode `#[` opens an attribute, as in Rust and PHP, and must survive the blanking;
    // any other `#` starts a comment in both modes.
    bool hash = c == '#' && !(c_like && i + 1 < n && text[i + 1] == '[');
    bool line = c_like && c == '/' && i + 1 < n && text[i + 1] == '/';
    if (hash || line) {
      size_t end = text.find('\n', i);
      if (end == std::string_view::npos) end = n;
      blank(i, end);
      i = end;
      continue;
    }
    if (c_like && c == '/' && i + 1 < n && text[i + 1] == '*') {
      size_t close = find_text(text, "*/", i + 2);
      size_t end = close == std::string_view::npos ? n : close + 2;
      blank(i, end);
      i = end;
      continue;
    }
    ++i;
  }
  // When the result is not valid UTF-8 the input comes back with its comments still in place, so
  // callers cannot count on them being gone.
  if (!text::valid_utf8(out)) return std::string(text);
  return out;
}

std::optional<Slices> dotted_path(std::string_view text) {
  auto t = trim(text);
  if (t.empty()) return std::nullopt;
  auto segs = split_on(t, ".");
  if (!all_ident_segments(segs, false)) return std::nullopt;
  return segs;
}

// `::Foo::Bar` gives `Foo` and `Bar`, while `Foo::bar` gives none because each segment must start
// with a capital A to Z.
std::optional<Slices> constant_path(std::string_view text) {
  auto t = trim(text);
  while (t.starts_with("::")) t.remove_prefix(2);
  if (t.empty()) return std::nullopt;
  auto segs = split_on(t, "::");
  if (!all_ident_segments(segs, true)) return std::nullopt;
  return segs;
}

std::optional<std::string_view> is_identifier(std::string_view text) {
  if (text.empty() || is_digit(text[0]) ||
      !std::all_of(text.begin(), text.end(), is_ident_byte))
    return std::nullopt;
  return text;
}

std::optional<std::string> php_class_name(std::string_view text) {
  auto t = trim(text);
  if (t.size() < 4) return std::nullopt;
  std::string_view name;
  if (t.starts_with("new ")) {
    // Without a parenthesis the name runs to the end. `new \App\Jobs\Clean($x)` is cut to
    // `\App\Jobs\Clean`, loses its leading backslash and ends up as `Clean`.
    name = t.substr(4, t.find('(') == std::string_view::npos ? std::string_view::npos
                                                              : t.find('(') - 4);
  } else if (t.ends_with("::class")) {
    name = t.substr(0, t.size() - 7);
  } else {
    return std::nullopt;
  }
  name = trim(name);
  while (name.starts_with('\\')) name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  auto segs = split_on(name, "\\");
  if (!all_ident_segments(segs, false)) return std::nullopt;
  return std::string(segs.back());
}

std::string_view ident_prefix(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && is_ident_byte(s[i])) ++i;
  return s.substr(0, i);
}

graph::CallQualifier attribute_qualifier(std::string_view method, std::string_view cls) {
  return graph::QAttribute{std::string(cls), std::string(method)};
}

// Text that is no dotted path, such as a lambda, becomes the target `anon` with no handler.
// `jobs.mail.send` gives the target `send` and an attribute handler built from `mail` and `send`;
// segments further left are dropped.
FuncTarget apscheduler_func_target(std::string_view text) {
  auto segs = dotted_path(text);
  if (!segs) return {"anon", std::nullopt};
  FuncTarget out{std::string(segs->back()), std::nullopt};
  if (segs->size() == 1)
    out.handler = graph::QBare{out.target};
  else
    out.handler = attribute_qualifier(segs->back(), (*segs)[segs->size() - 2]);
  return out;
}

}  // namespace vesk::parsers::code::extractors::cron
