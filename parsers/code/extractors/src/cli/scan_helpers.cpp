// Text helpers of the command-line declaration scans: whole words and brackets outside
// strings and comments, dotted names, literal and keyword arguments, handler references.
#include <algorithm>

#include "cli/cli_scan.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::cli {
namespace {

constexpr size_t kMaxProgramName = 64;
// With the opening quote at offset 0, this allows at most 4096 bytes of content.
constexpr size_t kQuotedLimit = 4098;  // the closing quote's offset stays below this

size_t skip_white(std::string_view t, size_t i, size_t end) {
  while (i < end && ascii_white(t[i])) ++i;
  return i;
}

// Returns 0 for a byte that opens nothing, so it also serves as the test for an opener.
constexpr char closer_of(char c) {
  return c == '(' ? ')' : c == '[' ? ']' : c == '{' ? '}' : 0;
}

// Calls `f` with each offset in [from, end) outside the spans until it returns false. Spans
// are sorted and disjoint, so their ends ascend: a cursor replaces a search per byte.
template <class F>
void for_each_code_byte(std::string_view text, const Spans& spans, size_t from, size_t end,
                        F&& f) {
  // Finds the first span that ends after `from`. If `from` lies inside it, the walk starts at the
  // span's end.
  auto span = std::upper_bound(spans.begin(), spans.end(), from,
                               [](size_t o, const NonCodeSpan& s) { return o < s.end; });
  for (size_t i = from; i < end && i < text.size();) {
    while (span != spans.end() && span->end <= i) ++span;
    if (span != spans.end() && span->start <= i) {
      i = span->end;
      continue;
    }
    if (!f(i)) return;
    ++i;
  }
}

}  // namespace

// Skips white space and both kinds of comment. An unclosed block comment runs to the end of the
// text.
size_t CLikeGap::skip(size_t i) {
  while (i < text.size()) {
    if (ascii_white(text[i])) {
      ++i;
    } else if (text.substr(i, 2) == "//") {
      size_t nl = text.find('\n', i);
      i = nl == std::string_view::npos ? text.size() : nl;
    } else if (text.substr(i, 2) == "/*") {
      if (i + 4 > text.size()) return text.size();
      size_t from = i + 2;
      if (searched_from == std::string_view::npos || from < searched_from ||
          (close != std::string_view::npos && from > close)) {
        searched_from = from;
        close = text.find("*/", from);
      }
      i = close == std::string_view::npos ? text.size() : close + 2;
    } else {
      break;
    }
  }
  return i;
}

// Gives the first `keyword = "literal"`. A match followed by `==` or by a value that is not in
// double quotes is passed over for the next one.
std::optional<std::string> annotation_value(std::string_view args, std::string_view keyword) {
  CLikeGap gap{args};
  for (size_t at : find_word_in_code(args, keyword)) {
    size_t i = gap.skip(at + keyword.size());
    if (i >= args.size() || args[i] != '=' || (i + 1 < args.size() && args[i + 1] == '=')) continue;
    i = gap.skip(i + 1);
    if (i >= args.size() || args[i] != '"') continue;
    if (auto value = leading_quoted(args.substr(i))) return value;
  }
  return std::nullopt;
}

// `skip` counts as a flag, but `skip = x` and `skip(x)` do not. One bare use is enough.
bool bare_flag_present(std::string_view args, std::string_view word) {
  CLikeGap gap{args};
  for (size_t at : find_word_in_code(args, word)) {
    size_t i = gap.skip(at + word.size());
    if (i >= args.size() || (args[i] != '=' && args[i] != '(')) return true;
  }
  return false;
}

// Visits the entries by position through an index array, so the text is read once and the list
// keeps its order. Lines count from 0: the number is that of line feeds before the position.
void number_lines(std::string_view text, std::vector<PendingDeclaration>& list) {
  std::vector<size_t> order(list.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    return list[x].position < list[y].position;
  });
  size_t at = 0;
  uint32_t line = 0;
  for (size_t i : order) {
    // A position past the end is counted as the end.
    size_t end = std::min<uint64_t>(list[i].position, text.size());
    if (end > at) {
      line += static_cast<uint32_t>(std::count(text.begin() + at, text.begin() + end, '\n'));
      at = end;
    }
    // Entries without a handler keep the line they had.
    if (list[i].declaration.handler) list[i].declaration.line = line;
  }
}

bool usable_program_name(std::string_view name) {
  return !name.empty() && name.size() <= kMaxProgramName && name[0] != '-' && name[0] != '.' &&
         std::all_of(name.begin(), name.end(), program_name_byte);
}

// `tool = pkg:main` gives `tool`. A requirement such as `pkg==1.0` is refused because its target
// part starts with `=`.
std::optional<std::string> script_entry_name(std::string_view line) {
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  auto name = vesk::text::trim(line.substr(0, eq));
  auto target = vesk::text::trim(line.substr(eq + 1));
  if (!usable_program_name(name) || target.empty() || target[0] == '=') return std::nullopt;
  return std::string(name);
}

// The content is returned as written, escapes included, so callers may add 2 to its size for the
// literal's length. An empty literal gives an empty view, an unclosed one gives none.
std::optional<std::string_view> bounded_quoted_literal(std::string_view text) {
  if (text.empty() || (text[0] != '\'' && text[0] != '"')) return std::nullopt;
  size_t limit = std::min(text.size(), kQuotedLimit);
  for (size_t i = 1; i < limit; ++i) {
    if (text[i] == '\\')
      ++i;
    else if (text[i] == text[0])
      return text.substr(1, i - 1);
  }
  return std::nullopt;
}

// Empty if no identifier starts at `i`. `i` may equal the text's size but not exceed it, as
// `substr` throws beyond that.
std::string_view identifier_at(std::string_view text, size_t i) {
  size_t j = i;
  if (j < text.size() && ident_start(text[j]))
    while (j < text.size() && ident_byte(text[j])) ++j;
  return text.substr(i, j - i);
}

// Finds the last span starting at or before `offset` and checks that it reaches past it; `end`
// itself is outside. The pointer refers into `spans`, so it holds while they are unchanged.
const NonCodeSpan* span_at(const Spans& spans, size_t offset) {
  auto it = std::upper_bound(spans.begin(), spans.end(), offset,
                             [](size_t o, const NonCodeSpan& s) { return o < s.start; });
  if (it == spans.begin()) return nullptr;
  --it;
  return offset < it->end ? &*it : nullptr;
}

// Gives whole-word hits in ascending order. A `$` in front also rules a hit out, so `$name` does
// not match `name`. A bad range or empty needle gives nothing.
std::vector<size_t> find_word_outside_spans(std::string_view text, const Spans& spans,
                                            size_t start, size_t end, std::string_view needle) {
  std::vector<size_t> out;
  if (start > end || end > text.size() || needle.empty()) return out;
  std::string_view range = text.substr(0, end);
  for (size_t q = find_text(range, needle, start); q != std::string_view::npos;
       q = find_text(range, needle, q + needle.size())) {
    if (span_at(spans, q)) continue;
    if (q > 0 && (ident_byte(text[q - 1]) || text[q - 1] == '$')) continue;
    size_t after = q + needle.size();
    // Looks at the full text, not the range, so a longer word cut off by `end` does not count.
    if (after < text.size() && ident_byte(text[after])) continue;
    out.push_back(q);
  }
  return out;
}

// Gives the range between the bracket at `pos` and its partner, both excluded. The partner must
// lie less than `limit` bytes from `pos`.
std::optional<ArgRange> matching_bracket(std::string_view text, const Spans& spans, size_t pos,
                                         size_t limit) {
  if (pos >= text.size() || !closer_of(text[pos]) || span_at(spans, pos)) return std::nullopt;
  // Avoids overflow when `pos + limit` exceeds the largest offset.
  size_t end = std::min(text.size(), pos > SIZE_MAX - limit ? SIZE_MAX : pos + limit);
  // Holds the closers still expected, innermost last.
  std::vector<char> stack{closer_of(text[pos])};
  std::optional<ArgRange> out;
  for_each_code_byte(text, spans, pos + 1, end, [&](size_t i) {
    char c = text[i];
    if (char want = closer_of(c)) {
      stack.push_back(want);
    } else if (c == ')' || c == ']' || c == '}') {
      // A wrong closer, as in `(a]`, ends the search without a result.
      if (c != stack.back()) return false;
      stack.pop_back();
      if (stack.empty()) {
        out = ArgRange{pos + 1, i};
        return false;
      }
    }
    return true;
  });
  return out;
}

// Pairs the brackets of the text in one pass, so that many lookups need no new scan. `text` and
// `spans` are not kept.
BracketIndex::BracketIndex(std::string_view text, const Spans& spans) {
  std::vector<std::pair<size_t, char>> stack;
  for_each_code_byte(text, spans, 0, text.size(), [&](size_t i) {
    char c = text[i];
    if (char want = closer_of(c)) {
      stack.emplace_back(i, want);
    } else if ((c == ')' || c == ']' || c == '}') && !stack.empty()) {
      // A closer that differs from the innermost opener ends every open search there.
      if (c != stack.back().second) {
        stack.clear();
      } else {
        closers_.emplace_back(stack.back().first, i);
        stack.pop_back();
      }
    }
    return true;
  });
  // Pairs are stored as they close: `(a[1])` gives {2, 4} before {0, 5}. `at` needs them in order
  // of their openers.
  std::sort(closers_.begin(), closers_.end());
}

std::optional<ArgRange> BracketIndex::at(size_t pos, size_t limit) const {
  // The 0 sorts before any real closer, so the search lands on the pair that opens at `pos`, if
  // there is one.
  auto it = std::lower_bound(closers_.begin(), closers_.end(), std::pair{pos, size_t{0}});
  if (it == closers_.end() || it->first != pos) return std::nullopt;
  // The same bound as in `matching_bracket`.
  if (it->second - pos >= limit) return std::nullopt;
  return ArgRange{pos + 1, it->second};
}

std::optional<ArgRange> call_parens_at(std::string_view text, const Spans& spans, size_t pos) {
  size_t i = skip_white(text, pos, text.size());
  if (i >= text.size() || text[i] != '(') return std::nullopt;
  return matching_bracket(text, spans, i, kBracketLimit);
}

// Gives the offset after the whole name and its last segment: `app.cli.run` at 0 gives 11 and
// `run`. A dot with no identifier after it is left out.
std::pair<size_t, std::string_view> dotted_name_at(std::string_view text, size_t pos) {
  if (pos >= text.size() || !ident_start(text[pos])) return {pos, {}};
  size_t i = pos, seg = pos;
  while (i < text.size() && ident_byte(text[i])) ++i;
  while (i + 1 < text.size() && text[i] == '.' && ident_start(text[i + 1])) {
    seg = i + 1;
    i = seg;
    while (i < text.size() && ident_byte(text[i])) ++i;
  }
  return {i, text.substr(seg, i - seg)};
}

// The limit of 64 counts bytes. White space, quotes, backslashes, `$` and braces are refused,
// which keeps out text with interpolation.
bool is_plain_command_name(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (size_t i = 0; i < text.size();) {
    // Moves `i` on by one character; the loop has no other step.
    int32_t cp = vesk::text::next_char(text, i);
    if (cp >= 0 && vesk::text::is_white_space(static_cast<uint32_t>(cp))) return false;
    if (cp == '"' || cp == '$' || cp == '\'' || cp == '\\' || cp == '{' || cp == '}') return false;
  }
  return true;
}

// The literal must be the whole argument: `"a" + x` gives none, since a comma or the end has to
// follow.
std::optional<std::string> first_literal_argument(std::string_view text, size_t start,
                                                  size_t end) {
  end = std::min(end, text.size());
  size_t i = skip_white(text, start, end);
  if (i >= end) return std::nullopt;
  auto lit = leading_quoted(text.substr(i, end - i));
  if (!lit) return std::nullopt;
  // Adds the two quotes to the content's size, so it relies on `leading_quoted` returning the
  // bytes as written.
  size_t after = skip_white(text, i + lit->size() + 2, end);
  if (after < end && text[after] != ',') return std::nullopt;
  return lit;
}

std::optional<std::string> keyword_literal_argument(std::string_view text, const Spans& spans,
                                                    size_t start, size_t end,
                                                    std::string_view keyword, char separator) {
  end = std::min(end, text.size());
  for (size_t at : find_word_outside_spans(text, spans, start, end, keyword)) {
    size_t i = skip_white(text, at + keyword.size(), end);
    if (i >= end || text[i] != separator) continue;
    // Rules out `::`, `==` and `:=`, where the separator is part of a longer operator.
    if (i + 1 < end && (text[i + 1] == ':' || text[i + 1] == '=')) continue;
    i = skip_white(text, i + 1, end);
    if (i >= end) continue;
    if (auto lit = leading_quoted(text.substr(i, end - i))) return lit;
  }
  return std::nullopt;
}

// A literal in first place wins over `name=`, and the result records which form it was.
std::optional<std::pair<std::string, NameSource>> name_argument(std::string_view text,
                                                                const Spans& spans,
                                                                size_t start, size_t end) {
  if (auto n = first_literal_argument(text, start, end))
    return std::pair{std::move(*n), NameSource::Positional};
  if (auto n = keyword_literal_argument(text, spans, start, end, "name", '='))
    return std::pair{std::move(*n), NameSource::Keyword};
  return std::nullopt;
}

// Keeps the last two segments: `a.b.run` becomes `b` and `run`, while a lone `run` stays bare.
std::optional<graph::CallQualifier> handler_from_segments(const std::vector<std::string_view>& segs) {
  if (segs.empty()) return std::nullopt;
  if (segs.size() == 1) return graph::QBare{std::string(segs[0])};
  return graph::QAttribute{std::string(segs[segs.size() - 2]), std::string(segs.back())};
}

std::optional<graph::CallQualifier> set_defaults_handler(std::string_view text, const Spans& spans,
                                                         size_t start, size_t end) {
  end = std::min(end, text.size());
  // All uses of `func` are tried before the first `handler`, wherever they stand.
  for (std::string_view keyword : {"func", "handler"}) {
    for (size_t at : find_word_outside_spans(text, spans, start, end, keyword)) {
      size_t i = skip_white(text, at + keyword.size(), end);
      if (i >= end || text[i] != '=' || (i + 1 < end && text[i + 1] == '=')) continue;
      i = skip_white(text, i + 1, end);
      std::vector<std::string_view> segs;
      bool ok = true;
      for (;;) {
        size_t j = i;
        if (j < end && ident_start(text[j]))
          while (j < end && ident_byte(text[j])) ++j;
        // A lambda or a value that is no identifier has no name to refer to, so the next match is
        // tried.
        if (j == i || text.substr(i, j - i) == "lambda") {
          ok = false;
          break;
        }
        segs.push_back(text.substr(i, j - i));
        i = j;
        if (i < end && text[i] == '.') {
          ++i;
          continue;
        }
        break;
      }
      if (!ok) continue;
      i = skip_white(text, i, end);
      // The reference must fill the whole argument; `func=make()` is a call result and is passed
      // over.
      if (i < end && text[i] != ',') continue;
      if (auto h = handler_from_segments(segs)) return h;
    }
  }
  return std::nullopt;
}

}  // namespace vesk::parsers::code::extractors::cli
