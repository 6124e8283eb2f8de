// Declaration lists the grammar could not read whole. A syntax error in one declaration (a
// preprocessor line inside an initialiser list, a macro the grammar misreads, an unbalanced
// macro call) can make that declaration swallow everything after it: later classes become
// its members, later functions lie inside its body. Each such run of a list is parsed again
// in segments cut at the lines that open a declaration outside any body the text's braces
// leave open, indented in a namespace or not (never by column alone: a generated parser
// writes its function bodies at column 0 too, and a cut there would end the function), and
// the segments' children take its place; what a segment still cannot read is named by its
// lines.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>

#include "c_cpp.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/one_branch.hpp"

namespace vesk::parsers::code::c_cpp {
namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Words that open a statement, never a declaration, at the start of a line.
constexpr std::array<std::string_view, 12> kStatementWords = {
    "return", "if", "else", "for", "while", "do", "switch", "case", "default", "goto", "break",
    "continue"};

std::string_view trim_right(std::string_view t) {
  while (!t.empty() && (space(t.back()) || t.back() == '\n')) t.remove_suffix(1);
  return t;
}

// The identifier at `at`, or empty.
std::string_view word_at(std::string_view s, size_t at) {
  size_t e = at;
  while (e < s.size() && ident_char(s[e])) ++e;
  return at < s.size() && ident_start(s[at]) ? s.substr(at, e - at) : std::string_view();
}

// From `at`, past blanks, line ends and whole preprocessor lines.
size_t skip_forward(std::string_view s, size_t at) {
  for (;;) {
    while (at < s.size() && (space(s[at]) || s[at] == '\n')) ++at;
    if (at >= s.size() || s[at] != '#') return at;
    const size_t nl = s.find('\n', at);
    if (nl == std::string_view::npos) return s.size();
    at = nl;
  }
}

// The name a namespace keyword at `kw` gives, as the first branch writes it: its `::` parts
// joined ("a::b"), empty for an anonymous namespace.
std::string namespace_name(std::string_view s, size_t kw) {
  std::string name;
  size_t at = skip_forward(s, kw + 9);
  for (;;) {
    std::string_view w = word_at(s, at);
    if (w.empty()) break;
    at = skip_forward(s, at + w.size());
    if (w == "inline") continue;  // namespace a::inline b
    name.append(w);
    if (at + 1 < s.size() && s[at] == ':' && s[at + 1] == ':') {
      name.append("::");
      at = skip_forward(s, at + 2);
      continue;
    }
    break;
  }
  while (name.ends_with("::")) name.resize(name.size() - 2);
  return name;
}

// What the `{` at `at` opens when it opens a namespace or linkage body (`namespace a::b {`,
// `namespace {`, `extern "C" {`), whose declarations stand at namespace level, rather than
// the body of a type, function or initialiser: none then. Preprocessor lines between the
// keyword and the brace are passed over, and a conditional group may give the name once per
// branch (`namespace` / `#ifdef X` / `std` / `#else` / `fmt` / `#endif` / `{`).
std::optional<TextBody> body_head(std::string_view s, size_t at) {
  size_t k = at;
  bool crossed_directive = false;
  auto skip_back = [&] {
    crossed_directive = false;
    for (;;) {
      while (k > 0 && (space(s[k - 1]) || s[k - 1] == '\n')) --k;
      size_t line = k;
      while (line > 0 && s[line - 1] != '\n') --line;
      size_t first = line;
      while (first < k && space(s[first])) ++first;
      if (first >= k || s[first] != '#') return;
      k = line;
      crossed_directive = true;
    }
  };
  auto word_back = [&] {
    const size_t e = k;
    while (k > 0 && ident_char(s[k - 1])) --k;
    return s.substr(k, e - k);
  };
  skip_back();
  if (k > 0 && s[k - 1] == '"') {
    const size_t close = --k;
    while (k > 0 && s[k - 1] != '"' && s[k - 1] != '\n') --k;
    if (k == 0 || s[k - 1] != '"') return std::nullopt;
    const std::string_view language = s.substr(k, close - k);
    --k;
    skip_back();
    if (word_back() != "extern") return std::nullopt;
    return TextBody{TextBody::Kind::Linkage, {}, language == "C"};
  }
  std::string_view w = word_back();
  // The name, through its `::` parts.
  while (!w.empty() && w != "namespace") {
    skip_back();
    if (k >= 2 && s[k - 1] == ':' && s[k - 2] == ':') {
      k -= 2;
      skip_back();
      w = word_back();
      continue;
    }
    const bool other_branch = crossed_directive;
    w = word_back();
    if (other_branch && !w.empty() && w != "namespace") continue;  // the name another branch gives
    break;
  }
  if (w != "namespace") return std::nullopt;
  std::string name = namespace_name(s, k);
  const auto kind = name.empty() ? TextBody::Kind::Anonymous : TextBody::Kind::Namespace;
  TextBody body{kind, std::move(name)};
  skip_back();
  body.is_inline = word_back() == "inline";
  return body;
}

// The line starts where a declaration may begin: outside comments and outside any body the
// text opens (braces counted, a namespace's or linkage block's passed over), after a line
// that ends what came before it (a `;` or `}`, nothing yet, or a blank line since the last
// code). Comment and preprocessor lines are passed over: after `char *` / `# ifdef X` /
// `weak_f` the name still belongs to the declaration the first line began. `s` is what the
// grammar reads, where a conditional group it cannot read whole is already one branch, so
// the braces of the others do not count. The namespace and linkage bodies the braces open go
// to `bodies_out`, in the order they open.
LineStarts boundary_starts(std::string_view s, const std::vector<NamespaceEvent>& events,
                           std::vector<TextBody>& bodies_out) {
  LineStarts out{std::vector<bool>(s.size() + 1, false), std::vector<bool>(s.size() + 1, false)};
  char last = 0;
  bool gap = true, in_block = false, line_blank = true, line_start = true;
  // Per open brace: the namespace or linkage body it opens (an index into `bodies_out`), or
  // -1 for the body of a type, function or initialiser.
  std::vector<int32_t> braces;
  std::vector<int32_t> open_ns;  // the namespace or linkage bodies open, innermost last
  size_t bodies = 0;             // open braces that open a type, function or initialiser body
  size_t next_event = 0;
  for (size_t i = 0; i < s.size();) {
    // A macro's namespaces open and close where its use stands, as a brace would.
    for (; next_event < events.size() && events[next_event].at <= i; ++next_event) {
      const NamespaceEvent& e = events[next_event];
      if (e.open) {
        TextBody body{TextBody::Kind::Namespace, e.name};
        body.is_inline = e.is_inline;
        body.open = e.at;
        body.outer = open_ns.empty() ? -1 : open_ns.back();
        braces.push_back(static_cast<int32_t>(bodies_out.size()));
        open_ns.push_back(braces.back());
        bodies_out.push_back(std::move(body));
        last = '{';
      } else if (!braces.empty() && braces.back() >= 0) {
        bodies_out[static_cast<size_t>(braces.back())].close = e.at;
        open_ns.pop_back();
        braces.pop_back();
        last = '}';
      }
      gap = false;
    }
    if (line_start) {
      line_start = false;
      line_blank = true;
      if (!in_block) {
        out.closed[i] = bodies == 0 && (last == 0 || last == ';' || last == '}');
        out.any[i] = out.closed[i] || (bodies == 0 && gap);
        size_t k = i;
        while (k < s.size() && space(s[k])) ++k;
        if (k < s.size() && s[k] == '#') {
          // Through lines a backslash continues.
          size_t e = k;
          for (;;) {
            e = s.find('\n', e);
            if (e == std::string_view::npos) e = s.size();
            size_t b = e;
            while (b > k && space(s[b - 1])) --b;
            if (e >= s.size() || b == k || s[b - 1] != '\\') break;
            ++e;
          }
          i = e;
          line_blank = false;
          continue;
        }
      }
    }
    const char c = s[i];
    if (in_block) {
      if (c == '*' && i + 1 < s.size() && s[i + 1] == '/') {
        in_block = false;
        i += 2;
      } else {
        if (c == '\n') line_start = true;
        ++i;
      }
      continue;
    }
    if (c == '\n') {
      if (line_blank) gap = true;
      line_start = true;
      ++i;
      continue;
    }
    if (space(c)) {
      ++i;
      continue;
    }
    line_blank = false;
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      in_block = true;
      i += 2;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      const size_t nl = s.find('\n', i);
      i = nl == std::string_view::npos ? s.size() : nl;
      continue;
    }
    if (c == '"' || c == '\'') {
      // A raw string's braces, over as many lines as it spans, are none of the text's.
      i = std::max(i + 1, literal_end(s, i, ConditionalSyntax::C));
    } else {
      if (c == '{') {
        if (auto head = body_head(s, i)) {
          head->open = static_cast<uint32_t>(i);
          head->outer = open_ns.empty() ? -1 : open_ns.back();
          braces.push_back(static_cast<int32_t>(bodies_out.size()));
          open_ns.push_back(braces.back());
          bodies_out.push_back(std::move(*head));
        } else {
          braces.push_back(-1);
          ++bodies;
        }
      } else if (c == '}' && !braces.empty()) {
        if (braces.back() < 0) {
          --bodies;
        } else {
          bodies_out[static_cast<size_t>(braces.back())].close = static_cast<uint32_t>(i);
          open_ns.pop_back();
        }
        braces.pop_back();
      }
      ++i;
    }
    last = c;
    gap = false;
  }
  return out;
}

const LineStarts& starts_of(CppParseState& st) {
  if (st.decl_starts.empty())
    st.decl_starts = boundary_starts(st.reparse.text, st.namespace_events, st.text_bodies);
  return st.decl_starts;
}

// The namespace and linkage bodies around byte `at` by the text's braces, outermost first.
std::vector<uint32_t> bodies_around(const std::vector<TextBody>& bodies, uint32_t at) {
  auto after = std::upper_bound(bodies.begin(), bodies.end(), at,
                                [](uint32_t b, const TextBody& t) { return b <= t.open; });
  int32_t i = after == bodies.begin() ? -1 : static_cast<int32_t>(after - bodies.begin()) - 1;
  while (i >= 0 && bodies[static_cast<size_t>(i)].close < at) i = bodies[static_cast<size_t>(i)].outer;
  std::vector<uint32_t> chain;
  for (; i >= 0; i = bodies[static_cast<size_t>(i)].outer) chain.push_back(static_cast<uint32_t>(i));
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// Where a segment starting at `at` stands against the run that starts at `from`.
SegmentPlace place_of(const std::vector<TextBody>& bodies, uint32_t from, uint32_t at) {
  const std::vector<uint32_t> run = bodies_around(bodies, from), here = bodies_around(bodies, at);
  size_t common = 0;
  while (common < run.size() && common < here.size() && run[common] == here[common]) ++common;
  SegmentPlace p;
  p.leave = static_cast<uint32_t>(run.size() - common);
  p.enter.assign(here.begin() + static_cast<std::ptrdiff_t>(common), here.end());
  return p;
}

// The first byte at or after `at` that is no blank.
size_t past_blanks(std::string_view s, size_t at) {
  while (at < s.size() && space(s[at])) ++at;
  return at;
}

// A line at `at` (a line start) that may open a declaration: a name first on the line that is
// no label, access specifier or statement word, where a declaration may begin. The text's
// braces alone say where that is, so a declaration indented in its namespace counts as one
// at column 0 does; inside a function or type body no line does.
bool opens_declaration(std::string_view s, const LineStarts& starts, size_t at) {
  if (at >= s.size() || !starts[at]) return false;
  const size_t line = at;
  at = past_blanks(s, at);
  // Indented after a blank line only, it may continue an expression a blank line splits
  // (or a branch left unread blanked).
  if (at > line && !starts.closed[line]) return false;
  if (at >= s.size() || !ident_start(s[at])) return false;
  size_t e = at;
  while (e < s.size() && ident_char(s[e])) ++e;
  const std::string_view word = s.substr(at, e - at);
  if (std::find(kStatementWords.begin(), kStatementWords.end(), word) != kStatementWords.end())
    return false;
  size_t k = e;
  while (k < s.size() && space(s[k])) ++k;
  return !(k < s.size() && s[k] == ':' && (k + 1 >= s.size() || s[k + 1] != ':'));
}

// A declaration line that opens a body of its own: a `{` outside brackets comes before the
// first `;` or `=` outside them, and it is no anonymous `struct {` (which names nothing). The
// lines from `at` to that `{` (0 when on the same line), or none.
std::optional<uint32_t> body_rows(std::string_view s, size_t at, size_t limit) {
  int depth = 0;
  uint32_t rows = 0;
  for (size_t i = at; i < limit && i < s.size(); ++i) {
    const char c = s[i];
    rows += c == '\n';
    if (c == '(' || c == '[') ++depth;
    if ((c == ')' || c == ']') && depth > 0) --depth;
    if (depth > 0) continue;
    if (c == ';' || c == '=') return std::nullopt;
    if (c != '{') continue;
    std::string_view head = trim_right(s.substr(at, i - at));
    for (std::string_view kw : {"struct", "union", "enum", "class"})
      if (head.ends_with(kw) && (head.size() == kw.size() || !ident_char(head[head.size() - kw.size() - 1])))
        return std::nullopt;
    return rows;
  }
  return std::nullopt;
}

bool opens_body(std::string_view s, size_t at, size_t limit) { return body_rows(s, at, limit).has_value(); }

// A name at `at` with only brackets, `;` and blanks before it on its line, outside a
// preprocessor line: where a declaration the grammar lost may begin.
bool opens_after_punctuation(std::string_view s, size_t at) {
  if (at >= s.size() || !ident_start(s[at])) return false;
  size_t b = at;
  while (b > 0 && s[b - 1] != '\n') {
    const char c = s[b - 1];
    if (!space(c) && c != '(' && c != ')' && c != '{' && c != '}' && c != ';') return false;
    --b;
  }
  size_t e = at;
  while (e < s.size() && ident_char(s[e])) ++e;
  const std::string_view word = s.substr(at, e - at);
  return std::find(kStatementWords.begin(), kStatementWords.end(), word) == kStatementWords.end();
}

// How far a declaration's head is read for its body's `{`: past the erroneous child, since
// the grammar may end a head it misread before its body (`static int\nMACRO\nf(void)\n{`).
constexpr size_t kHeadBytes = 4096;

bool is_container(TSNode n) {
  const std::string_view k = ts_node_type(n);
  return k == "namespace_definition" || k == "linkage_specification" || k == "preproc_if" ||
         k == "preproc_ifdef" || k == "preproc_else" || k == "preproc_elif" ||
         k == "preproc_elifdef";
}

// An ERROR holding a `namespace name {` of its own: the walk opens that namespace for what
// follows in the ERROR, which segments would cut apart.
bool holds_loose_namespace(TSNode n) {
  if (!ts_node_is_error(n)) return false;
  bool found = false;
  for_each_child(n, [&](TSNode c, TSFieldId) {
    found = std::string_view(ts_node_type(c)) == "namespace";
    return !found;
  });
  return found;
}

bool has_error(TSNode n) { return ts_node_is_error(n) || ts_node_has_error(n); }

// The start of the line `b` stands first on (blanks before it), or none.
std::optional<uint32_t> line_led_by(std::string_view s, uint32_t b) {
  if (b > s.size()) return std::nullopt;
  while (b > 0 && space(s[b - 1])) --b;
  if (b == 0 || s[b - 1] == '\n') return b;
  return std::nullopt;
}

// The line starts in [from, to) of declaration-opening lines that lie inside no part of
// `nodes` the grammar read without error: in one pass over the erroneous parts of the trees
// and the lines, in order.
std::vector<uint32_t> open_lines(std::string_view s, const LineStarts& starts,
                                 std::span<const TSNode> nodes, uint32_t from, uint32_t to) {
  std::vector<uint32_t> lines;
  for (size_t nl = s.find('\n', from); nl != std::string_view::npos && nl + 1 < to;
       nl = s.find('\n', nl + 1))
    if (opens_declaration(s, starts, nl + 1)) lines.push_back(static_cast<uint32_t>(nl + 1));
  std::vector<uint32_t> out;
  size_t p = 0;
  auto until = [&](uint32_t b, bool keep) {
    for (; p < lines.size() && lines[p] < b; ++p)
      if (keep) out.push_back(lines[p]);
  };
  for (TSNode top : nodes) {
    until(ts_node_start_byte(top) + 1, true);
    if (p == lines.size()) break;
    if (is_container(top) || !has_error(top)) {
      until(ts_node_end_byte(top), false);
      continue;
    }
    // Depth first through the erroneous parts; a line inside a clean child is inside a
    // declaration the grammar read.
    TSTreeCursor cur = ts_tree_cursor_new(top);
    std::vector<uint32_t> ends{ts_node_end_byte(top)};
    bool more = ts_tree_cursor_goto_first_child(&cur);
    if (!more) until(ts_node_end_byte(top), false);
    while (more && p < lines.size()) {
      TSNode c = ts_tree_cursor_current_node(&cur);
      const uint32_t a = ts_node_start_byte(c), b = ts_node_end_byte(c);
      until(a + 1, true);
      if (p < lines.size() && lines[p] < b) {
        if (has_error(c) && ts_tree_cursor_goto_first_child(&cur)) {
          ends.push_back(b);
          continue;
        }
        until(b, false);
      }
      while (!(more = ts_tree_cursor_goto_next_sibling(&cur))) {
        until(ends.back(), true);
        ends.pop_back();
        if (ends.empty() || !ts_tree_cursor_goto_parent(&cur)) break;
      }
      if (ends.empty()) break;
    }
    ts_tree_cursor_delete(&cur);
    until(ts_node_end_byte(top), true);
  }
  until(to, true);  // after the last node
  return out;
}

// The directive a line starting at `at` holds ("if", "endif", ...), or empty.
std::string_view directive_at(std::string_view s, size_t at) {
  while (at < s.size() && space(s[at])) ++at;
  if (at >= s.size() || s[at] != '#') return {};
  ++at;
  while (at < s.size() && space(s[at])) ++at;
  return word_at(s, at);
}

// A segment is read alone: a `}` in it closing a namespace or linkage body opened before the
// segment would leave the declarations after it in that body. Such a brace also ends its
// segment, at the first line after it where a declaration may begin that stands in the
// conditional groups the segment starts in (a cut inside a group would split it).
void add_closing_cuts(std::string_view s, const LineStarts& starts, const std::vector<TextBody>& bodies,
                      uint32_t from, uint32_t to, std::vector<uint32_t>& cuts) {
  std::vector<const TextBody*> closing;
  for (const TextBody& b : bodies)
    if (b.close != TextBody::kUnclosed && b.close > from && b.close < to) closing.push_back(&b);
  std::sort(closing.begin(), closing.end(), [](const TextBody* x, const TextBody* y) { return x->close < y->close; });
  for (const TextBody* b : closing) {
    auto next = std::upper_bound(cuts.begin(), cuts.end(), b->close);
    const uint32_t segment = next == cuts.begin() ? from : *std::prev(next);
    if (b->open >= segment) continue;  // opened in the same segment: the grammar closes it there
    int depth = 0;
    for (size_t line = segment; line < to;) {
      const std::string_view d = directive_at(s, line);
      if (line > b->close && depth == 0 && starts[line] && d != "endif" && d != "else" && !d.starts_with("elif")) {
        // In order: the line may lie past cuts that follow the brace.
        const auto at = std::lower_bound(cuts.begin(), cuts.end(), static_cast<uint32_t>(line));
        if (at == cuts.end() || *at != line) cuts.insert(at, static_cast<uint32_t>(line));
        break;
      }
      if (d == "if" || d == "ifdef" || d == "ifndef") ++depth;
      if (d == "endif") --depth;
      const size_t nl = s.find('\n', line);
      if (nl == std::string_view::npos) break;
      line = nl + 1;
    }
  }
}

// The end of the logical line at `at`: its line end, past lines a backslash continues.
size_t spaced_line_end(std::string_view s, size_t at) {
  for (;;) {
    size_t e = s.find('\n', at);
    if (e == std::string_view::npos) return s.size();
    size_t k = e;
    while (k > at && space(s[k - 1])) --k;
    if (k == at || s[k - 1] != '\\') return e;
    at = e + 1;
  }
}

// The ranges a segment [b, e) starting at point `from` and ending at `to` is read in: all of
// it but the directive lines of the conditional groups it holds only part of (a `#if` whose
// `#endif` lies past the segment, with its `#else` lines; an `#else` or `#endif` of a group
// opened before it). Read alone, such a line leaves a group open to the end of the segment
// or closes none, and the grammar loses what follows it; without them the lines between
// are read as the branches of a whole group are.
std::vector<TSRange> segment_ranges(std::string_view s, uint32_t b, uint32_t e, TSPoint from, TSPoint to) {
  std::vector<std::pair<uint32_t, uint32_t>> left_out;       // [line start, line end), in order
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> open;  // per group the segment opens
  for (uint32_t line = b; line < e;) {
    const std::string_view d = directive_at(s, line);
    const uint32_t end = static_cast<uint32_t>(std::min<size_t>(e, d.empty() ? s.find('\n', line) : spaced_line_end(s, line)));
    if (d == "if" || d == "ifdef" || d == "ifndef") {
      open.push_back({{line, end}});
    } else if (d == "else" || d.starts_with("elif")) {
      (open.empty() ? left_out : open.back()).emplace_back(line, end);
    } else if (d == "endif") {
      if (open.empty()) left_out.emplace_back(line, end);
      else open.pop_back();
    }
    line = end + 1;
  }
  for (const auto& group : open) left_out.insert(left_out.end(), group.begin(), group.end());
  if (left_out.empty()) return {TSRange{from, to, b, e}};
  std::sort(left_out.begin(), left_out.end());
  // Points of the bytes the ranges turn at, counted along the segment once.
  TSPoint p = from;
  uint32_t at = b;
  auto point_at = [&](uint32_t x) {
    for (; at < x; ++at) {
      if (s[at] == '\n') {
        ++p.row;
        p.column = 0;
      } else {
        ++p.column;
      }
    }
    return p;
  };
  std::vector<TSRange> out;
  uint32_t start = b;
  TSPoint start_point = from;
  for (const auto& [x, y] : left_out) {
    if (x < start) continue;
    const TSPoint px = point_at(x);
    if (x > start) out.push_back(TSRange{start_point, px, start, x});
    start = y;
    start_point = point_at(y);
  }
  if (e > start) out.push_back(TSRange{start_point, to, start, e});
  return out;
}

// Every node under `tops` that overlaps [from, to), in document order, each given to
// `visit`; a node's children are walked only where `enter(node)` allows.
template <class Enter, class Visit>
void each_node_in(std::span<const TSNode> tops, uint32_t from, uint32_t to, Enter enter, Visit visit) {
  for (TSNode top : tops) {
    if (ts_node_end_byte(top) <= from || ts_node_start_byte(top) >= to) continue;
    TSTreeCursor cur = ts_tree_cursor_new(top);
    for (bool more = true; more;) {
      const TSNode n = ts_tree_cursor_current_node(&cur);
      visit(n);
      if (ts_node_start_byte(n) < to && ts_node_end_byte(n) > from && enter(n) && ts_tree_cursor_goto_first_child(&cur))
        continue;
      while (!ts_tree_cursor_goto_next_sibling(&cur))
        if (!ts_tree_cursor_goto_parent(&cur)) {
          more = false;
          break;
        }
    }
    ts_tree_cursor_delete(&cur);
  }
}

bool is_type_specifier(std::string_view k) {
  return k == "class_specifier" || k == "struct_specifier" || k == "union_specifier" || k == "enum_specifier";
}

// The start bytes, in order, of the named type definitions (a class, struct, union or enum
// with a name and a body) that the trees under `tops` hold starting in [from, to), outside
// function bodies unless `in_bodies`.
void type_heads(std::span<const TSNode> tops, const CppFields& f, bool in_bodies, uint32_t from,
                uint32_t to, std::vector<uint32_t>& out) {
  each_node_in(
      tops, from, to,
      [&](TSNode n) { return in_bodies || std::string_view(ts_node_type(n)) != "compound_statement"; },
      [&](TSNode n) {
        const uint32_t a = ts_node_start_byte(n);
        if (a >= from && a < to && is_type_specifier(ts_node_type(n)) &&
            !ts_node_is_null(ts_node_child_by_field_id(n, f.body)) &&
            !ts_node_is_null(ts_node_child_by_field_id(n, f.name)))
          out.push_back(a);
      });
}

// The names (last part, template arguments dropped) of the functions defined and of the
// named types with a body that the trees under `tops` hold starting in [from, to), sorted:
// what a reading declares there. With `walked`, only those the walk makes nodes of: none
// inside a function body or an ERROR.
std::vector<std::string> declared_names(std::span<const TSNode> tops, const CppParseState& st,
                                        uint32_t from, uint32_t to, bool walked) {
  std::vector<std::string> out;
  each_node_in(
      tops, from, to,
      [&](TSNode n) {
        return !walked || (!ts_node_is_error(n) && std::string_view(ts_node_type(n)) != "compound_statement");
      },
      [&](TSNode n) {
        const uint32_t a = ts_node_start_byte(n);
        if (a < from || a >= to) return;
        const std::string_view k = ts_node_type(n);
        std::string name;
        if (k == "function_definition") {
          name = declarator_name(cc_field(n, st.f.declarator), st);
        } else if (is_type_specifier(k) && !ts_node_is_null(cc_field(n, st.f.body))) {
          if (const TSNode named = cc_field(n, st.f.name); !ts_node_is_null(named))
            name = declared_type_name(named, st);
        }
        if (const size_t sep = name.rfind("::"); sep != std::string::npos) name.erase(0, sep + 2);
        if (!name.empty()) out.push_back(strip_template_args(name));
      });
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The outermost named nodes under `tops` (in order, none ending before `b`) that start in
// [b, e), in order: down through the nodes that start before `b` and end after it, one per
// level, so the stack stays flat however deep the tree. Each child looked at takes one of
// `budget`; none is left: false, and nothing is found.
bool outermost_in(std::span<const TSNode> tops, uint32_t b, uint32_t e, uint64_t& budget,
                  std::vector<TSNode>& out) {
  std::vector<std::vector<TSNode>> after;  // per level, the nodes after the one around `b`
  std::optional<TSNode> around;
  bool spent = false;
  auto look = [&](TSNode n, std::vector<TSNode>& here) {
    if (budget == 0) {
      spent = true;
      return false;
    }
    --budget;
    const uint32_t a = ts_node_start_byte(n);
    if (a >= e) return false;
    if (a >= b)
      here.push_back(n);
    else if (ts_node_end_byte(n) > b)
      around = n;
    return true;
  };
  after.emplace_back();
  for (TSNode t : tops)
    if (!look(t, after.back())) break;
  while (around && !spent) {
    const TSNode n = *around;
    around.reset();
    after.emplace_back();
    TSTreeCursor cur = ts_tree_cursor_new(n);
    for (bool more = ts_tree_cursor_goto_first_child(&cur); more; more = ts_tree_cursor_goto_next_sibling(&cur)) {
      const TSNode c = ts_tree_cursor_current_node(&cur);
      if (ts_node_is_named(c) && !look(c, after.back())) break;
    }
    ts_tree_cursor_delete(&cur);
  }
  if (spent) return false;
  for (size_t l = after.size(); l > 0; --l) out.insert(out.end(), after[l - 1].begin(), after[l - 1].end());
  return true;
}

}  // namespace

SegmentPlace text_place(CppParseState& st, uint32_t from, uint32_t at) {
  starts_of(st);
  return place_of(st.text_bodies, from, at);
}

void list_children(TSNode list, CppParseState& st, std::vector<TSNode>& out,
                   std::vector<std::pair<size_t, SegmentPlace>>& places) {
  const size_t base = out.size();
  each_named_child(st.list_cursor, list, [&](TSNode c) { out.push_back(c); });
  const bool erroneous = ts_node_has_error(list) || ts_node_is_error(list);
  if (!erroneous && st.namespace_events.empty()) return;
  // Where the grammar could not build even the tree's root (`#ifdef X` / `void h() {` many
  // times over, never closed), the root ERROR's loose pieces are no declarations of their
  // own: the root is checked as an erroneous child, so the lines it hides are named.
  if (ts_node_is_error(list) && ts_node_is_null(ts_node_parent(list))) st.erroneous.push_back(list);
  std::vector<TSNode> kids(out.begin() + static_cast<std::ptrdiff_t>(base), out.end());
  out.resize(base);
  if (kids.empty()) return;
  const std::string_view s = st.reparse.text;  // lines are read as the grammar reads them
  Reparse& rp = st.reparse;
  // Where the children stand is what the text's braces say, against the list's first child:
  // an error can hide a `}` from the grammar, which then keeps what follows the list's own
  // namespace inside it, and a segment read again is read alone, so the namespaces the text
  // opens in one segment hold the next ones.
  starts_of(st);
  const std::vector<TextBody>& bodies = st.text_bodies;
  // Where macros open namespaces, the list's own place is where its body starts (past its
  // `{`; the file's start for the file, whose node starts at its first child): its first
  // child may already stand in a namespace a macro opened.
  uint32_t ref = ts_node_start_byte(kids.front());
  if (!st.namespace_events.empty()) {
    ref = ts_node_is_null(ts_node_parent(list)) ? 0 : ts_node_start_byte(list);
    if (ref < s.size() && s[ref] == '{') ++ref;
  }
  SegmentPlace placed;
  auto place_at = [&](uint32_t at) {
    SegmentPlace here = place_of(bodies, ref, at);
    if (here == placed) return;
    placed = std::move(here);
    places.emplace_back(out.size(), placed);
  };
  auto keep = [&](TSNode k) {
    if (!is_container(k) && has_error(k)) st.erroneous.push_back(k);
    place_at(ts_node_start_byte(k));
    out.push_back(k);
  };
  for (size_t i = 0; i < kids.size();) {
    const TSNode c = kids[i];
    if (is_container(c) || !has_error(c) || holds_loose_namespace(c) || rp.parser == nullptr ||
        rp.failed) {
      keep(c);
      ++i;
      continue;
    }
    // The run the error may have swallowed: up to the next child that opens a declaration
    // at a line start.
    size_t j = i + 1;
    for (; j < kids.size(); ++j) {
      const auto line = line_led_by(s, ts_node_start_byte(kids[j]));
      if (line && opens_declaration(s, starts_of(st), *line)) break;
    }
    const uint32_t from = ts_node_start_byte(c), to = ts_node_end_byte(kids[j - 1]);
    std::span<const TSNode> run(kids.data() + i, j - i);
    std::vector<uint32_t> cuts = open_lines(s, starts_of(st), run, from, to);
    if (cuts.empty() || to - from > rp.bytes_left) {
      for (TSNode k : run) keep(k);
      i = j;
      continue;
    }
    add_closing_cuts(s, starts_of(st), bodies, from, to, cuts);
    // Each cut is a line start: its point is its row, counted once along the run.
    std::vector<TSPoint> points{ts_node_start_point(c)};
    uint32_t row = ts_node_start_point(c).row, at = from;
    for (uint32_t b : cuts) {
      for (; at < b; ++at) row += s[at] == '\n';
      points.push_back(TSPoint{row, 0});
    }
    points.push_back(ts_node_end_point(kids[j - 1]));
    cuts.insert(cuts.begin(), from);
    // The parts of each segment the grammar reads. A segment that would take many parts (a
    // directive line each of the groups it leaves open: `#ifdef X` / `void h() {` thousands of
    // times over) is not read again, since the grammar's lexer looks its parts up anew at
    // every jump: the run keeps its own reading, whose lines are named.
    constexpr size_t kMaxParts = 256;
    std::vector<std::vector<TSRange>> parts(cuts.size());
    bool too_many = false;
    for (size_t k = 0; k < cuts.size() && !too_many; ++k) {
      parts[k] = segment_ranges(s, cuts[k], k + 1 < cuts.size() ? cuts[k + 1] : to, points[k], points[k + 1]);
      too_many = parts[k].size() > kMaxParts;
    }
    if (too_many) {
      for (TSNode k : run) keep(k);
      i = j;
      continue;
    }
    rp.bytes_left -= to - from;
    ++rp.runs;
    // Each segment's reading, kept aside until it is weighed against the run's own.
    struct Read {
      uint32_t b = 0, e = 0;
      size_t first = 0, last = 0;  // its children in `got`
      bool erroneous = false;
      std::optional<TSNode> root_error;  // the tree's root, where the grammar left it an ERROR
    };
    std::vector<Read> reads;
    std::vector<TSNode> got;
    for (size_t k = 0; k < cuts.size(); ++k) {
      const uint32_t b = cuts[k], e = k + 1 < cuts.size() ? cuts[k + 1] : to;
      reads.push_back(Read{b, e, got.size(), got.size(), false, std::nullopt});
      const std::vector<TSRange>& ranges = parts[k];
      if (ranges.empty()) continue;
      if (!ts_parser_set_included_ranges(rp.parser, ranges.data(), static_cast<uint32_t>(ranges.size())))
        break;
      auto tree = parse_source(rp.parser, rp.text, *rp.budget);
      ts_parser_set_included_ranges(rp.parser, nullptr, 0);
      if (!tree) {
        // The file's time or memory bound fails the file, reported whole, rather than
        // dropping the segment's declarations unsaid.
        if (tree.error().kind != ParseError::Kind::NoTree) {
          rp.failed = tree.error();
          return;
        }
        continue;
      }
      ++rp.segments;
      TSNode root = ts_tree_root_node(tree->get());
      reads.back().erroneous = has_error(root);
      if (ts_node_is_error(root)) reads.back().root_error = root;
      each_named_child(st.list_cursor, root, [&](TSNode n) {
        if (ts_node_start_byte(n) < e) got.push_back(n);
      });
      reads.back().last = got.size();
      rp.trees.push_back(std::move(*tree));
    }
    // A segment read alone that still holds an error and lacks a type the run's own reading
    // defines in its lines reads worse than the run did (a class whose body the grammar
    // misreads comes apart into loose functions). The outermost nodes of the run's reading
    // that start in it take its place, walked up to its end only; those that hold an error
    // are checked as any erroneous child is, so only the lines whose declarations they make
    // no node for are named. Where none can stand in, the segment's own reading stays and
    // its lines from the lost type on are named.
    std::vector<uint32_t> own, mine;
    std::vector<TSNode> stand_in;
    // The nodes the stand-ins are looked for among, over the run: a few per byte of it, so a
    // run of many segments read worse stays linear.
    uint64_t looks = 4 * static_cast<uint64_t>(to - from);
    type_heads(run, st.f, false, from, to, own);
    // The first type of the run's own reading that the segment's lacks, or none: one the
    // segment reads inside a function body it still holds.
    auto lost_type = [&](const Read& r) -> std::optional<uint32_t> {
      if (!r.erroneous) return std::nullopt;
      const auto lo = std::lower_bound(own.begin(), own.end(), r.b);
      const auto hi = std::lower_bound(lo, own.end(), r.e);
      if (lo == hi) return std::nullopt;
      mine.clear();
      type_heads(std::span<const TSNode>(got.data() + r.first, r.last - r.first), st.f, true, r.b, r.e, mine);
      for (auto t = lo; t != hi; ++t)
        if (!std::binary_search(mine.begin(), mine.end(), *t)) return *t;
      return std::nullopt;
    };
    size_t q = i;  // the first of the run's children that ends past the segments emitted
    for (size_t k = 0; k < reads.size();) {
      const Read& r = reads[k];
      while (q < j && ts_node_end_byte(kids[q]) <= r.b) ++q;
      if (const auto lost = lost_type(r)) {
        // Where an earlier stand-in reaches, the walk passes over its tree's nodes: the
        // segment keeps its own reading there.
        stand_in.clear();
        const bool stands_in =
            q < j && !st.clipped(kids[q].tree, r.b) &&
            outermost_in(std::span<const TSNode>(kids.data() + q, j - q), r.b, r.e, looks, stand_in) &&
            !stand_in.empty();
        if (stands_in) {
          // What they hold past the segment the later segments read.
          uint32_t reach = r.e;
          for (TSNode n : stand_in) {
            keep(n);
            reach = std::max(reach, ts_node_end_byte(n));
          }
          if (reach > r.e) st.clip(stand_in.back().tree, r.e, reach);
          // Where the stand-ins declare every name the segment's own reading does, their
          // lines are checked as an erroneous child's; else the segment is named.
          const std::vector<std::string> segment_names = declared_names(
              std::span<const TSNode>(got.data() + r.first, r.last - r.first), st, r.b, r.e, false);
          const std::vector<std::string> stand_in_names = declared_names(stand_in, st, r.b, r.e, true);
          if (std::includes(stand_in_names.begin(), stand_in_names.end(), segment_names.begin(),
                            segment_names.end())) {
            st.stood_in.push_back(CppParseState::StoodIn{r.b, r.e, points[k].row, stand_in});
            ++k;
            continue;
          }
        }
        // Named from the type's line to the segment's last.
        uint32_t first = points[k].row;
        for (uint32_t at = r.b; at < *lost; ++at) first += s[at] == '\n';
        const uint32_t last = k + 1 < cuts.size() ? std::max(first, points[k + 1].row - 1) : points[k + 1].row;
        st.unread_segments.emplace_back(first, last);
        if (stands_in) {
          ++k;
          continue;
        }
      }
      place_at(r.b);
      if (r.root_error) st.erroneous.push_back(*r.root_error);
      for (size_t n = r.first; n < r.last; ++n) {
        if (!is_container(got[n]) && has_error(got[n])) st.erroneous.push_back(got[n]);
        out.push_back(got[n]);
      }
      ++k;
    }
    i = j;
  }
}

std::vector<std::pair<uint32_t, uint32_t>> unread_lines(CppParseState& st) {
  if (st.erroneous.empty() && st.unread_segments.empty() && st.stood_in.empty()) return {};
  const std::string_view s = st.reparse.text;  // lines are read as the grammar reads them
  const LineStarts& starts = starts_of(st);
  std::vector<std::pair<uint32_t, uint32_t>> spans = st.declared_rows;
  std::sort(spans.begin(), spans.end());
  // Furthest row reached by any span starting at or before each index.
  std::vector<uint32_t> reach(spans.size());
  for (size_t i = 0; i < spans.size(); ++i)
    reach[i] = std::max(spans[i].second, i ? reach[i - 1] : 0u);
  auto covered = [&](uint32_t row) {
    auto it = std::upper_bound(spans.begin(), spans.end(), std::pair<uint32_t, uint32_t>{row, UINT32_MAX});
    if (it == spans.begin()) return false;
    return reach[static_cast<size_t>(it - spans.begin()) - 1] >= row;
  };
  std::vector<std::pair<uint32_t, uint32_t>> out;  // 0-based rows, inclusive
  // Of the declaration-opening lines at `lines` (in order, from byte `from` at row `row`, up
  // to row `last`), each whose declaration opens a body that no kept declaration covers is
  // named up to the next one. A body's `{` is where its declaration stands: a template head
  // or a macro line before the declaration the walk kept is no declaration of its own.
  auto name_unread = [&](const std::vector<uint32_t>& lines, uint32_t from, uint32_t row,
                         uint32_t to, uint32_t last) {
    uint32_t at = from;
    std::vector<uint32_t> rows;
    for (uint32_t b : lines) {
      for (; at < b; ++at) row += s[at] == '\n';
      rows.push_back(row);
    }
    for (size_t k = 0; k < lines.size(); ++k) {
      // A namespace or linkage block holds no declaration of its own: its lines are read
      // (or named) one by one.
      const std::string_view word = s.substr(past_blanks(s, lines[k]), 9);
      if (word.starts_with("namespace") || word.starts_with("extern")) continue;
      const auto brace = body_rows(s, lines[k], std::max<size_t>(to, lines[k] + kHeadBytes));
      if (!brace || covered(rows[k]) || covered(rows[k] + *brace)) continue;
      // Merged once all are in: the children come in walk order, not by line, so a range
      // of one may lie after the next one's.
      out.emplace_back(rows[k], k + 1 < rows.size() ? std::max(rows[k], rows[k + 1] - 1) : last);
    }
  };
  for (TSNode n : st.erroneous) {
    const uint32_t from = ts_node_start_byte(n), to = ts_node_end_byte(n);
    // The child's own start counts wherever it stands, an ERROR's at the first name it
    // holds (`( static int f(void) {` opens f), and at its own first word where the body
    // that word opens lies inside it (`class C {` where the error begins at the keyword).
    TSNode first = n;
    while (ts_node_is_error(first) && ts_node_named_child_count(first) > 0)
      first = ts_node_named_child(first, 0);
    std::vector<uint32_t> lines = open_lines(s, starts, std::span<const TSNode>(&n, 1), from, to);
    if (const uint32_t b = ts_node_start_byte(first); opens_after_punctuation(s, b)) lines.push_back(b);
    if (opens_after_punctuation(s, from) && opens_body(s, from, to)) lines.push_back(from);
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    // A node that ends at a line's start (a root ERROR through the file's last line break)
    // holds nothing of that line.
    const TSPoint end = ts_node_end_point(n);
    const uint32_t last = end.column == 0 && end.row > ts_node_start_point(n).row ? end.row - 1 : end.row;
    name_unread(lines, from, ts_node_start_point(n).row, to, last);
  }
  // A segment the run's own reading stood in for: its lines, its first among them, checked
  // against what the stand-ins hold, up to the segment's end.
  for (const CppParseState::StoodIn& r : st.stood_in) {
    std::vector<uint32_t> lines;
    if (opens_declaration(s, starts, r.from)) lines.push_back(r.from);
    for (uint32_t b : open_lines(s, starts, r.nodes, r.from, r.to))
      if (b > r.from) lines.push_back(b);
    uint32_t last = r.row;
    for (uint32_t at = r.from; at + 1 < r.to; ++at) last += s[at] == '\n';
    name_unread(lines, r.from, r.row, r.to, last);
  }
  out.insert(out.end(), st.unread_segments.begin(), st.unread_segments.end());
  std::sort(out.begin(), out.end());
  // Ranges that meet or overlap are one.
  size_t w = 0;
  for (size_t r = 0; r < out.size(); ++r) {
    if (w > 0 && out[w - 1].second + 1 >= out[r].first)
      out[w - 1].second = std::max(out[w - 1].second, out[r].second);
    else
      out[w++] = out[r];
  }
  out.resize(w);
  return out;
}

}  // namespace vesk::parsers::code::c_cpp
