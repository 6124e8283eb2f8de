// String-literal gathering for every language at once, and how successive literals join into
// one SQL or Cypher text. One forward pass; the look-backs are a few bytes, the join test a
// 160-byte gap and the heredoc terminator search 4000 lines answered from a per-file index.
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <unordered_map>

#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/data_entities.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::data_entities {
namespace {

// One cursor passes over the text, jumping past comments and regular expressions so that quotes
// inside them open nothing, and records each literal it can close as a span of offsets.
// Neighbouring spans are then classed by the text between them: 0 starts a new run, 1 continues
// directly, 2 continues after a line feed. Callers gather first, draw runs through one RunState,
// join a run into a string with its PieceMap, and use that map to turn positions in the string
// back into source offsets.
constexpr size_t kHeredocLines = 4000;
constexpr size_t kJoinGap = 160;

constexpr bool is_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

std::string_view trim_ws(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// The lines of the file by trimmed text and by leading word, built on the first heredoc so
// that many unterminated openers cost one lookup each instead of 4000 line tests.
struct HeredocIndex {
  bool built = false;
  std::vector<size_t> starts;  // offset of each line
  // Keys are views into the text given to build(), which must outlive the index. Line numbers are
  // appended in file order, so each vector is sorted, as the binary search in find() needs.
  std::unordered_map<std::string_view, std::vector<uint32_t>> exact, lead;

  void build(std::string_view text) {
    built = true;
    for (size_t p = 0;;) {
      starts.push_back(p);
      size_t lf = text.find('\n', p);
      std::string_view line = text.substr(p, lf == std::string_view::npos ? text.size() - p : lf - p);
      std::string_view t = trim_ws(line);
      uint32_t k = uint32_t(starts.size() - 1);
      if (!t.empty()) {
        exact[t].push_back(k);
        size_t w = 0;
        while (w < t.size() && is_word(t[w])) ++w;
        // A line `EOT;` is filed under `EOT` here but under `EOT;` in `exact`.
        if (w > 0) lead[t.substr(0, w)].push_back(k);
      }
      // Text that ends in a line feed still gets a last, empty line starting at text.size(), so a
      // heredoc body offset there is found in `starts`.
      if (lf == std::string_view::npos) break;
      p = lf + 1;
    }
  }
  // First line at or after `first` and within the cap that matches.
  std::optional<uint32_t> find(std::string_view name, bool prefix, size_t first) const {
    const auto& map = prefix ? lead : exact;
    auto it = map.find(name);
    if (it == map.end()) return std::nullopt;
    auto at = std::lower_bound(it->second.begin(), it->second.end(), uint32_t(first));
    if (at == it->second.end() || *at >= first + kHeredocLines) return std::nullopt;
    return *at;
  }
};

// The bytes run() dispatches on; every other byte only moves it on by one.
constexpr auto kOpens = [] {
  std::array<bool, 256> a{};
  // The cast keeps bytes above 127 from becoming negative indexes where char is signed. A new case
  // in run() is reached only if its byte is also in this list.
  for (char c : std::string_view("\"'`#$@/<r")) a[static_cast<unsigned char>(c)] = true;
  return a;
}();

// The opener methods share one contract: record a span and return its end, or record nothing and
// return p + 1, so that the bytes after a failed opener are scanned as ordinary code. Because the
// cursor jumps to each span's end, spans come out in ascending order without overlap.
struct Gatherer {
  std::string_view t;
  LiteralScan out;
  // Each flag is set once a search for that closer has read to the end of the text in vain; later
  // openers of the same kind then give up at once, which keeps the pass from turning quadratic.
  bool open_double = false, open_back = false, open_triple_double = false,
       open_triple_single = false;
  HeredocIndex heredocs;
  // Closers known absent from an offset on: a raw string with n hashes (index n) or a
  // verbatim string opened there or later cannot close, so later openers fail at once
  // instead of each searching to the end of the text.
  size_t raw_open_from[17];
  size_t verbatim_open_from = SIZE_MAX;
  std::vector<bool> doomed[2];  // by class state; sized on the first abandoned regex
  // (offset, in class) states of the regex scan under way; a member so that its storage is reused
  // between scans.
  std::vector<std::pair<size_t, bool>> visited;

  Gatherer() { std::fill(std::begin(raw_open_from), std::end(raw_open_from), SIZE_MAX); }

  size_t record(size_t start, size_t end, size_t body_start, size_t body_end) {
    out.spans.push_back({start, end, body_start, body_end});
    return end;
  }

  // Returns the next cursor.
  size_t quote(size_t p) {
    char q = t[p];
    size_t n = t.size();
    if (q == '\'') {
      // An apostrophe directly after a word is not an opener unless that word is a string prefix
      // of at most two letters. `rb'x'` opens a literal, while `don't` and `it's` do not. The span
      // still starts at the quote, not at the prefix.
      size_t k = p;
      while (k > 0 && is_word(t[k - 1])) --k;
      size_t count = p - k;
      if (count > 2) return p + 1;
      for (size_t i = k; i < p; ++i)
        if (std::string_view("BFRUbfru").find(t[i]) == std::string_view::npos) return p + 1;
    }
    if (p + 1 < n && t[p + 1] == q) {
      // Two quotes without a third are an empty literal, recorded with an empty body. Backticks
      // have no triple form, so a pair of them always ends here.
      if (p + 2 >= n || t[p + 2] != q || q == '`')
        return record(p, p + 2, p + 1, p + 1);
      bool& flag = q == '"' ? open_triple_double : open_triple_single;
      if (flag) return p + 1;
      for (size_t i = p + 3; i < n; ++i) {
        if (t[i] == '\\') { ++i; continue; }
        if (t[i] == q && i + 2 < n && t[i + 1] == q && t[i + 2] == q)
          return record(p, i + 3, p + 3, i);
      }
      flag = true;
      return p + 1;
    }
    if ((q == '"' && open_double) || (q == '`' && open_back)) return p + 1;
    for (size_t i = p + 1; i < n; ++i) {
      char c = t[i];
      // Skipping the escaped byte keeps `\"` from closing the literal, and lets a single-quoted
      // one run past a backslash at the line end.
      if (c == '\\') { ++i; continue; }
      if (c == q) return record(p, i + 1, p + 1, i);
      // Single quotes must close on their own line; double quotes and backticks may span lines.
      // This bounds the search, so single quotes need no flag.
      if (q == '\'' && c == '\n') return p + 1;
    }
    if (q == '"') open_double = true;
    if (q == '`') open_back = true;
    return p + 1;
  }

  size_t verbatim(size_t p, size_t quote_at) {
    if (quote_at + 1 >= verbatim_open_from) return p + 1;
    for (size_t i = quote_at + 1; i < t.size(); ++i) {
      if (t[i] != '"') continue;
      // A doubled quote stands for one quote and does not close: `@"a""b"` has the body `a""b`,
      // both quotes kept. Backslashes have no special meaning here.
      if (i + 1 < t.size() && t[i + 1] == '"') { ++i; continue; }
      return record(p, i + 1, quote_at + 1, i);
    }
    verbatim_open_from = quote_at + 1;
    return p + 1;
  }

  // Tells a regular expression from a division by the last byte before the slash, spaces and tabs
  // aside: `x = /a/` qualifies, `a / b` does not.
  bool regex_may_start(size_t p) const {
    size_t k = p;
    while (k > 0 && (t[k - 1] == ' ' || t[k - 1] == '\t')) --k;
    if (k == 0) return true;
    return std::string_view("\n\r!&(,:;=?[{|").find(t[k - 1]) != std::string_view::npos;
  }

  // Cursor after the regular expression, t.size() to end the scan, or p + 1 when abandoned.
  // A scan's course from a byte depends only on that byte and whether it stands in a class,
  // so the (offset, class) states an abandoned scan passed through are remembered: a later
  // opener on the same long line stops where it meets one instead of reading to the line end
  // again.
  size_t regex(size_t p) {
    bool in_class = false;
    visited.clear();
    auto abandon = [&] {
      if (doomed[0].empty()) doomed[0].assign(t.size() + 1, false), doomed[1].assign(t.size() + 1, false);
      for (auto [at, cls] : visited) doomed[cls][at] = true;
      return p + 1;
    };
    for (size_t i = p + 1; i < t.size(); ++i) {
      if (!doomed[0].empty() && doomed[in_class][i]) return abandon();
      visited.emplace_back(i, in_class);
      char c = t[i];
      if (c == '\n') return abandon();
      if (c == '\\') { ++i; continue; }
      // A slash inside a class is literal, so `/[/"]/` ends at its last slash and its quote opens
      // nothing.
      if (c == '[') in_class = true;
      else if (c == ']') in_class = false;
      else if (c == '/' && !in_class) {
        // Trailing letters are the flags, as in `/x/gi`.
        size_t j = i + 1;
        while (j < t.size() && ((t[j] >= 'a' && t[j] <= 'z') || (t[j] >= 'A' && t[j] <= 'Z'))) ++j;
        return j;
      }
    }
    return abandon();
  }

  // Accepts `<<NAME`, `<<-NAME`, `<<~NAME` and `<<<NAME`, with the name optionally quoted. Except
  // for `<<<`, the terminator must be the whole line once trimmed; after `<<<` the name need only
  // be its leading word, so `EOT;` closes too.
  size_t heredoc(size_t p) {
    size_t n = t.size();
    size_t i = p + 2;
    bool prefix = false, plain = false;
    if (i < n && (t[i] == '-' || t[i] == '~')) {
      ++i;
    } else if (i < n && t[i] == '<') {
      ++i;
      while (i < n && (t[i] == ' ' || t[i] == '\t')) ++i;
      if (i >= n) return p + 1;
      prefix = true;
    } else {
      plain = true;
    }
    char quote = 0;
    if (i < n && (t[i] == '\'' || t[i] == '"')) quote = t[i++];
    if (i >= n || !is_ident_start(t[i])) return p + 1;
    size_t name_start = i;
    while (i < n && is_word(t[i])) ++i;
    std::string_view name = t.substr(name_start, i - name_start);
    if (quote) {
      if (i >= n || t[i] != quote) return p + 1;
      ++i;
    } else if (plain) {
      // A bare `<<` may be a shift, so an unquoted name needs two or more bytes, all capitals,
      // digits or underscores: `<<EOF` passes, `1<<n` and `1<<N` do not.
      if (name.size() < 2) return p + 1;
      for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return p + 1;
    }
    size_t lf = t.find('\n', i);
    if (lf == std::string_view::npos) return p + 1;
    size_t body = lf + 1;
    if (!heredocs.built) heredocs.build(t);
    auto first = std::lower_bound(heredocs.starts.begin(), heredocs.starts.end(), body);
    if (first == heredocs.starts.end() || *first != body) return p + 1;
    auto line = heredocs.find(name, prefix, size_t(first - heredocs.starts.begin()));
    if (!line) return p + 1;
    size_t term = heredocs.starts[*line];
    size_t term_lf = t.find('\n', term);
    size_t end = term_lf == std::string_view::npos ? n : term_lf + 1;
    // The body stops where the terminator line starts and so keeps its last line feed. The span
    // also covers the rest of the opener's line and the whole terminator line, so quotes there are
    // not scanned.
    return record(p, end, body, term);
  }

  size_t raw_string(size_t p) {
    // The `r` must begin a word or follow a lone `b`, as in `br"x"`; the last letter of `var`
    // opens nothing.
    if (p > 0 && is_word(t[p - 1])) {
      if (t[p - 1] != 'b' || (p > 1 && is_word(t[p - 2]))) return p + 1;
    }
    size_t i = p + 1, hashes = 0;
    while (i < t.size() && t[i] == '#' && hashes < 17) ++i, ++hashes;
    // At most 16 hashes, since the count indexes the 17 entries of raw_open_from.
    if (hashes > 16 || i >= t.size() || t[i] != '"' || i + 1 >= t.size()) return p + 1;
    size_t body = i + 1;
    if (body >= raw_open_from[hashes]) return p + 1;
    for (size_t j = body; j < t.size(); ++j) {
      if (t[j] != '"') continue;
      bool closed = true;
      // The quote closes only with as many hashes after it as the opener had: in `r##"a"#b"##` the
      // quote after `a` has one, so the body is `a"#b`.
      for (size_t h = 1; h <= hashes && closed; ++h) closed = j + h < t.size() && t[j + h] == '#';
      if (closed) return record(p, j + 1 + hashes, body, j);
    }
    raw_open_from[hashes] = body;
    return p + 1;
  }

  void run() {
    size_t n = t.size();
    for (size_t p = 0; p < n;) {
      // Most bytes open nothing: pass over them before the dispatch below.
      while (p < n && !kOpens[static_cast<unsigned char>(t[p])]) ++p;
      if (p >= n) break;
      char c = t[p];
      switch (c) {
        case '"': case '\'': case '`':
          p = std::max(p + 1, quote(p));
          break;
        case '#':
          // Requiring a blank or the text start before the hash and a space or tab after it leaves
          // `#include` and `#fff` to be scanned as code.
          if ((p == 0 || is_blank(t[p - 1])) && p + 1 < n && (t[p + 1] == ' ' || t[p + 1] == '\t')) {
            size_t lf = t.find('\n', p);
            p = lf == std::string_view::npos ? n : lf;
          } else {
            ++p;
          }
          break;
        case '$': case '@':
          if (c == '@' && p + 1 < n && t[p + 1] == '"') p = std::max(p + 1, verbatim(p, p + 1));
          else if (p + 2 < n && t[p + 1] == (c == '$' ? '@' : '$') && t[p + 2] == '"')
            p = std::max(p + 1, verbatim(p, p + 2));
          else ++p;
          break;
        case '/':
          if (p + 1 < n && t[p + 1] == '*') {
            size_t close = p + 2 <= n ? t.find("*/", p + 2) : std::string_view::npos;
            // An unclosed block comment ends the scan.
            p = close == std::string_view::npos ? n : close + 2;
          } else if (p + 1 < n && t[p + 1] == '/') {
            size_t lf = t.find('\n', p);
            p = lf == std::string_view::npos ? n : lf;
          } else if (regex_may_start(p)) {
            p = regex(p);
          } else {
            ++p;
          }
          break;
        case '<':
          p = p + 1 < n && t[p + 1] == '<' ? std::max(p + 1, heredoc(p)) : p + 1;
          break;
        case 'r':
          p = std::max(p + 1, raw_string(p));
          break;
        default:
          ++p;
      }
    }
  }
};

// `-` and `>` are admitted so that a target such as `$this->sql` counts as one variable.
constexpr bool is_var_byte(char c) {
  return is_word(c) || c == '$' || c == '-' || c == '.' || c == '>';
}

bool is_variable(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_var_byte);
}

constexpr std::string_view kBuilderMethods[] = {"WriteString", "AppendLine", "Append", "append",
                                                "concat",      "write",      "push"};

}  // namespace

std::string squeeze_white_space(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (!is_blank(c)) out.push_back(c);
  return out;
}

// Returns 0 for no join, 1 when at most one `+`, `.` or backslash stands between the literals, and
// 2 when the gap appends to a variable or calls a builder method. `"a" + "b"` gives 1; `"a"; sql
// += "b"` gives 2.
uint8_t literal_join_kind(std::string_view text, const LiteralSpan& earlier, const LiteralSpan& later) {
  // Without this test the unsigned subtraction below would wrap for overlapping or reversed spans.
  if (later.start < earlier.end) return 0;
  std::string_view gap = text.substr(earlier.end, later.start - earlier.end);
  if (gap.size() > kJoinGap) return 0;
  size_t ops = 0;
  bool only_ws = true;
  for (char c : gap) {
    if (is_blank(c)) continue;
    if (c == '+' || c == '.' || c == '\\') { ++ops; continue; }
    only_ws = false;
    break;
  }
  if (only_ws && ops <= 1) return 1;
  std::string_view trimmed = trim_ws(gap);
  if (trimmed.empty()) return 0;
  char a = trimmed.front(), z = trimmed.back();
  // A cheap test that turns most other gaps away before a squeezed copy is allocated.
  if (!(a == ')' || a == ';' || z == '=')) return 0;
  std::string sq = squeeze_white_space(gap);
  std::string_view g = sq;
  std::string_view after_semi = g.starts_with(';') ? g.substr(1) : g;
  // For `; sql += ` the squeezed gap is `;sql+=`, leaving `sql` to be checked as the target. A
  // bare `+=` leaves an empty name and is refused.
  if (after_semi.size() >= 2 && (after_semi.ends_with("+=") || after_semi.ends_with(".=")))
    return is_variable(after_semi.substr(0, after_semi.size() - 2)) ? 2 : 0;
  if (!g.starts_with(')')) return 0;
  g.remove_prefix(1);
  if (g.starts_with(';')) g.remove_prefix(1);
  if (g.empty() || g.back() != '(') return 0;
  g.remove_suffix(1);
  // `); sb.Append(` has been cut down to `sb.Append`, which splits into receiver `sb` and method
  // `Append`. A call without a receiver, such as `write(`, does not join.
  size_t sep = g.find_last_of(".>");
  if (sep == std::string_view::npos) return 0;
  std::string_view method = g.substr(sep + 1), receiver = g.substr(0, sep);
  // An empty receiver passes, which is what lets the chained `.append("a").append("b")` join.
  if (!std::all_of(receiver.begin(), receiver.end(), is_var_byte)) return 0;
  for (auto m : kBuilderMethods)
    if (method == m) return 2;
  return 0;
}

// Yields one entry per span, the first always 0; next_literal_run and join_run index both vectors
// with the same number.
std::vector<uint8_t> literal_join_kinds(std::string_view text, const std::vector<LiteralSpan>& spans) {
  std::vector<uint8_t> out;
  out.reserve(spans.size());
  for (size_t i = 0; i < spans.size(); ++i)
    out.push_back(i == 0 ? 0 : literal_join_kind(text, spans[i - 1], spans[i]));
  return out;
}

LiteralScan gather_string_literals(std::string_view text) {
  Gatherer g;
  g.t = text;
  g.run();
  g.out.joins = literal_join_kinds(text, g.out.spans);
  // A member of a local object is not moved implicitly on return, so the move is spelled out to
  // avoid copying the vectors.
  return std::move(g.out);
}

// Runs are half-open and each span falls in exactly one when the state starts at zero: joins 0, 1,
// 2, 0 give [0, 3) and then [3, 4).
std::optional<LiteralRun> next_literal_run(RunState& state, const LiteralScan& scan) {
  size_t start = state.next;
  if (start >= scan.spans.size()) return std::nullopt;
  size_t i = start + 1;
  while (i < scan.spans.size() && scan.joins[i] != 0) ++i;
  state.next = i;
  return LiteralRun{start, i};
}

std::pair<std::string, PieceMap> join_run(std::string_view text, const LiteralScan& scan,
                                          const LiteralRun& run) {
  std::string joined;
  PieceMap map;
  for (size_t i = run.begin; i < run.end; ++i) {
    const LiteralSpan& s = scan.spans[i];
    // The line feed keeps words of separate statements apart: `SELECT` and `FROM t` become two
    // lines, not `SELECTFROM t`. It belongs to no piece, so the piece after it starts one byte
    // later.
    if (i > run.begin && scan.joins[i] == 2) joined.push_back('\n');
    map.push_back({s.body_start, joined.size(), s.body_end - s.body_start});
    joined.append(text.substr(s.body_start, s.body_end - s.body_start));
  }
  return {std::move(joined), std::move(map)};
}

// Replaces the two bytes of `\n`, `\r` and `\t` escapes with two spaces, so the length stays the
// same and positions still fit the PieceMap of the joined text.
std::string blank_escapes(std::string_view joined) {
  std::string out(joined);
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '\\') continue;
    if (i + 1 < out.size() && (out[i + 1] == 'n' || out[i + 1] == 'r' || out[i + 1] == 't'))
      out[i] = out[i + 1] = ' ';
    // Skips the escaped byte too, so in `\\n` the second backslash is not taken as the start of a
    // line-feed escape.
    ++i;
  }
  // If the result is not valid UTF-8, the input is returned with its escapes intact.
  if (!vesk::text::valid_utf8(out)) return std::string(joined);
  return out;
}

uint64_t source_offset(const PieceMap& map, size_t position) {
  // Text offsets only grow along the map: the last piece starting at or before the position.
  auto after = std::upper_bound(map.begin(), map.end(), position,
                                [](size_t p, const Piece& piece) { return p < piece.text; });
  if (after != map.begin()) {
    // With bodies `SELECT` at source 10 and `FROM t` at 30 joined by a line feed, the pieces start
    // at text 0 and 7. Position 9 gives 30 + 2 = 32; position 6, the line feed, gives 16, just
    // past the first body.
    const Piece& k = *(after - 1);
    return k.source + (position - k.text);
  }
  // A map from join_run starts at text offset 0, so the branch above answers for it whenever it
  // has a piece. With an empty map the position comes back unchanged.
  if (!map.empty()) return map[0].source;
  return position;
}

}  // namespace vesk::parsers::code::extractors::data_entities
